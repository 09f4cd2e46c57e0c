/*
 * Runs the results dialog of an image query: it picks a rank and a measure, looks up the matching
 * image and loads it into the query window's pane. The spin control holds the current rank. Spin,
 * slider and measure events all end in ShowRanked, which takes the measure from the box, updates
 * the slider and the caption, then hands the file's path to the pane. The rankings and the pane
 * are borrowed, so both have to live as long as the dialog.
 */
#include "windows/cbir_display.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "widgets/dialog_style.h"
#include "widgets/ids.h"
#include "widgets/im_win.h"
#include "core/runs/values_file.h"

using namespace rarure;

namespace {

// More ranks than this are also reached with a slider.
constexpr int kSliderFrom = 3;

} // namespace

// The switch has no default, so a compiler can warn when a measure is added without a name here;
// tNM leaves the switch and shares the final return.
const char* QueryMeasureName(QueryMeasure measure)
{
    switch (measure) {
    case QueryMeasure::kTHD:
        return "tHD";
    case QueryMeasure::kTHM:
        return "tHM";
    case QueryMeasure::kTNM:
        break;
    }
    return "tNM";
}

// When a browser is already open, `directory`, `testPane` and `rankings` are ignored and the old
// ones stay in use. A caller with new results must close the open browser first.
CBIRDisplay* ShowCBIRDisplay(wxWindow* parent, const std::string& directory, ImWin* testPane,
                             const QueryRankings& rankings)
{
    // Find passes over a browser that is waiting to be deleted, so one closed a moment ago is
    // replaced, not shown again.
    auto* display = BrowserDialog::Find<CBIRDisplay>(parent);
    if (!display)
        display = new CBIRDisplay(parent, wxID_ANY, kCBIRDisplayTitle, wxDefaultPosition,
                                  wxSize(kCBIRDisplayWidth, kCBIRDisplayHeight), kDialogStyle, kCBIRDisplayName,
                                  directory, testPane, rankings);
    display->ShowBeside();
    return display;
}

CBIRDisplay::CBIRDisplay(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                         const wxSize& size, long style, const wxString& name, const std::string& directory,
                         ImWin* testPane, const QueryRankings& rankings)
    : BrowserDialog(parent, id, title, pos, size, style, name),
      directory_(directory),
      testPane_(testPane),
      rankings_(rankings)
{
    // Every ranked image has a rank of its own, ties included.
    const int count = rankings.Count();
    auto* rankRow = new wxBoxSizer(wxHORIZONTAL);
    rankRow->Add(new wxStaticText(this, wxID_ANY, "Displaying image ranked #"), 0, wxALIGN_CENTER_VERTICAL);
    // At least its native size: narrower, GTK leaves out the arrow buttons. A
    // spin control cannot count from 1 to 0: with no image it stays at 1, disabled.
    spin_ = new wxSpinCtrl(this, ID_CBIR_RANK_SPIN, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1,
                           std::max(count, 1), 1);
    spin_->Enable(count > 0);
    fitter_.Fit(spin_, wxSize(44, 21));
    rankRow->Add(spin_, 0, wxALIGN_CENTER_VERTICAL | wxLEFT | wxRIGHT, 5);
    countText_ = new wxStaticText(this, wxID_ANY, wxString::Format("of %d", count));
    rankRow->Add(countText_, 0, wxALIGN_CENTER_VERTICAL);
    // The maximum is at least 2 so that it differs from the minimum even with no image or one;
    // OnSlider caps the extra position.
    slider_ = new wxSlider(this, ID_CBIR_RANK_SLIDER, 1, 1, std::max(count, 2));
    // The file's name and its value; long names are cut in the middle, whole in the tooltip.
    imageText_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize,
                                  wxALIGN_CENTRE_HORIZONTAL | wxST_ELLIPSIZE_MIDDLE);

    auto* measureRow = new wxBoxSizer(wxHORIZONTAL);
    measureRow->Add(new wxStaticText(this, wxID_ANY, "Similarity Measure: "), 0, wxALIGN_CENTER_VERTICAL);
    wxArrayString choices;
    for (const char* choice : kCBIRMeasureChoices)
        choices.Add(choice);
    measureBox_ = new wxComboBox(this, wxID_ANY, choices[0], wxDefaultPosition, wxDefaultSize, choices,
                                 wxCB_READONLY);
    measureBox_->SetSelection(0);
    fitter_.Fit(measureBox_);
    measureRow->Add(measureBox_, 0, wxALIGN_CENTER_VERTICAL);

    close_ = new wxButton(this, ID_CBIR_CLOSE, "Close");

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(rankRow, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    top->Add(imageText_, 0, wxLEFT | wxRIGHT | wxBOTTOM | wxEXPAND, 5);
    top->Add(slider_, 0, wxLEFT | wxRIGHT | wxEXPAND, 5);
    // Two ranks leave the slider hidden, three show it. This comes before the sizer is fitted, so
    // a hidden slider takes up no height.
    top->Show(slider_, count >= kSliderFrom);
    top->Add(measureRow, 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_HORIZONTAL, 5);
    top->AddSpacer(20);
    top->Add(close_, 0, wxBOTTOM | wxALIGN_CENTER_HORIZONTAL, 5);
    // At least the size asked for, larger where the native controls need it.
    top->SetMinSize(GetClientSize());
    SetSizerAndFit(top);
    // Refit may change the sizes of the controls, so it has to run before the size hints are
    // worked out from them.
    LayOutAgainWhenShown(*this, [this] {
        fitter_.Refit();
        GetSizer()->SetSizeHints(this);
    });

    Bind(wxEVT_SPINCTRL, &CBIRDisplay::OnSpin, this, ID_CBIR_RANK_SPIN);
    Bind(wxEVT_SLIDER, &CBIRDisplay::OnSlider, this, ID_CBIR_RANK_SLIDER);
    measureBox_->Bind(wxEVT_COMBOBOX, &CBIRDisplay::OnMeasure, this);
    Bind(wxEVT_BUTTON, &CBIRDisplay::OnClose, this, ID_CBIR_CLOSE);

    // Comes last because ShowRanked uses the slider, the caption and the measure box.
    ShowRanked(1);
}

