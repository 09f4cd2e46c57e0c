#pragma once

// The small browser of the marked images of a neighbourhood series: choosing
// step k loads that step's query and test region images, as the series wrote
// them to its output folder, into the window's two panes. It stays open
// beside the window until the next region is drawn.

#include <string>

#include "windows/browser_dialog.h"

class ImWin;
class ROIDisplay;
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

// Opens the browser (the title, name, size and style above) beside `parent`
// for a series of `iterations` steps whose images are in `folder` (the
// working directory when empty), in place of one already open. Returns it.
ROIDisplay* ShowROIDisplay(wxWindow* parent, ImWin* queryPane, ImWin* testPane, int iterations,
                           const std::string& folder = "");

class ROIDisplay : public BrowserDialog {
public:
    // Starts at step `iterations` (the last); the panes keep what they show
    // until another step is chosen. A series of no step leaves the step
    // control at 1, disabled.
    ROIDisplay(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
               long style, const wxString& name, ImWin* queryPane, ImWin* testPane, int iterations,
               const std::string& folder = "");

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
    const std::string folder_;

    wxSpinCtrl* spin_ = nullptr;
    wxStaticText* countText_ = nullptr;
    wxButton* close_ = nullptr;
};
