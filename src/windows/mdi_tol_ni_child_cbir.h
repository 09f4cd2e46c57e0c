#pragma once

// The image query window: ranks the images of a directory by their nearness
// to one query image (tNM, tHD and tHM; the images are compared side by side
// as the threads allow, in one run behind one progress dialog), writes the
// three measure values files, plots them, and lets a click on either pane
// step through the images in ranked order.

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <wx/weakref.h>

#include "core/runs/image_query.h"
#include "windows/analysis_child.h"

class FeatDialog;
class ImageClickEvent;
class ImWin;
class OutputFolder;
class PlotDialog;
class wxButton;

// The plot windows of a complete run, in the order of kQueryMeasures: their
// titles and the labels of their y axes.
inline constexpr const char* kQueryPlotTitles[] = {"tNM Results", "HD Results", "HM Results"};
inline constexpr const char* kQueryPlotYLabels[] = {"tNM values", "HD values", "HM values"};
inline constexpr const char* kQueryPlotXLabel = "Images by ascending value (line of the values file, from 0)";

class MdiTolNIChildCBIR : public AnalysisChild {
public:
    MdiTolNIChildCBIR(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                      long style);
    ~MdiTolNIChildCBIR() override;

    ImWin* GetQueryPane() const { return panes_[0]; }
    ImWin* GetTestPane() const { return panes_[1]; }
    FeatDialog* GetParameterDialog() const { return dialog_; }
    wxButton* GetLoadButton() const { return load_; }
    wxButton* GetSetParametersButton() const { return setParameters_; }
    // The directory last chosen; empty until one is.
    const std::string& GetImageDirectory() const { return directory_; }
    // The rankings of the last run, complete or not.
    const rarure::QueryRankings& GetRankings() const { return rankings_; }
    // The plot windows of the last complete run that are still open.
    std::vector<PlotDialog*> GetPlots() const;
    // Where the runs write their values files.
    OutputFolder& GetOutputFolder() const { return *outputFolder_; }

    // A run's results are its values files, written as it ends.
    bool HasUnsavedResults() const override { return false; }

protected:
    void SaveWindowResults() override;
    const char* SettingsGroup() const override;
    // The results stay ready as long as the rankings hold an image.
    bool KeepsResultsAfter(RunOutcome outcome) const override;

private:
    void OnLoad(wxCommandEvent& event);
    // Takes `path` as the image directory when it holds images to compare;
    // otherwise says why (log and box) and keeps the one before.
    bool TakeDirectory(const wxString& path);
    // A file or folder dropped onto a pane.
    void LoadDropped(const wxString& path);
    void OnImageClick(ImageClickEvent& event);
    void Calculate();
    // Plots each values file in a new plot window, titled with the window's
    // number and the run's, when they were written (in `folder`).
    void ShowPlots(bool written, const std::string& folder);
    // Closes the plots of the last run.
    void ClosePlots();

    wxButton* load_ = nullptr;
    wxButton* setParameters_ = nullptr;
    std::array<ImWin*, 2> panes_{};  // query (124), test (127)
    FeatDialog* dialog_ = nullptr;   // a child window, destroyed with this one
    // imageLoaded_ here: the last "Load Query Image + Dir." loaded a query
    // image and chose a directory.
    std::string directory_;
    // The directory of the last run, where the ranked images are found.
    std::string runDirectory_;
    rarure::QueryRankings rankings_;
    std::vector<wxWeakRef<PlotDialog>> plots_;
    std::unique_ptr<OutputFolder> outputFolder_;
    int runCount_ = 0;  // runs started in this window
};