// The box's position is the index into kQueryMeasures, so kCBIRMeasureChoices must list the
// measures in the same order. No selection (-1) counts as tNM.
QueryMeasure CBIRDisplay::Measure() const
{
    const int selection = measureBox_->GetSelection();
    return selection >= 0 && selection < static_cast<int>(kQueryMeasures.size()) ? kQueryMeasures[selection]
                                                                                  : QueryMeasure::kTNM;
}

// `rank` counts from 1. The slider follows it even when there is no image of that rank; in that
// case the caption is emptied and the pane is left alone.
void CBIRDisplay::ShowRanked(int rank)
{
    const std::string name = rankings_.NameAt(Measure(), rank);
    slider_->SetValue(rank);
    if (name.empty()) {
        imageText_->SetLabel("");
        return;
    }
    const wxString shown = wxString::FromUTF8(name + "   " + QueryMeasureName(Measure()) + " " +
                                              FormatFourDecimals(rankings_.ValueAt(Measure(), rank)));
    imageText_->SetLabel(shown);
    imageText_->SetToolTip(shown);
    // A file gone since the run is reported by the pane, which keeps its image.
    testPane_->LoadImageFile(wxString::FromUTF8(QueryImagePath(directory_, name)));
}

void CBIRDisplay::OnSpin(wxSpinEvent&)
{
    ShowRanked(spin_->GetValue());
}

// With one image the slider still reaches 2: min(2, max(1, 1)) gives 1, and ShowRanked moves the
// slider back to 1.
void CBIRDisplay::OnSlider(wxCommandEvent&)
{
    spin_->SetValue(std::min(slider_->GetValue(), std::max(rankings_.Count(), 1)));
    ShowRanked(spin_->GetValue());
}

// The same rank names another image under another measure, so browsing starts again at the best
// match. Setting the spin control from code sends no event, hence the direct call.
void CBIRDisplay::OnMeasure(wxCommandEvent&)
{
    spin_->SetValue(1);
    ShowRanked(1);
}

// Close() sends the close event, which BrowserDialog answers by destroying the dialog, so the
// button and the close box take the same path.
void CBIRDisplay::OnClose(wxCommandEvent&)
{
    // The pane keeps the last image shown.
    Close();
}
