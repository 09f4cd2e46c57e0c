#pragma once

// The segmentation evaluation window: an image and a segmentation of it, the
// quotient set of the image, the segment view ("Erode": the objects wholly
// inside the segment; "Dilate": every class touching it) and the Near Set
// Index of the segment. A click tints the clicked object's class on the view.

#include <memory>
#include <string>

#include "widgets/control_sizes.h"
#include "core/engines/nsi_engine.h"
#include "windows/analysis_child.h"

class FeatDialog;
class ImageClickEvent;
class ImWin;
class wxButton;
class wxTextCtrl;

class MdiSEChild : public AnalysisChild {
public:
    MdiSEChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style);

    ImWin* GetImagePane() const { return imagePane_; }
    ImWin* GetQuotientPane() const { return quotientPane_; }
    ImWin* GetSegmentPane() const { return segmentPane_; }
    FeatDialog* GetParameterDialog() const { return dialog_; }
    wxButton* GetLoadButton() const { return load_; }
    wxButton* GetErodeButton() const { return erode_; }
    wxButton* GetDilateButton() const { return dilate_; }
    wxTextCtrl* GetNsiField() const { return nsiField_; }
    // The Near Set Index of the last completed run, whether it showed the
    // value ("Erode") or not ("Dilate"); 0 before one.
    double GetNsi() const { return nsi_; }
    // The engine whose results the panes show. Only between calculations.
    const rarure::NsiEngine& GetEngine() const { return *engine_; }

protected:
    void SaveWindowResults() override;
    const char* SettingsGroup() const override;
    // The engine of the results shown is not the one a run works on, so a
    // run that did not complete leaves them as they were.
    bool KeepsResultsAfter(RunOutcome outcome) const override;

private:
    void OnLoad(wxCommandEvent& event);
    void OnRun(bool erode);
    void OnImageClick(ImageClickEvent& event);
    // Runs on the image shown and `segmentation`, of the same size.
    void Calculate(bool erode, const rarure::Image& segmentation);
    // The segmentation a run evaluates: the one in the segment pane while
    // it shows a loaded file, else the one the last completed run kept
    // (the pane then shows the segment view).
    rarure::Image Segmentation() const;
    // "Erode" and "Dilate" need the image and a segmentation of its size.
    void EnableRunButtons();
    // Load a file into the image pane or the segment pane, logging it;
    // false, changing nothing, when it does not load.
    bool LoadImage(const wxString& path);
    bool LoadSegmentation(const wxString& path);
    // Why the image and the segmentation cannot be evaluated together
    // (their sizes differ); empty when they can, or one is missing.
    std::string SizeMismatch() const;
    // Says so in the log and an "Error" box, when they cannot.
    void ReportSizeMismatch();
    void ClearNsi();

    wxButton* load_ = nullptr;
    wxButton* erode_ = nullptr;
    wxButton* dilate_ = nullptr;
    wxTextCtrl* nsiField_ = nullptr;
    ControlFitter fitter_;
    ImWin* imagePane_ = nullptr;     // 118
    ImWin* quotientPane_ = nullptr;  // 120
    ImWin* segmentPane_ = nullptr;   // 122
    FeatDialog* dialog_ = nullptr;   // a child window, destroyed with this one
    // Each run works on an engine of its own, which replaces this one only
    // when the run completes.
    std::unique_ptr<rarure::NsiEngine> engine_;
    double nsi_ = 0;
    // imageLoaded_ here: the last "Load Image && Segment" did not end with
    // the segmentation dialog cancelled, and an image has loaded.
    bool segmentationLoaded_ = false;
    // The segment pane shows a segmentation loaded from a file that no
    // completed run has taken yet.
    bool segmentPaneHoldsFile_ = false;
};
