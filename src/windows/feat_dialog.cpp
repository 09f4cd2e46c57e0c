#include "windows/feat_dialog.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "widgets/control_sizes.h"
#include "widgets/dialog_style.h"
#include "widgets/ids.h"
#include "core/util/number_parsing.h"
#include "windows/end_dialog.h"
#include "windows/number_fields.h"

using namespace rarure;

namespace {

constexpr int kDialogWidth = 450;
constexpr int kDialogHeight = 390;
// The least size of a chooser; wider where the longest probe-function name
// needs more.
constexpr int kChooserWidth = 140;
constexpr int kChooserHeight = 26;
// What the number fields must show whole, at least.
const char kWidestInteger[] = "0000";
const char kWidestDecimal[] = "0.0000";

const char* const kCentresInitNames[] = {"Random", "Gonzales", "k-means++"};
const char* const kAutoTuneNames[] = {"Yes", "No"};

// The typed integer, or its partial value after the conversion message.
int ReadInt(wxTextCtrl* text, const char* failure)
{
    return ParseIntField(text->GetValue(), failure, text).value;
}

double ReadDouble(wxTextCtrl* text, const char* failure)
{
    return ParseDoubleField(text->GetValue(), failure, text).value;
}

// The position of `text` in `names`, or `fallback` when it is not there.
int IndexOf(const wxString& text, const wxArrayString& names, int fallback)
{
    const int index = names.Index(text);
    return index == wxNOT_FOUND ? fallback : index;
}

// The search page's names of the index types, in the order of their codes.
wxArrayString AlgorithmChoices()
{
    wxArrayString choices;
    for (int code = kSearchLinear; code <= kSearchComposite; ++code)
        choices.Add(SearchAlgorithmName(code));
    return choices;
}

template <size_t N>
wxArrayString Choices(const char* const (&names)[N])
{
    wxArrayString choices;
    for (const char* name : names)
        choices.Add(name);
    return choices;
}

// A "label: control" row.
wxBoxSizer* Row(wxWindow* parent, const char* label, wxWindow* control)
{
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(parent, wxID_ANY, label), 0, wxALIGN_CENTER_VERTICAL);
    row->Add(control, 0, wxALIGN_CENTER_VERTICAL);
    return row;
}

// A number field `width` pixels wide, or wider where the theme needs more to
// show `widest`.
wxTextCtrl* CentredText(wxWindow* parent, ControlFitter& fitter, int id, const char* text, int width,
                        const char* widest)
{
    auto* field = new wxTextCtrl(parent, id, text, wxDefaultPosition, wxSize(width, 21), wxTE_CENTRE);
    fitter.FitText(field, wxSize(width, 21), widest);
    return field;
}

} // namespace

wxArrayString FeatureNameChoices()
{
    return Choices(FeatureNames);
}

// ---------------------------------------------------------------------------
// MyPanelTol

