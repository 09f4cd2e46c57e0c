#pragma once

// The neighbourhood window: loads a query image and a test image, describes
// the objects of both, lets the user draw a query region on one and a test
// region on the other (press, drag, release), and then measures over a
// series of dilation steps of the test region how near the two regions are
// by the Cech distance between their neighbourhoods. Every step's marked
// images and the series' Cech values are written to the output folder;
// the values are plotted and the steps can be browsed afterwards.

#include <array>
#include <memory>
#include <string>

#include <wx/weakref.h>

#include "core/engines/nbd_engine.h"
#include "core/runs/nbd_series.h"
#include "windows/analysis_child.h"

class FeatDialog;
class ImageClickEvent;
class ImWin;
class OutputFolder;
class PlotDialog;
class wxButton;

class MdiNbdChild : public AnalysisChild {
public:
    MdiNbdChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                long style);
    ~MdiNbdChild() override;

    ImWin* GetQueryPane() const { return panes_[0]; }
    ImWin* GetTestPane() const { return panes_[1]; }
    FeatDialog* GetParameterDialog() const { return dialog_; }
    wxButton* GetLoadButton() const { return load_; }
    wxButton* GetSetParametersButton() const { return setParameters_; }
    wxButton* GetCycleButton() const { return cycle_; }
    // Only between calculations.
    const rarure::NbdEngine& GetEngine() const { return engine_; }

    // The objects of the images shown are described: regions can be drawn.
    bool ObjectsReady() const { return resultsReady_; }
    bool QueryRegionChosen() const { return regionChosen_[0]; }
    bool TestRegionChosen() const { return regionChosen_[1]; }
    // The regions as last drawn; the test region grows by the dilation after
    // every completed step of a series.
    const rarure::ROIRect& QueryRegion() const { return regions_[0]; }
    const rarure::ROIRect& TestRegion() const { return regions_[1]; }
    // The Cech distance of the last completed step.
    double LastCechValue() const { return lastCechValue_; }
    // Where the series write their files.
    OutputFolder& GetOutputFolder() const { return *outputFolder_; }
    // The plot of the last complete series, while it is open.
    PlotDialog* GetPlot() const { return plot_.get(); }

    // A series' results are its files, written as it goes.
    bool HasUnsavedResults() const override { return false; }

protected:
    void SaveWindowResults() override;
    const char* SettingsGroup() const override;

private:
    void OnLoadImages(wxCommandEvent& event);
    // A file dropped onto pane 0 (query) or 1 (test).
    void LoadDropped(int pane, const wxString& path);
    void ComputeObjects();
    void OnImageClick(ImageClickEvent& event);
    // Runs a series on the regions drawn, each step behind its progress dialog.
    void RunSeries();
    // The end of a complete series: the overall line, the Cech values file
    // with its plot, and the browser of its steps.
    void FinishSeries(rarure::NbdSeries& series);
    void OnCycleROIs(wxCommandEvent& event);
    // Shows `image` in `pane` (0 query, 1 test) at the scroll position the
    // pane had, so that a region being drawn on a large image stays in view.
    void ShowInPlace(int pane, const rarure::Image& image);

    wxButton* load_ = nullptr;
    wxButton* setParameters_ = nullptr;
    wxButton* cycle_ = nullptr;
    std::array<ImWin*, 2> panes_{};  // query (125), test (128)
    FeatDialog* dialog_ = nullptr;   // a child window, destroyed with this one
    rarure::NbdEngine engine_;

    // imageLoaded_ here: the last "Load Images" loaded the query image and
    // was not cancelled for the test image. resultsReady_: the objects of
    // the images shown are described (a series does not change it).
    // Per pane: it shows the engine's copy of its image, marked by drawing
    // or by a series, rather than an image as loaded. The objects are then
    // described from the engine's unmarked copy.
    std::array<bool, 2> showsEngineImage_{};
    std::array<bool, 2> regionChosen_{};
    std::array<rarure::ROIRect, 2> regions_{};
    bool dragging_ = false;
    int dragPane_ = 0;  // 0 query, 1 test
    wxPoint dragCorner_;  // where the drag began, in image pixels
    double lastCechValue_ = 0.0;
    // The number of steps the last complete series ran, which "Cycle ROIs"
    // browses, and the folder its images are in.
    int seriesIterations_ = 0;
    std::string seriesFolder_;
    int seriesCount_ = 0;  // series started in this window
    std::unique_ptr<OutputFolder> outputFolder_;
    wxWeakRef<PlotDialog> plot_;
};
