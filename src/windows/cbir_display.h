#pragma once

// The results browser of an image query: steps through the directory images
// in ranked order under one of the three measures, loading each into the
// query window's test pane, and names the image shown with its value. It
// stays open beside the window.

#include "widgets/control_sizes.h"
#include "core/runs/image_query.h"
#include "windows/browser_dialog.h"

class CBIRDisplay;
class ImWin;
class wxButton;
class wxComboBox;
class wxSlider;
class wxSpinCtrl;
class wxSpinEvent;
class wxStaticText;

// The title, window name and size the query window builds the dialog with
// (in the program's dialog style).
inline constexpr const char* kCBIRDisplayTitle = "Results of image query";
inline constexpr const char* kCBIRDisplayName = "CBIRD_Dialog";
inline constexpr int kCBIRDisplayWidth = 250;
inline constexpr int kCBIRDisplayHeight = 130;

// The measures in the order of the dialog's choices.
inline constexpr const char* kCBIRMeasureChoices[] = {"tNM", "Hausdorff", "Hamming"};

// Opens the browser (the title, name, size and style above) beside `parent`,
// or brings the one open to the front. Returns it.
CBIRDisplay* ShowCBIRDisplay(wxWindow* parent, const std::string& directory, ImWin* testPane,
                             const rarure::QueryRankings& rankings);

// The short name of a measure as the browser shows it beside its value.
const char* QueryMeasureName(rarure::QueryMeasure measure);

class CBIRDisplay : public BrowserDialog {
public:
    // The images of `rankings`, found in `directory`, shown in `testPane`.
    // Shows the image ranked 1 under tNM at once. `rankings` must outlive
    // the dialog.
    CBIRDisplay(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style, const wxString& name, const std::string& directory, ImWin* testPane,
                const rarure::QueryRankings& rankings);

    // The measure whose ranking is shown.
    rarure::QueryMeasure Measure() const;

    wxSpinCtrl* GetSpin() const { return spin_; }
    // Moves through the ranks as the arrows do; shown when there are more
    // than two ranks.
    wxSlider* GetSlider() const { return slider_; }
    wxStaticText* GetCountText() const { return countText_; }
    // The image shown: its file name and its value under the measure shown.
    wxStaticText* GetImageText() const { return imageText_; }
    wxComboBox* GetMeasureBox() const { return measureBox_; }
    wxButton* GetCloseButton() const { return close_; }

private:
    // Loads the image ranked `rank` under the measure shown into the pane.
    void ShowRanked(int rank);
    void OnSpin(wxSpinEvent& event);
    void OnSlider(wxCommandEvent& event);
    void OnMeasure(wxCommandEvent& event);
    void OnClose(wxCommandEvent& event);

    const std::string directory_;
    ImWin* testPane_;
    const rarure::QueryRankings& rankings_;

    wxSpinCtrl* spin_ = nullptr;
    wxSlider* slider_ = nullptr;
    wxStaticText* countText_ = nullptr;
    wxStaticText* imageText_ = nullptr;
    wxComboBox* measureBox_ = nullptr;
    wxButton* close_ = nullptr;
    ControlFitter fitter_;
};