MyPanelTol::MyPanelTol(wxWindow* parent, wxButton* runButton, const FeatDialogSetup& setup)
    : wxPanel(parent, wxID_ANY), runButton_(runButton), epsilonShown_(setup.epsilon),
      nearnessShown_(setup.nearnessAndDilation)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    sizeText_ = CentredText(this, fitter_, ID_FEAT_SUBIMAGE_SIZE, setup.subimageSize, 33, kWidestInteger);
    sizeText_->Enable(setup.sizeEditable);
    sizer->Add(Row(this, "Subimage size: ", sizeText_), 0, wxALL, 5);
    subimageSize_ = ParseInt(setup.subimageSize).value;

    if (nearnessShown_) {
        nearnessBox_ = new wxStaticBox(this, wxID_ANY, "Nearness Type", wxPoint(160, 5), wxSize(120, 35));
        strong_ = new wxRadioButton(this, wxID_ANY, "Strong", wxPoint(170, 20), wxDefaultSize, wxRB_GROUP);
        weak_ = new wxRadioButton(this, wxID_ANY, "Weak", wxPoint(230, 20));
        strong_->SetValue(true);
    }
    if (epsilonShown_) {
        epsilonText_ = CentredText(this, fitter_, ID_FEAT_EPSILON, "0.01", 45, kWidestDecimal);
        sizer->Add(Row(this, "Epsilon: ", epsilonText_), 0, wxALL, 5);
        if (nearnessShown_) {
            dilationAmountText_ = CentredText(this, fitter_, ID_FEAT_EPSILON, "1", 45, kWidestInteger);
            sizer->Add(Row(this, "Dilation Amount: ", dilationAmountText_), 0, wxALL, 5);
            dilationIterationsText_ = CentredText(this, fitter_, ID_FEAT_EPSILON, "10", 45, kWidestInteger);
            sizer->Add(Row(this, "Dilation Iter.: ", dilationIterationsText_), 0, wxALL, 5);
        }
    }

    spin_ = new wxSpinCtrl(this, ID_FEAT_FEATURE_COUNT, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                           kChooserCount, 0);
    sizer->Add(Row(this, "Number of features (probe functions): ", spin_), 0, wxALL, 5);

    const wxArrayString names = FeatureNameChoices();
    auto* grid = new wxGridSizer(3, 2, 2);
    for (wxComboBox*& chooser : choosers_) {
        chooser = new wxComboBox(this, wxID_ANY, "", wxDefaultPosition, wxSize(kChooserWidth, kChooserHeight), names,
                                 wxCB_READONLY);
        fitter_.Fit(chooser, wxSize(kChooserWidth, kChooserHeight));
        chooser->Disable();
        grid->Add(chooser, 0, wxEXPAND);
    }
    sizer->Add(grid, 0, wxALL, 5);
    SetSizer(sizer);
    PlaceNearnessBox();

    Bind(wxEVT_SPINCTRL, &MyPanelTol::OnSpin, this, ID_FEAT_FEATURE_COUNT);
    Bind(wxEVT_COMBOBOX, &MyPanelTol::OnChooser, this);
}

void MyPanelTol::FitControls()
{
    fitter_.Refit();
    Layout();
    PlaceNearnessBox();
}

void MyPanelTol::PlaceNearnessBox()
{
    if (!nearnessBox_)
        return;
    // Right of the subimage size row, and each button at the distance its
    // label needs, inside the box.
    Layout();
    const int boxX = std::max(160, sizeText_->GetRect().GetRight() + 12);
    strong_->SetPosition(wxPoint(boxX + 10, 20));
    weak_->SetPosition(wxPoint(std::max(boxX + 70, strong_->GetRect().GetRight() + 8), 20));
    const wxRect weak = weak_->GetRect();
    nearnessBox_->SetSize(boxX, 5, std::max(120, weak.GetRight() + 10 - boxX), std::max(35, weak.GetBottom() + 4 - 5));
}

int MyPanelTol::GetSubimageSize()
{
    subimageSize_ = ReadInt(sizeText_, "Could not convert subimage size to integer.");
    return subimageSize_;
}

double MyPanelTol::GetEpsilon()
{
    if (epsilonText_)
        epsilon_ = ReadDouble(epsilonText_, "Could not convert epsilon to double.");
    return epsilon_;
}

int MyPanelTol::GetDilationAmount()
{
    if (dilationAmountText_)
        dilationAmount_ = ReadInt(dilationAmountText_, "Could not convert dilation amount to integer.");
    return dilationAmount_;
}

int MyPanelTol::GetDilationIterations()
{
    if (dilationIterationsText_)
        dilationIterations_ = ReadInt(dilationIterationsText_, "Could not convert dilation iterations to integer.");
    return dilationIterations_;
}

int MyPanelTol::GetFeatureCount() const
{
    return spin_->GetValue();
}

bool MyPanelTol::IsStrongNearness() const
{
    return !strong_ || strong_->GetValue();
}

void MyPanelTol::OnSpin(wxSpinEvent&)
{
    const int count = GetFeatureCount();
    for (int i = 0; i < kChooserCount; ++i) {
        choosers_[i]->Enable(i < count);
        if (i >= count)
            choosers_[i]->SetValue("");
    }
    UpdateSelection();
}

void MyPanelTol::OnChooser(wxCommandEvent&)
{
    UpdateSelection();
}

