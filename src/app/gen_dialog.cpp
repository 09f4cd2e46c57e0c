/*
 * Builds the About box in two halves: the links and the button are child controls, while the text
 * lines and logos are drawn by the paint handler. Both halves place things by offsets from the
 * middle of the width passed to the constructor, which is stored because painting comes later. A
 * change to one half's vertical positions has to be checked against the other's.
 */
#include "app/gen_dialog.h"

#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>

#include "widgets/dialog_style.h"
#include "widgets/ids.h"
#include "widgets/resources.h"

namespace {

const char kCreditLine[] = "Rarure Ruduzi project";
const char kDocsLabel[] = "Rarure Ruduzi documentation";
const char kDocsUrl[] = "https://rarure-ruduzi.example.org/docs/";
const char kLicenceLabel[] = "Rarure Ruduzi licence";
const char kLicenceUrl[] = "https://rarure-ruduzi.example.org/licence/";

wxFont AboutFont(wxFontWeight weight)
{
    return wxFont(9, wxFONTFAMILY_SWISS, wxFONTSTYLE_NORMAL, weight);
}

// The generic control: GTK's own link button cannot keep its colour once
// visited.
wxGenericHyperlinkCtrl* NewLink(wxWindow* parent, const char* label, const char* url, const wxPoint& pos,
                                const wxSize& size)
{
    auto* link = new wxGenericHyperlinkCtrl(parent, wxID_ANY, label, url, pos, size,
                                     wxNO_BORDER | wxHL_ALIGN_LEFT | wxHL_CONTEXTMENU, "hyperlink");
    link->SetFont(AboutFont(wxFONTWEIGHT_NORMAL));
    // A visited link keeps its colour.
    link->SetVisitedColour(link->GetNormalColour());
    return link;
}

} // namespace

GenDialog::GenDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style, const wxString& name)
    : wxDialog(parent, id, title, pos, size, style, name), width_(size.x), height_(size.y)
{
    const int w = width_;
    const int h = height_;
    // Each offset is half the link's own width, which centres it: at a width of 450 this one runs
    // from 96 to 354.
    NewLink(this, kDocsLabel, kDocsUrl, wxPoint(w / 2 - 129, 40), wxSize(258, 15));
    NewLink(this, kLicenceLabel, kLicenceUrl, wxPoint(w / 2 - 104, 55), wxSize(208, 15));
    // Placed from the bottom edge, unlike the rest: a height of 380 puts the button at 320.
    auto* ok = new wxButton(this, ID_OK_BUTTON, "OK", wxPoint(w / 2 - 40, h - 60));

    // Loaded once here, not at every paint.
    logos_[0] = LoadBitmapResource("logoProject");
    logos_[1] = LoadBitmapResource("logoNearSets");
    logos_[2] = LoadBitmapResource("logoObjects");

    ok->Bind(wxEVT_BUTTON, &GenDialog::OnOk, this);
    Bind(wxEVT_PAINT, &GenDialog::OnPaint, this);
    CloseOnEscape(*this);
}

wxString GenDialog::TitleLine()
{
    return wxString::Format("Rarure Ruduzi image workbench, version %s, %s", RARURE_VERSION,
                            RARURE_RELEASE_DATE);
}

wxPoint GenDialog::TitleLinePosition() const
{
    return wxPoint(width_ / 2 - 204, 8);
}

void GenDialog::OnPaint(wxPaintEvent&)
{
    // A paint handler must create this object even if it draws nothing, or on Windows the area
    // stays invalid and paint events keep coming.
    wxPaintDC dc(this);
    const int w = width_;
    dc.SetFont(AboutFont(wxFONTWEIGHT_BOLD));
    dc.DrawText(TitleLine(), TitleLinePosition());
    dc.SetFont(AboutFont(wxFONTWEIGHT_NORMAL));
    dc.DrawText(kCreditLine, w / 2 - 70, 25);
    // The false draws the bitmap without using a mask for transparency.
    dc.DrawBitmap(logos_[0], w / 2 - 109, 75, false);
    dc.DrawBitmap(logos_[1], w / 2 - 109, 165, false);
    dc.DrawBitmap(logos_[2], w / 2 - 102, 244, false);
}

void GenDialog::OnOk(wxCommandEvent&)
{
    // Valid only while the dialog is shown with ShowModal.
    EndModal(wxID_OK);
}
