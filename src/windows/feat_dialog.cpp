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

#include "app/ids.h"
#include "core/number_parsing.h"
#include "windows/end_dialog.h"
#include "windows/number_fields.h"

namespace {

constexpr int kDialogWidth = 450;
constexpr int kDialogHeight = 390;
// Small enough for the ten rows of three choosers to fit the page.
constexpr int kChooserWidth = 140;
constexpr int kChooserHeight = 26;
constexpr long kDialogStyle = wxCAPTION | wxSIMPLE_BORDER | wxSYSTEM_MENU;  // 0x22000800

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

wxTextCtrl* CentredText(wxWindow* parent, int id, const char* text, int width)
{
    return new wxTextCtrl(parent, id, text, wxDefaultPosition, wxSize(width, 21), wxTE_CENTRE);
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

    sizeText_ = CentredText(this, ID_FEAT_SUBIMAGE_SIZE, setup.subimageSize, 33);
    sizeText_->Enable(setup.sizeEditable);
    sizer->Add(Row(this, "Subimage size: ", sizeText_), 0, wxALL, 5);
    subimageSize_ = ParseInt(setup.subimageSize).value;

    if (nearnessShown_) {
        auto* box = new wxStaticBox(this, wxID_ANY, "Nearness Type", wxPoint(160, 5), wxSize(120, 35));
        strong_ = new wxRadioButton(this, wxID_ANY, "Strong", wxPoint(170, 20), wxDefaultSize, wxRB_GROUP);
        // "Weak" follows "Strong" at the distance the labels need, inside the box.
        const int weakX = std::max(230, strong_->GetRect().GetRight() + 8);
        weak_ = new wxRadioButton(this, wxID_ANY, "Weak", wxPoint(weakX, 20));
        const wxRect weak = weak_->GetRect();
        box->SetSize(std::max(120, weak.GetRight() + 10 - 160), std::max(35, weak.GetBottom() + 4 - 5));
        strong_->SetValue(true);
    }
    if (epsilonShown_) {
        epsilonText_ = CentredText(this, ID_FEAT_EPSILON, "0.01", 45);
        sizer->Add(Row(this, "Epsilon: ", epsilonText_), 0, wxALL, 5);
        if (nearnessShown_) {
            dilationAmountText_ = CentredText(this, ID_FEAT_EPSILON, "1", 45);
            sizer->Add(Row(this, "Dilation Amount: ", dilationAmountText_), 0, wxALL, 5);
            dilationIterationsText_ = CentredText(this, ID_FEAT_EPSILON, "10", 45);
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
        chooser->Disable();
        grid->Add(chooser, 0, wxEXPAND);
    }
    sizer->Add(grid, 0, wxALL, 5);
    SetSizer(sizer);

    Bind(wxEVT_SPINCTRL, &MyPanelTol::OnSpin, this, ID_FEAT_FEATURE_COUNT);
    Bind(wxEVT_COMBOBOX, &MyPanelTol::OnChooser, this);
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
    runButton_->Enable(complete);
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
    const auto addText = [&](const char* label, const char* text, int width) {
        wxTextCtrl* control = CentredText(this, wxID_ANY, text, width);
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
    checksText_ = addText("Checks: ", "32", 33);
    cbIndexText_ = addText("cb index: ", "0.4", 45);
    treesText_ = addText("Trees: ", "8", 45);
    branchingText_ = addText("Branching: ", "32", 45);
    iterationsText_ = addText("Iterations: ", "5", 45);
    centresBox_ = addChoice("Centers Init.: ", wxID_ANY, kCentresInitNames[defaults.centresInit],
                            Choices(kCentresInitNames));
    precisionText_ = addText("Target Precision: ", "0.8", 45);
    buildWeightText_ = addText("Build Weight: ", "0.0", 45);
    memoryWeightText_ = addText("Memory Weight: ", "0.0", 45);
    threadsText_ = addText("Num. of Threads: ", "4", 45);
    SetSizer(sizer);

    Bind(wxEVT_COMBOBOX, &MyPanelFL::OnAutoTune, this, ID_FL_AUTO_TUNE);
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
    Layout();
    // "Run" sits outside the sizer, under the notebook. The sizes above fit
    // fields 21 pixels high; where the native controls are taller, "Run"
    // moves below the notebook and the dialog grows to show it.
    const wxRect book = notebook_->GetRect();
    const int runY = std::max(kDialogHeight + 58, book.GetBottom() + 10);
    runButton_->Move((kDialogWidth + 35) / 2 - 40, runY);
    runButton_->Disable();
    const wxSize client = GetClientSize();
    const wxSize needed(std::max(client.x, book.x + notebook_->GetBestSize().x),
                        std::max(client.y, runY + runButton_->GetSize().y + 10));
    if (needed != client)
        SetClientSize(needed);

    Bind(wxEVT_BUTTON, &FeatDialog::OnRun, this, ID_FEAT_RUN);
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