void MyPanelTol::UpdateSelection()
{
    const int count = GetFeatureCount();
    bool complete = true;
    for (int i = 0; i < count; ++i)
        complete = complete && !choosers_[i]->GetValue().empty();
    if (complete) {
        FeatureMask mask = 0;
        for (int i = 0; i < count; ++i)
            mask |= FeatureMaskForName(choosers_[i]->GetValue().utf8_string());
        featureMask_ = mask;
    }
    // Objects without a single probe function have no description to
    // compare: a run needs at least one.
    runButton_->Enable(complete && count > 0);
    GetSubimageSize();
    GetEpsilon();
}

// ---------------------------------------------------------------------------
// MyPanelFL

MyPanelFL::MyPanelFL(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    const SearchParameters defaults;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    const auto addRow = [&](const char* label, wxWindow* control) {
        sizer->Add(Row(this, label, control), 0, wxLEFT | wxRIGHT | wxTOP, 4);
    };
    const auto addText = [&](const char* label, const char* text, int width, const char* widest) {
        wxTextCtrl* control = CentredText(this, fitter_, wxID_ANY, text, width, widest);
        addRow(label, control);
        return control;
    };
    const auto addChoice = [&](const char* label, int id, const char* shown, const wxArrayString& choices) {
        auto* control = new wxComboBox(this, id, shown, wxDefaultPosition, wxDefaultSize, choices, wxCB_READONLY);
        addRow(label, control);
        return control;
    };

    autoTuneBox_ = addChoice("Auto. Parm. Select: ", ID_FL_AUTO_TUNE, "No",
                             Choices(kAutoTuneNames));
    algorithmBox_ = addChoice("Algorithms: ", wxID_ANY, SearchAlgorithmName(defaults.algorithm), AlgorithmChoices());
    checksText_ = addText("Checks: ", "32", 33, kWidestInteger);
    cbIndexText_ = addText("cb index: ", "0.4", 45, kWidestDecimal);
    treesText_ = addText("Trees: ", "8", 45, kWidestInteger);
    branchingText_ = addText("Branching: ", "32", 45, kWidestInteger);
    iterationsText_ = addText("Iterations: ", "5", 45, kWidestInteger);
    centresBox_ = addChoice("Centers Init.: ", wxID_ANY, kCentresInitNames[defaults.centresInit],
                            Choices(kCentresInitNames));
    precisionText_ = addText("Target Precision: ", "0.8", 45, kWidestDecimal);
    buildWeightText_ = addText("Build Weight: ", "0.0", 45, kWidestDecimal);
    memoryWeightText_ = addText("Memory Weight: ", "0.0", 45, kWidestDecimal);
    threadsText_ = addText("Num. of Threads: ", "4", 45, kWidestInteger);
    SetSizer(sizer);

    Bind(wxEVT_COMBOBOX, &MyPanelFL::OnAutoTune, this, ID_FL_AUTO_TUNE);
}

void MyPanelFL::FitControls()
{
    fitter_.Refit();
    Layout();
}

std::vector<wxWindow*> MyPanelFL::TunedFields() const
{
    return {algorithmBox_,   checksText_,   cbIndexText_,     treesText_,       branchingText_,
            iterationsText_, centresBox_,   precisionText_,   buildWeightText_, memoryWeightText_};
}

void MyPanelFL::OnAutoTune(wxCommandEvent&)
{
    autoTune_ = autoTuneBox_->GetValue() == "Yes";
    for (wxWindow* field : TunedFields())
        field->Enable(!autoTune_);
}

void MyPanelFL::GetSearchParameters(SearchParameters& parameters)
{
    parameters = SearchParameters();
    parameters.checks = ReadInt(checksText_, "Could not convert Checks value to long.");
    parameters.cbIndex =
        static_cast<float>(ReadDouble(cbIndexText_, "Could not convert cb index value to double."));
    parameters.trees = ReadInt(treesText_, "Could not convert Trees value to long.");
    parameters.branching = ReadInt(branchingText_, "Could not convert Branching value to long.");
    parameters.iterations = ReadInt(iterationsText_, "Could not convert Iterations value to long.");
    parameters.targetPrecision =
        static_cast<float>(ReadDouble(precisionText_, "Could not convert Target Precision value to double."));
    parameters.buildWeight =
        static_cast<float>(ReadDouble(buildWeightText_, "Could not convert Build Weight value to double."));
    parameters.memoryWeight =
        static_cast<float>(ReadDouble(memoryWeightText_, "Could not convert Memory Weight value to double."));
    parameters.algorithm = IndexOf(algorithmBox_->GetValue(), AlgorithmChoices(), parameters.algorithm);
    parameters.centresInit = IndexOf(centresBox_->GetValue(), Choices(kCentresInitNames), parameters.centresInit);
}

