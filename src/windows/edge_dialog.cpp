#include "windows/edge_dialog.h"

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "app/ids.h"
#include "windows/end_dialog.h"
#include "windows/number_fields.h"

namespace {

constexpr int kDialogWidth = 210;
constexpr int kDialogHeight = 126;

} // namespace

EdgeDialog::EdgeDialog(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style,
                       const wxString& name, int imageHeight, int imageWidth, int storedScale, int storedThreshold)
    : wxDialog(parent, wxID_ANY, title, pos, size, style, name), scale_(storedScale), threshold_(storedThreshold)
{
    const int width = size.GetWidth() > 0 ? size.GetWidth() : GetSize().GetWidth();
    for (const std::string& choice : EdgeScaleChoices(imageHeight, imageWidth))
        scaleChoices_.Add(choice);
    const int initial = InitialEdgeScaleChoice(storedScale, static_cast<int>(scaleChoices_.GetCount()));

    new wxStaticText(this, wxID_ANY, "Scale: ", wxPoint(19, 26));
    scaleBox_ = new wxComboBox(this, wxID_ANY, scaleChoices_[initial], wxPoint(52, 23), wxDefaultSize, scaleChoices_,
                               wxCB_READONLY);
    new wxStaticText(this, wxID_ANY, "Threshold: ", wxPoint(100, 26));
    thresholdText_ = new wxTextCtrl(this, wxID_ANY, wxString::Format("%d", storedThreshold), wxPoint(153, 23),
                                    wxSize(33, 21));
    new wxStaticBox(this, wxID_ANY, "", wxPoint(12, 5), wxSize(width - 30, 50));
    new wxButton(this, ID_OK_BUTTON, "OK", wxPoint(width / 2 - 40, 66));

    Bind(wxEVT_BUTTON, &EdgeDialog::OnOk, this, ID_OK_BUTTON);
}

void EdgeDialog::OnOk(wxCommandEvent& /*event*/)
{
    // A value that does not convert is reported, and its partial value is used:
    // the dialog always closes.
    scale_ = ParseIntField(scaleBox_->GetValue(), "Could not convert scale to long.", this).value;
    threshold_ = ParseIntField(thresholdText_->GetValue(), "Could not convert threshold to long.", this).value;
    EndDialogWith(*this, kEdgeDialogReturnCode);
}

void ShowEdgeDialog(wxWindow* window, const wxSize& frameSize, int imageHeight, int imageWidth,
                    EdgeParameters& parameters)
{
    const wxPoint position((frameSize.GetWidth() - kDialogWidth) / 2, (frameSize.GetHeight() - kDialogHeight) / 2);
    EdgeDialog dialog(window, "Edge Detection Parameters", position, wxSize(kDialogWidth, kDialogHeight),
                      wxCAPTION | wxSYSTEM_MENU | wxBORDER_SIMPLE, "edgeDialog", imageHeight, imageWidth,
                      parameters.scale, parameters.threshold);
    dialog.ShowModal();
    parameters.scale = dialog.GetScale();
    parameters.threshold = dialog.GetThreshold();
}
