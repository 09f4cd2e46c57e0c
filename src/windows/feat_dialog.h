#pragma once

// The parameter dialog of the analysis windows: a notebook with the near-set
// page (subimage size, optionally epsilon, nearness type and dilation, and the
// probe functions) and, where the engine searches nearest neighbours, the
// search page. The window keeps one for its life, so choices persist; what
// was run with is also remembered for the window kind's next window, in the
// next session too. "Run" starts nothing while a number field holds what
// cannot be used: the field is named in an "Error" box and marked.

#include <array>
#include <functional>
#include <vector>

#include <wx/arrstr.h>
#include <wx/dialog.h>
#include <wx/panel.h>

#include "widgets/control_sizes.h"
#include "core/probes/feature_catalogue.h"
#include "core/search/search_parameters.h"

class wxButton;
class wxComboBox;
class wxNotebook;
class wxRadioButton;
class wxSpinCtrl;
class wxSpinEvent;
class wxStaticBox;
class wxTextCtrl;

// The return code of the dialog's modal loop when "Run" is pressed.
inline constexpr int kFeatDialogRunCode = 5100;

// The entries of a probe-function chooser: the names of rarure::FeatureNames, the
// empty one ("no choice") first.
wxArrayString FeatureNameChoices();

// The number of probe-function choosers: one per probe function, so the
// spin control's range and the choosers agree.
inline constexpr int kChooserCount = rarure::kProbeFunctionCount;

// Everything the near-set page and the search page's two plain values give a
// run, read in one call (FeatDialog::GetNearSetParameters).
struct NearSetParameters {
    int subimageSize = 20;
    rarure::FeatureMask featureMask = 0;
    int featureCount = 0;
    double epsilon = 0.01;
    bool strongNearness = true;
    int dilationAmount = 1;
    int dilationIterations = 10;
    bool autoTune = false;
    int threadCount = 4;
};

// How a window's dialog is made: its name and title, which of the optional
// parts it has, and the initial texts.
struct FeatDialogSetup {
    const char* name;
    const char* title;
    bool epsilon;              // the "Epsilon: " row
    bool searchPage;           // the "FLANN Parameters" page
    bool sizeEditable;         // the subimage size can be typed
    bool nearnessAndDilation;  // "Strong"/"Weak" and the two dilation rows
    const char* subimageSize;
    const char* pageTitle;
    // The window kind's group in the settings store (widgets/settings.h).
    const char* settingsGroup;
};

inline constexpr FeatDialogSetup kEqClassDialogSetup{
    "EQparaDialog", "Equivalence Class Parameter Selection", false, false, true, false, "20", "Near Set Parameters",
    "EqClass"};
inline constexpr FeatDialogSetup kSegEvalDialogSetup{
    "SEparaDialog", "Segmentation Evaluation Parameter Selection", false, false, true, false, "20",
    "Near Set Parameters", "SegEval"};
inline constexpr FeatDialogSetup kTolClassDialogSetup{
    "TOLparaDialog", "Tolerance Class Parameter Selection", true, true, true, false, "20", "Near Set Parameters",
    "TolClass"};
inline constexpr FeatDialogSetup kNearImageDialogSetup{
    "TOLNIparaDialog", "Tolerance Class Parameter Selection", true, true, true, false, "20", "Near Set Parameters",
    "NearImagePair"};
inline constexpr FeatDialogSetup kNearImageQueryDialogSetup{
    "TOLNIparaDialog", "Tolerance Class Parameter Selection", true, true, true, false, "20", "Near Set Parameters",
    "NearImageQuery"};
inline constexpr FeatDialogSetup kNeighbourhoodDialogSetup{
    "NBDparaDialog", "Neighbourhood Parameter Selection", true, false, true, true, "1", "Nbd. Parameters",
    "Neighbourhood"};

// Where a window kind's parameters are kept in the settings store
// ("/Parameters/TolClass/"), with the closing "/".
wxString ParameterSettingsKey(const char* group);