int MyPanelFL::GetThreadCount()
{
    return ReadInt(threadsText_, "Could not convert Number of Threads value to long.");
}

// ---------------------------------------------------------------------------
// FeatDialog

FeatDialog::FeatDialog(wxWindow* parent, const FeatDialogSetup& setup)
    : wxDialog(parent, wxID_ANY, setup.title, wxDefaultPosition, wxSize(kDialogWidth, kDialogHeight), kDialogStyle,
               setup.name)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    notebook_ = new wxNotebook(this, wxID_ANY);
    sizer->Add(notebook_, 0, wxEXPAND | wxLEFT | wxTOP | wxBOTTOM, 10);
    sizer->SetMinSize(kDialogWidth, kDialogHeight);

    runButton_ = new wxButton(this, ID_FEAT_RUN, "Run");
    page_ = new MyPanelTol(notebook_, runButton_, setup);
    notebook_->AddPage(page_, setup.pageTitle);
    if (setup.searchPage) {
        searchPage_ = new MyPanelFL(notebook_);
        notebook_->AddPage(searchPage_, "FLANN Parameters");
    }
    SetSizer(sizer);
    SetSize(kDialogWidth + 35, kDialogHeight + 125);
    runButton_->Disable();
    LayOut();
    LayOutAgainWhenShown(*this, [this] {
        page_->FitControls();
        if (searchPage_)
            searchPage_->FitControls();
        LayOut();
    });

    Bind(wxEVT_BUTTON, &FeatDialog::OnRun, this, ID_FEAT_RUN);
    // Escape and the close box leave the dialog without a run request,
    // keeping every entry for the next showing.
    CloseOnEscape(*this);
}

void FeatDialog::LayOut()
{
    Layout();
    // "Run" sits outside the sizer, under the notebook. The sizes above fit
    // controls of 21 pixels; where the native ones are larger, the dialog
    // grows to show the whole notebook, and "Run" moves below it, centred.
    const wxSize client = GetClientSize();
    const wxSize runSize = runButton_->GetSize();
    const wxSize book = notebook_->GetBestSize();
    const int runY = std::max(kDialogHeight + 58, 10 + book.y + 10);
    const wxSize needed(std::max(client.x, 10 + book.x + 10), std::max(client.y, runY + runSize.y + 10));
    if (needed != client) {
        SetClientSize(needed);
        Layout();
    }
    const int width = kDialogWidth + 35;
    runButton_->Move(needed.x > width ? needed.x / 2 - runSize.x / 2 : width / 2 - 40, runY);
}

double FeatDialog::GetEpsilon()
{
    return page_->GetEpsilon();
}

int FeatDialog::GetDilationAmount()
{
    return page_->GetDilationAmount();
}

int FeatDialog::GetDilationIterations()
{
    return page_->GetDilationIterations();
}

void FeatDialog::GetSearchParameters(SearchParameters& parameters)
{
    if (searchPage_)
        searchPage_->GetSearchParameters(parameters);
    else
        parameters = SearchParameters();
}

int FeatDialog::GetThreadCount()
{
    return searchPage_ ? searchPage_->GetThreadCount() : NearSetParameters().threadCount;
}

NearSetParameters FeatDialog::GetNearSetParameters()
{
    NearSetParameters p;
    p.subimageSize = GetSubimageSize();
    p.featureMask = GetFeatureMask();
    p.featureCount = GetFeatureCount();
    p.epsilon = GetEpsilon();
    p.strongNearness = IsStrongNearness();
    p.dilationAmount = GetDilationAmount();
    p.dilationIterations = GetDilationIterations();
    p.autoTune = GetAutoTune();
    p.threadCount = GetThreadCount();
    return p;
}

void FeatDialog::OnRun(wxCommandEvent&)
{
    runRequested_ = true;
    EndDialogWith(*this, kFeatDialogRunCode);
}
