/*
 * Asks for the edge scale and threshold in a modal dialog and writes the answer back to the
 * caller's parameters. The dialog starts with the stored values and replaces them in OnOk alone,
 * so ShowEdgeDialog can copy both back however the dialog was closed. Controls are placed by hand
 * in PlaceControls, first during construction and again once shown, after the fitter has adjusted
 * their sizes.
 */
#include "windows/edge_dialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "widgets/control_sizes.h"
#include "widgets/dialog_style.h"
#include "widgets/ids.h"
#include "windows/end_dialog.h"
#include "windows/number_fields.h"

using namespace rarure;

namespace {

constexpr int kDialogWidth = 210;
constexpr int kDialogHeight = 126;

} // namespace

EdgeDialog::EdgeDialog(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style,
                       const wxString& name, int imageHeight, int imageWidth, int storedScale, int storedThreshold)
    : wxDialog(parent, wxID_ANY, title, pos, size, style, name), scale_(storedScale), threshold_(storedThreshold)
{
    // A default size has a width of -1; the width the window really got is used then.
    const int width = size.GetWidth() > 0 ? size.GetWidth() : GetSize().GetWidth();
    for (const std::string& choice : EdgeScaleChoices(imageHeight, imageWidth))
        scaleChoices_.Add(choice);
    // Used directly as an index into the choices, so the list must hold at least one scale.
    const int initial = InitialEdgeScaleChoice(storedScale, static_cast<int>(scaleChoices_.GetCount()));

    auto* scaleLabel = new wxStaticText(this, wxID_ANY, "Scale: ");
    scaleBox_ = new wxComboBox(this, wxID_ANY, scaleChoices_[initial], wxDefaultPosition, wxDefaultSize,
                               scaleChoices_, wxCB_READONLY);
    auto* thresholdLabel = new wxStaticText(this, wxID_ANY, "Threshold: ");
    thresholdText_ = new wxTextCtrl(this, wxID_ANY, wxString::Format("%d", storedThreshold), wxDefaultPosition,
                                    wxSize(33, 21));
    auto* frame = new wxStaticBox(this, wxID_ANY, "");
    auto* ok = new wxButton(this, ID_OK_BUTTON, "OK");
    for (wxWindow* control : {static_cast<wxWindow*>(scaleLabel), static_cast<wxWindow*>(scaleBox_),
                              static_cast<wxWindow*>(thresholdLabel), static_cast<wxWindow*>(ok)})
        fitter_.Fit(control);
    // Room for a threshold of five digits.
    fitter_.FitText(thresholdText_, wxSize(33, 21), "00000");
    // The pointers are captured by value because the lambda is used again after the constructor
    // has returned; the dialog owns the controls.
    const auto layOut = [this, width, scaleLabel, thresholdLabel, frame, ok] {
        PlaceControls(width, scaleLabel, thresholdLabel, frame, ok);
    };
    layOut();
    LayOutAgainWhenShown(*this, [this, layOut] {
        fitter_.Refit();
        layOut();
    });

    Bind(wxEVT_BUTTON, &EdgeDialog::OnOk, this, ID_OK_BUTTON);
    CloseOnEscape(*this);
}

// Places the row from left to right, each control starting no further left than the end of the one
// before, then sizes the frame, the button and the dialog around it.
void EdgeDialog::PlaceControls(int width, wxWindow* scaleLabel, wxWindow* thresholdLabel, wxWindow* frame,
                               wxWindow* ok)
{
    // The layout's places (labels at y 26, fields at y 23, the frame at
    // (12, 5) and "OK" at y 66), moved right or down where a control of the
    // native theme needs more room than the layout gives it.
    const int rowY = 23;
    const int rowHeight = std::max({21, scaleBox_->GetSize().y, thresholdText_->GetSize().y});
    const auto place = [&](wxWindow* control, int x, int layoutY) {
        // Centres the control in the row, but not above its layout place. A label 15 high in a row
        // of 21 gets 23 + 3 = 26; in a row of 34 it gets 23 + 9 = 32.
        control->Move(x, std::max(layoutY, rowY + (rowHeight - control->GetSize().y) / 2));
        // GetRight() is the last column inside the control, so one more is the first free one.
        return control->GetRect().GetRight() + 1;
    };
    int x = place(scaleLabel, 19, 26);
    x = place(scaleBox_, std::max(52, x), rowY);
    x = place(thresholdLabel, std::max(100, x + 6), 26);
    x = place(thresholdText_, std::max(153, x), rowY);

    // The frame ends 18 pixels before the dialog's right edge, so x + 24 leaves 6 pixels between
    // the last field and the frame.
    const int dialogWidth = std::max({width, GetClientSize().x, x + 24});
    // A row of 21 gives 55, the layout's own value; a row of 34 gives 68, and "OK" then moves from
    // 66 to 79.
    const int frameBottom = std::max(5 + 50, rowY + rowHeight + 11);
    frame->SetSize(12, 5, dialogWidth - 30, frameBottom - 5);
    ok->Move(dialogWidth / 2 - std::max(80, ok->GetSize().x) / 2, std::max(66, frameBottom + 11));

    const wxSize client = GetClientSize();
    // The current size is part of both maxima, so laying out again can enlarge the dialog but not
    // shrink it.
    const wxSize needed(std::max(client.x, dialogWidth), std::max(client.y, ok->GetRect().GetBottom() + 11));
    if (needed != client)
        SetClientSize(needed);
}

void EdgeDialog::OnOk(wxCommandEvent& /*event*/)
{
    // A threshold that does not convert keeps the dialog open, the field
    // marked; the scale is one of the box's entries.
    const std::optional<int> threshold = ReadWholeInt(thresholdText_, "Could not convert threshold to long.", this);
    if (!threshold)
        return;
    // Reached after the threshold has converted, so a refused "OK" changes neither value.
    scale_ = ParseIntField(scaleBox_->GetValue(), "Could not convert scale to long.", this).value;
    threshold_ = *threshold;
    EndDialogWith(*this, kEdgeDialogReturnCode);
}

void ShowEdgeDialog(wxWindow* window, const wxSize& frameSize, int imageHeight, int imageWidth,
                    EdgeParameters& parameters)
{
    // Centres the dialog by the frame's size: a frame of 1000 x 700 gives (395, 287).
    const wxPoint position((frameSize.GetWidth() - kDialogWidth) / 2, (frameSize.GetHeight() - kDialogHeight) / 2);
    EdgeDialog dialog(window, "Edge Detection Parameters", position, wxSize(kDialogWidth, kDialogHeight),
                      kDialogStyle, "edgeDialog", imageHeight, imageWidth,
                      parameters.scale, parameters.threshold);
    dialog.ShowModal();
    parameters.scale = dialog.GetScale();
    parameters.threshold = dialog.GetThreshold();
}