// The near-set page.
class MyPanelTol : public wxPanel {
public:
    MyPanelTol(wxWindow* parent, wxButton* runButton, const FeatDialogSetup& setup);

    // Each reads its control now; a text that does not convert shows an
    // "Error" box ("Could not convert ...") and gives the value its leading
    // characters make (0 when none).
    int GetSubimageSize();
    double GetEpsilon();
    int GetDilationAmount();
    int GetDilationIterations();
    // The mask last computed from the choosers; 0 until the spin control or
    // a chooser first changed.
    rarure::FeatureMask GetFeatureMask() const { return featureMask_; }
    // The spin control's value.
    int GetFeatureCount() const;
    bool IsStrongNearness() const;

    // Fits the choosers and number fields to what they show, again (once the
    // dialog is shown, when the theme's sizes are known).
    void FitControls();

    // Every field as a new dialog shows it.
    void ApplyDefaults();
    // The entries stored under `key` (ParameterSettingsKey), where there are
    // any; and stores them.
    void Restore(const wxString& key);
    void Remember(const wxString& key) const;
    // Whether every number field holds a usable number. The first that does
    // not is named in an "Error" box and marked, after `reveal` has brought
    // the page to the front.
    bool Validate(const std::function<void()>& reveal);

    wxSpinCtrl* GetSpin() const { return spin_; }
    wxComboBox* GetChooser(int i) const { return choosers_[i]; }
    wxTextCtrl* GetSubimageSizeText() const { return sizeText_; }
    wxTextCtrl* GetEpsilonText() const { return epsilonText_; }
    // Null without the nearness type and dilation rows.
    wxRadioButton* GetStrongButton() const { return strong_; }
    wxRadioButton* GetWeakButton() const { return weak_; }
    wxTextCtrl* GetDilationAmountText() const { return dilationAmountText_; }
    wxTextCtrl* GetDilationIterationsText() const { return dilationIterationsText_; }

private:
    void OnSpin(wxSpinEvent& event);
    void OnChooser(wxCommandEvent& event);
    // Recomputes the mask and the state of "Run" from the enabled choosers,
    // then converts the typed numbers (showing what does not convert).
    void UpdateSelection();
    // The "Nearness Type" box and its buttons sit outside the sizer.
    void PlaceNearnessBox();
    // Enables the first `count` choosers and empties and disables the others.
    void EnableChoosers(int count);

    wxButton* runButton_;  // the dialog's, not owned
    const FeatDialogSetup setup_;
    wxStaticBox* nearnessBox_ = nullptr;
    wxRadioButton* strong_ = nullptr;
    wxRadioButton* weak_ = nullptr;
    wxSpinCtrl* spin_ = nullptr;
    wxTextCtrl* dilationAmountText_ = nullptr;
    wxTextCtrl* dilationIterationsText_ = nullptr;
    wxTextCtrl* epsilonText_ = nullptr;
    wxTextCtrl* sizeText_ = nullptr;
    std::array<wxComboBox*, kChooserCount> choosers_{};
    const bool epsilonShown_;
    const bool nearnessShown_;
    double epsilon_ = 0.01;
    rarure::FeatureMask featureMask_ = 0;
    int subimageSize_ = 0;
    int dilationAmount_ = 1;
    int dilationIterations_ = 10;
    ControlFitter fitter_;
};

// The search page ("FLANN Parameters").
class MyPanelFL : public wxPanel {
public:
    explicit MyPanelFL(wxWindow* parent);

    // The block from the defaults, overwritten by every field of the page in
    // order (disabled ones too); a field that does not convert shows its
    // "Error" box and gives its partial value.
    void GetSearchParameters(rarure::SearchParameters& parameters);
    bool GetAutoTune() const { return autoTune_; }
    // The thread count field; "Could not convert Number of Threads value to
    // long." when it does not convert.
    int GetThreadCount();

    // Fits the number fields to what they show, again.
    void FitControls();

