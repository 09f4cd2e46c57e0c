/*
 * Offers two kinds of comparison as radio buttons and turns the answer into a number. The caller
 * shows the dialog modally and then asks GetChoice, which reads the radio box and so needs the
 * dialog object to be still alive. A close event sets a flag that outranks whatever is selected.
 */
#include "app/sel_ni.h"

#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "widgets/control_sizes.h"
#include "widgets/dialog_style.h"
#include "widgets/ids.h"

SelNI::SelNI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
             long style, const wxString& name)
    : wxDialog(parent, id, title, pos, size, style, name)
{
    auto* label = new wxStaticText(this, wxID_ANY, "Type of comparison: ", wxDefaultPosition, wxDefaultSize, 0,
                                   "staticText");
    const wxString choices[] = {"A pair of images", "Query image with directory of images"};
    radioBox_ = new wxRadioBox(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 2, choices, 1,
                               wxRA_SPECIFY_COLS, wxDefaultValidator, "radioBox");
    // Pressing OK straight away therefore answers 1, a pair of images.
    radioBox_->SetSelection(0);
    okButton_ = new wxButton(this, ID_SELNI_OK, "OK", wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator,
                             "button");

    auto* labelColumn = new wxBoxSizer(wxVERTICAL);
    // Lowers the label so that it stands beside the options rather than at the top of their frame.
    labelColumn->AddSpacer(15);
    labelColumn->Add(label);
    auto* choiceRow = new wxBoxSizer(wxHORIZONTAL);
    choiceRow->Add(labelColumn);
    choiceRow->Add(radioBox_);
    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    buttonRow->Add(okButton_);

    auto* top = new wxBoxSizer(wxVERTICAL);
    // A margin on the other sides too: flush with the dialog's edges the
    // option box's frame was cut off there.
    top->Add(choiceRow, 0, wxLEFT | wxRIGHT | wxTOP, 10);
    top->AddSpacer(30);
    top->Add(buttonRow, 0, wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, 10);
    // The requested size is only a lower bound; the fit below may enlarge the dialog for bigger
    // fonts.
    top->SetMinSize(size);
    SetSizerAndFit(top);
    LayOutAgainWhenShown(*this, [this] { GetSizer()->SetSizeHints(this); });

    okButton_->Bind(wxEVT_BUTTON, &SelNI::OnOk, this);
    Bind(wxEVT_CLOSE_WINDOW, &SelNI::OnClose, this);
    CloseOnEscape(*this);
}

int SelNI::GetChoice() const
{
    if (cancelled_)
        return -1;
    // The answer runs opposite to the button index: index 0 gives 1 and index 1 gives 0.
    return radioBox_->GetSelection() == 0 ? 1 : 0;
}

void SelNI::OnOk(wxCommandEvent&)
{
    EndModal(wxID_OK);
}

void SelNI::OnClose(wxCloseEvent& event)
{
    // Needed because the radio box keeps a valid selection even when the dialog is dismissed.
    cancelled_ = true;
    event.Skip();  // wx then ends the modal dialog as cancelled
}
