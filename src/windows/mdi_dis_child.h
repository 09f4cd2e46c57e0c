#pragma once

// The feature display window: one probe function's values over an image as a
// grey-level map, and the equivalence classes of the subimages under that
// one probe function.

#include <optional>

#include "widgets/control_sizes.h"
#include "core/engines/eq_class_engine.h"
#include "core/probes/feature_values.h"
#include "windows/analysis_child.h"

class ImageClickEvent;
class ImWin;
class wxButton;
class wxComboBox;
class wxStaticBox;
class wxTextCtrl;

class MdiDisChild : public AnalysisChild {
public:
    MdiDisChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style);

    ImWin* GetImagePane() const { return imagePane_; }
    ImWin* GetValuePane() const { return valuePane_; }
    ImWin* GetClassPane() const { return classPane_; }
    wxComboBox* GetFeatureBox() const { return featureBox_; }
    wxTextCtrl* GetSizeText() const { return sizeText_; }
    wxButton* GetLoadButton() const { return load_; }
    wxButton* GetDisplayFeatureButton() const { return displayFeature_; }
    wxButton* GetCalcEqClassButton() const { return calcEqClass_; }
    // The values of the last feature value image shown.
    const rarure::FeatureValueImage& GetFeatureValues() const { return featureValues_; }

protected:
    // Either map is worth saving on its own.
    bool SaveAvailable() const override { return imageLoaded_ && (featureResults_ || resultsReady_); }
    const char* NothingToSaveMessage() const override { return "No result to save.\n"; }
    void SaveWindowResults() override;
    const char* SettingsGroup() const override;

private:
    void OnLoadImage(wxCommandEvent& event);
    // Shows the file in the top pane, with the probe function this window
    // kind last ran with chosen, as "Load Image" does once a file is chosen.
    void LoadImage(const wxString& path);
    void OnChooseFeature(wxCommandEvent& event);
    // Takes the probe function the box shows.
    void ChooseFeature();
    void OnDisplayFeature(wxCommandEvent& event);
    void OnCalcEqClass(wxCommandEvent& event);
    void OnImageClick(ImageClickEvent& event);
    // The typed subimage size; nothing, after an "Error" box and with the
    // field marked, when it is not a whole number of at least 1. A size that
    // is taken is remembered with the probe function.
    std::optional<int> ReadSubimageSize();
    // No probe function chosen: empty entry, mask 0, both calculations off.
    void ChooseNoFeature();
    void ShowFeatureValues(rarure::FeatureValueImage values);
    // The two frames around the probe-function box and the size row.
    void PlaceFrames();

    wxButton* load_ = nullptr;
    wxComboBox* featureBox_ = nullptr;
    ControlFitter fitter_;  // the probe-function box shows whole names
    wxTextCtrl* sizeText_ = nullptr;
    wxButton* displayFeature_ = nullptr;
    wxButton* calcEqClass_ = nullptr;
    wxStaticBox* featureFrame_ = nullptr;
    wxStaticBox* sizeFrame_ = nullptr;
    wxWindow* sizeLabel_ = nullptr;
    ImWin* imagePane_ = nullptr;
    ImWin* valuePane_ = nullptr;
    ImWin* classPane_ = nullptr;

    rarure::EqClassEngine engine_;
    rarure::FeatureValueImage featureValues_;  // what pane 119 shows
    rarure::FeatureMask mask_ = 0;             // the chosen probe function's bit, 0 for none
    // resultsReady_ here: the engine holds the classes of the shown image.
    bool featureResults_ = false;  // pane 119 shows the map of the chosen probe function
};
