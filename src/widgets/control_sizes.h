#pragma once

// Sizing controls so that they show what they hold at the platform's own
// font and theme. The layouts give sizes measured on a platform whose
// controls are small; GTK's need more room, so every control gets the larger
// of the layout's size and what it needs. GTK only tells a control's real
// needs once its window is shown, so a dialog lays itself out again then
// (LayOutAgainWhenShown).

#include <functional>
#include <vector>

#include <wx/gdicmn.h>
#include <wx/string.h>

class wxTextCtrl;
class wxWindow;

// The size a text field needs to show `text` whole (a text field's best size
// is a fixed width, not its text's). The width is the text's; the height is
// what GTK asks for a line, which grows with the size already given to the
// field, so only a field not yet sized gives its own.
wxSize TextFieldSizeFor(const wxTextCtrl* field, const wxString& text);

// The controls of one window that are sized to fit, with what they must fit,
// so that they can be fitted again once the window is shown.
class ControlFitter {
public:
    // Gives `control` the larger of `least` and its best size, as its size
    // and minimum size.
    void Fit(wxWindow* control, const wxSize& least = wxDefaultSize);
    // Gives the text field the larger of `least` and the size that shows
    // `widest` whole.
    void FitText(wxTextCtrl* field, const wxSize& least, const wxString& widest);
    // Fits every control given so far again, from what it needs now.
    void Refit() const;

private:
    struct Fitted {
        wxWindow* control;
        wxTextCtrl* field;  // the same control when it is a text field, else null
        wxSize least;
        wxString widest;
    };
    static void Apply(const Fitted& fitted);

    std::vector<Fitted> fitted_;
};

// Fits `field` again, and lays `owner` out anew, whenever GTK gives the field
// a size too small to show `widest` whole: GTK tells an entry's own margins
// only once the entry has been given a size in the shown window. For fields
// of windows that are not dialogs laid out by LayOutAgainWhenShown; `field`
// must already be fitted by `fitter`, which lives as long as `owner`.
void RefitWhenTooSmall(ControlFitter& fitter, wxTextCtrl* field, const wxString& widest, wxWindow& owner);

// Calls `layOut` when `window` is shown for the first time, and once more
// when the event loop next runs, each time after telling every control inside
// it to measure itself anew.
void LayOutAgainWhenShown(wxWindow& window, std::function<void()> layOut);
