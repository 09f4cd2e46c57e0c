#pragma once

// The small dialog that browses the marked images of a neighbourhood series:
// choosing step k loads that step's query and test region images, as the
// series wrote them to the working directory, into the window's two panes.

#include <wx/dialog.h>

class ImWin;
class wxButton;
class wxCommandEvent;
class wxSpinCtrl;
class wxSpinEvent;
class wxStaticText;

// The title, window name and size the neighbourhood window builds the dialog
// with (in the program's dialog style).
inline constexpr const char* kROIDisplayTitle = "ROI Display";
inline constexpr const char* kROIDisplayName = "ROI_Dialog";
inline constexpr int kROIDisplayWidth = 250;
inline constexpr int kROIDisplayHeight = 95;

// Shows the dialog (the title, name, size and style above) modally over
// `parent` for a series of `iterations` steps.
void ShowROIDisplay(wxWindow* parent, ImWin* queryPane, ImWin* testPane, int iterations);

class ROIDisplay : public wxDialog {
public:
    // Starts at step `iterations` (the last); the panes keep what they show
    // until another step is chosen. A series of no step leaves the step
    // control at 1, disabled.
    ROIDisplay(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
               long style, const wxString& name, ImWin* queryPane, ImWin* testPane, int iterations);

    int Iterations() const { return iterations_; }

    wxSpinCtrl* GetSpin() const { return spin_; }
    wxStaticText* GetCountText() const { return countText_; }
    wxButton* GetCloseButton() const { return close_; }

private:
    // Loads the images of step k into the panes; a file that does not load
    // leaves its pane as it was, and the pane's error line names the file.
    void ShowIteration(int k);
    void OnSpin(wxSpinEvent& event);
    void OnClose(wxCommandEvent& event);

    ImWin* queryPane_;
    ImWin* testPane_;
    const int iterations_;

    wxSpinCtrl* spin_ = nullptr;
    wxStaticText* countText_ = nullptr;
    wxButton* close_ = nullptr;
};