    // As for the near-set page.
    void ApplyDefaults();
    void Restore(const wxString& key);
    void Remember(const wxString& key) const;
    bool Validate(const std::function<void()>& reveal);

    wxComboBox* GetAutoTuneBox() const { return autoTuneBox_; }
    // The fields automatic selection greys out, in page order.
    std::vector<wxWindow*> TunedFields() const;
    wxTextCtrl* GetThreadCountText() const { return threadsText_; }

    wxComboBox* GetAlgorithmBox() const { return algorithmBox_; }
    // The page's number fields, in page order.
    std::vector<wxTextCtrl*> NumberFields() const;

private:
    void OnAutoTune(wxCommandEvent& event);
    // Greys out the fields automatic selection sets, as the box says.
    void ApplyAutoTune();

    wxComboBox* algorithmBox_ = nullptr;
    wxComboBox* autoTuneBox_ = nullptr;
    wxComboBox* centresBox_ = nullptr;
    wxTextCtrl* checksText_ = nullptr;
    wxTextCtrl* cbIndexText_ = nullptr;
    wxTextCtrl* treesText_ = nullptr;
    wxTextCtrl* branchingText_ = nullptr;
    wxTextCtrl* iterationsText_ = nullptr;
    wxTextCtrl* precisionText_ = nullptr;
    wxTextCtrl* buildWeightText_ = nullptr;
    wxTextCtrl* memoryWeightText_ = nullptr;
    wxTextCtrl* threadsText_ = nullptr;
    bool autoTune_ = false;
    ControlFitter fitter_;
};

class FeatDialog : public wxDialog {
public:
    // Position (-1, -1), 450 by 390 for the page area (the dialog is 485 by
    // 515, larger where the native controls need it), in the program's dialog
    // style. Escape and the close box leave it without a run request. The
    // fields show what the window kind last ran with, if it ran before.
    FeatDialog(wxWindow* parent, const FeatDialogSetup& setup);

    // Set by "Run"; the window clears it when it starts the run.
    bool RunRequested() const { return runRequested_; }
    void ClearRunRequested() { runRequested_ = false; }

    int GetSubimageSize() { return page_->GetSubimageSize(); }
    rarure::FeatureMask GetFeatureMask() const { return page_->GetFeatureMask(); }
    int GetFeatureCount() const { return page_->GetFeatureCount(); }
    // 0.01 without the epsilon row.
    double GetEpsilon();
    bool IsStrongNearness() const { return page_->IsStrongNearness(); }
    // 1 and 10 without the dilation rows.
    int GetDilationAmount();
    int GetDilationIterations();
    // False without the search page.
    bool GetAutoTune() const { return searchPage_ && searchPage_->GetAutoTune(); }
    // The defaults without the search page.
    void GetSearchParameters(rarure::SearchParameters& parameters);
    // 4 without the search page.
    int GetThreadCount();
    // Every accessor above that has a control, read once, in table order;
    // each failed conversion shows its box once.
    NearSetParameters GetNearSetParameters();

    bool HasSearchPage() const { return searchPage_ != nullptr; }
    MyPanelTol* GetNearSetPage() const { return page_; }
    MyPanelFL* GetSearchPage() const { return searchPage_; }
    wxButton* GetRunButton() const { return runButton_; }
    // "Reset to defaults": every field as a new window's dialog first shows it.
    wxButton* GetResetButton() const { return resetButton_; }
    wxNotebook* GetNotebook() const { return notebook_; }

private:
    // Sizes the dialog to its notebook and puts "Run" under it.
    void LayOut();
    void OnRun(wxCommandEvent& event);
    void OnReset(wxCommandEvent& event);

    const wxString settingsKey_;
    bool runRequested_ = false;
    wxButton* runButton_ = nullptr;
    wxButton* resetButton_ = nullptr;
    wxNotebook* notebook_ = nullptr;
    MyPanelTol* page_ = nullptr;
    MyPanelFL* searchPage_ = nullptr;
};
