/*
 * Collects the parameters of a run on one or two notebook pages and keeps the entries for the next
 * showing. The constructor builds the pages and restores the stored texts; "Run" validates each
 * page, stores its entries and ends the dialog with the run code. The getters parse the fields'
 * current texts at each call, so they belong after an accepted "Run". The first page also switches
 * the dialog's "Run" button as probe functions are chosen, which is why that button is created
 * before the page. Controls a setup leaves out stay null, and the methods that use them test for
 * that.
 */
#include "windows/feat_dialog.h"

#include <algorithm>
#include <cmath>
#include <optional>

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
#include "widgets/settings.h"
#include "core/probes/describe_parameters.h"
#include "core/util/number_parsing.h"
#include "windows/end_dialog.h"
#include "windows/number_fields.h"

using namespace rarure;

namespace {

// The least size given to the sizer; the window itself is made larger to leave room for the
// buttons under the notebook.
constexpr int kDialogWidth = 450;
constexpr int kDialogHeight = 390;
// The least size of a chooser; wider where the longest probe-function name
// needs more.
constexpr int kChooserWidth = 140;
constexpr int kChooserHeight = 26;
// What the number fields must show whole, at least.
const char kWidestInteger[] = "0000";
const char kWidestDecimal[] = "0.0000";

// The position of a name is its code: `centresInit` indexes this array and GetSearchParameters
// turns the shown name back into its position. Reordering the names changes what a choice means.
const char* const kCentresInitNames[] = {"Random", "Gonzales", "k-means++"};
// ApplyAutoTune compares the box with "Yes", and the constructor and ApplyDefaults select "No", so
// these texts have to change together.
const char* const kAutoTuneNames[] = {"Yes", "No"};

// The most search threads a run starts, as for the command line.
constexpr int kMostThreads = 1024;

// The search page's fields with their initial texts, in page order.
struct SearchField {
    // Appended to the dialog's settings key to store the text; after a rename, entries stored
    // under the old key are no longer found.
    const char* key;
    const char* initial;
};
// Paired by index with NumberFields(), so both must keep the same nine fields in the same order.
// The MyPanelFL constructor repeats the initial texts; change them in both places.
const SearchField kSearchFields[] = {
    {"Checks", "32"},          {"CbIndex", "0.4"},     {"Trees", "8"},          {"Branching", "32"},
    {"Iterations", "5"},       {"TargetPrecision", "0.8"}, {"BuildWeight", "0.0"}, {"MemoryWeight", "0.0"},
    {"Threads", "4"},
};

// Sets `box` to `text` when it is one of its entries.
void ChooseIfListed(wxComboBox* box, const wxString& text)
{
    // A read-only box cannot take a text outside its list, so a stored name that is no longer
    // offered leaves the box as it was.
    if (box->FindString(text, true) != wxNOT_FOUND)
        box->SetValue(text);
}

// `text` from the store when there is one.
void RestoreText(wxTextCtrl* field, const wxString& key)
{
    // A null field is accepted, so optional fields can be passed without a test. ChangeValue,
    // unlike SetValue, sends no text event.
    if (field && IsRemembered(key))
        field->ChangeValue(RememberedText(key));
}

// The typed integer, or its partial value after the conversion message.
int ReadInt(wxTextCtrl* text, const char* failure)
{
    return ParseIntField(text->GetValue(), failure, text).value;
}

// The same for a decimal number. A text that does not convert does not stop the caller, which goes
// on with the partial value; refusing bad input is the work of the Validate methods.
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
    // GetSearchParameters takes the position in this list as the code, which holds as long as the
    // codes start at 0 and have no gaps.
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
    // The label and the control must have the same parent. The row belongs to nobody until the
    // caller adds it to a sizer.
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
    // The field is fitted through its page's fitter, so the page's FitControls can adjust it again
    // once the dialog is shown.
    auto* field = new wxTextCtrl(parent, id, text, wxDefaultPosition, wxSize(width, 21), wxTE_CENTRE);
    fitter.FitText(field, wxSize(width, 21), widest);
    return field;
}

} // namespace

// The chosen texts go back through FeatureMaskForName, so the choosers offer the names of the
// core's own table.
wxArrayString FeatureNameChoices()
{
    return Choices(FeatureNames);
}

// The final slash lets callers append a field's key directly: group "A" and "Epsilon" give
// "/Parameters/A/Epsilon".
wxString ParameterSettingsKey(const char* group)
{
    return wxString::Format("/Parameters/%s/", group);
}

// ---------------------------------------------------------------------------
// MyPanelTol

MyPanelTol::MyPanelTol(wxWindow* parent, wxButton* runButton, const FeatDialogSetup& setup)
    : wxPanel(parent, wxID_ANY), runButton_(runButton), setup_(setup), epsilonShown_(setup.epsilon),
      nearnessShown_(setup.nearnessAndDilation)
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);

    sizeText_ = CentredText(this, fitter_, ID_FEAT_SUBIMAGE_SIZE, setup.subimageSize, 33, kWidestInteger);
    // A field that cannot be edited still takes part in restoring, validating and reading, since
    // those work on its text.
    sizeText_->Enable(setup.sizeEditable);
    sizer->Add(Row(this, "Subimage size: ", sizeText_), 0, wxALL, 5);
    // Gives the member a value before GetSubimageSize is first called, without showing a message
    // for a bad text.
    subimageSize_ = ParseInt(setup.subimageSize).value;

    // These controls stay out of the sizer. The positions given here are provisional;
    // PlaceNearnessBox sets the final ones.
    if (nearnessShown_) {
        nearnessBox_ = new wxStaticBox(this, wxID_ANY, "Nearness Type", wxPoint(160, 5), wxSize(120, 35));
        // wxRB_GROUP starts a group that "Weak" then joins, so that choosing one clears the other.
        strong_ = new wxRadioButton(this, wxID_ANY, "Strong", wxPoint(170, 20), wxDefaultSize, wxRB_GROUP);
        weak_ = new wxRadioButton(this, wxID_ANY, "Weak", wxPoint(230, 20));
        strong_->SetValue(true);
    }
    if (epsilonShown_) {
        epsilonText_ = CentredText(this, fitter_, ID_FEAT_EPSILON, "0.01", 45, kWidestDecimal);
        sizer->Add(Row(this, "Epsilon: ", epsilonText_), 0, wxALL, 5);
        // The dilation fields exist only when the setup asks for both epsilon and nearness. They
        // share epsilon's id, so a handler bound to that id would hear all three fields.
        if (nearnessShown_) {
            dilationAmountText_ = CentredText(this, fitter_, ID_FEAT_EPSILON, "1", 45, kWidestInteger);
            sizer->Add(Row(this, "Dilation Amount: ", dilationAmountText_), 0, wxALL, 5);
            dilationIterationsText_ = CentredText(this, fitter_, ID_FEAT_EPSILON, "10", 45, kWidestInteger);
            sizer->Add(Row(this, "Dilation Iter.: ", dilationIterationsText_), 0, wxALL, 5);
        }
    }

    // The upper limit is the number of choosers, so the spin value can bound loops over
    // `choosers_` without a further check.
    spin_ = new wxSpinCtrl(this, ID_FEAT_FEATURE_COUNT, "0", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 0,
                           kChooserCount, 0);
    sizer->Add(Row(this, "Number of features (probe functions): ", spin_), 0, wxALL, 5);

    const wxArrayString names = FeatureNameChoices();
    auto* grid = new wxGridSizer(3, 2, 2);
    // A reference to the array's element, so that the assignment fills `choosers_` itself.
    for (wxComboBox*& chooser : choosers_) {
        chooser = new wxComboBox(this, wxID_ANY, "", wxDefaultPosition, wxSize(kChooserWidth, kChooserHeight), names,
                                 wxCB_READONLY);
        fitter_.Fit(chooser, wxSize(kChooserWidth, kChooserHeight));
        // Disabled until the feature count covers it; EnableChoosers turns it on.
        chooser->Disable();
        grid->Add(chooser, 0, wxEXPAND);
    }
    sizer->Add(grid, 0, wxALL, 5);
    SetSizer(sizer);
    // Needs the sizer set just before, because it reads where the layout put the subimage size
    // field.
    PlaceNearnessBox();

    Bind(wxEVT_SPINCTRL, &MyPanelTol::OnSpin, this, ID_FEAT_FEATURE_COUNT);
    // Bound without an id: combo box events travel up to the panel, so this one handler serves
    // every chooser.
    Bind(wxEVT_COMBOBOX, &MyPanelTol::OnChooser, this);
}

// The order matters: new control sizes first, then the layout, then the nearness box, which
// depends on both. Layout is called here as well because PlaceNearnessBox returns early on a page
// without that box.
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
    // The box keeps its place at 160 while the size field ends early enough: a right edge of 140
    // gives max(160, 152) = 160, one of 200 gives 212.
    const int boxX = std::max(160, sizeText_->GetRect().GetRight() + 12);
    strong_->SetPosition(wxPoint(boxX + 10, 20));
    // The second button starts 70 pixels into the box, or 8 past the end of the first when its
    // label is wide.
    weak_->SetPosition(wxPoint(std::max(boxX + 70, strong_->GetRect().GetRight() + 8), 20));
    const wxRect weak = weak_->GetRect();
    // The box grows with the "Weak" button: with the box at 160 and the button ending at 285, the
    // width is 285 + 10 - 160 = 135. The 5 subtracted from the height is the box's own top.
    nearnessBox_->SetSize(boxX, 5, std::max(120, weak.GetRight() + 10 - boxX), std::max(35, weak.GetBottom() + 4 - 5));
}

// Parses the text at each call, so a text that does not convert shows its message each time and
// yields its partial value. After Validate has passed, the whole text converts.
int MyPanelTol::GetSubimageSize()
{
    subimageSize_ = ReadInt(sizeText_, "Could not convert subimage size to integer.");
    return subimageSize_;
}

// On a page without the field, the member is returned as it stands and no message can appear. The
// two dilation getters work the same way.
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

// Without the buttons, nearness counts as strong.
bool MyPanelTol::IsStrongNearness() const
{
    return !strong_ || strong_->GetValue();
}

// Choosers beyond `count` are emptied as well as disabled, so going from 3 to 2 and back to 3
// leaves the third one blank, and "Run" waits for a new choice there.
void MyPanelTol::EnableChoosers(int count)
{
    for (int i = 0; i < kChooserCount; ++i) {
        choosers_[i]->Enable(i < count);
        if (i >= count)
            choosers_[i]->SetValue("");
    }
}

void MyPanelTol::OnSpin(wxSpinEvent&)
{
    // Must come before UpdateSelection, which reads the choosers this call may empty.
    EnableChoosers(GetFeatureCount());
    UpdateSelection();
}

void MyPanelTol::OnChooser(wxCommandEvent&)
{
    UpdateSelection();
}

// Derives the feature mask and the state of "Run" from the choosers in use. While one of them is
// blank, the mask of the last complete selection is kept and "Run" is disabled.
void MyPanelTol::UpdateSelection()
{
    const int count = GetFeatureCount();
    bool complete = true;
    for (int i = 0; i < count; ++i)
        complete = complete && !choosers_[i]->GetValue().empty();
    if (complete) {
        // The masks are combined with or, so a function chosen twice adds nothing to the mask,
        // although GetFeatureCount still counts both choosers.
        FeatureMask mask = 0;
        for (int i = 0; i < count; ++i)
            mask |= FeatureMaskForName(choosers_[i]->GetValue().utf8_string());
        featureMask_ = mask;
    }
    // Objects without a single probe function have no description to
    // compare: a run needs at least one. The typed numbers are checked when
    // "Run" is pressed.
    runButton_->Enable(complete && count > 0);
}

// Changes what the page shows but not what is stored; the stored entries are replaced at the next
// accepted "Run". Afterwards "Run" is disabled, since no probe function is chosen.
void MyPanelTol::ApplyDefaults()
{
    sizeText_->ChangeValue(setup_.subimageSize);
    if (epsilonText_)
        epsilonText_->ChangeValue("0.01");
    if (strong_)
        strong_->SetValue(true);
    if (dilationAmountText_)
        dilationAmountText_->ChangeValue("1");
    if (dilationIterationsText_)
        dilationIterationsText_->ChangeValue("10");
    // Setting the spin control from code sends no event, so the choosers and the selection have to
    // be updated by hand here.
    spin_->SetValue(0);
    EnableChoosers(0);
    for (wxTextCtrl* field : {sizeText_, epsilonText_, dilationAmountText_, dilationIterationsText_}) {
        // The null colour gives the field back its theme background, which removes the mark of a
        // refused entry.
        if (field)
            field->SetBackgroundColour(wxNullColour);
    }
    featureMask_ = 0;
    UpdateSelection();
}

// Fills the page from the store; a key without a stored entry leaves its control as built. `key`
// has to end with a slash, as ParameterSettingsKey returns it.
void MyPanelTol::Restore(const wxString& key)
{
    RestoreText(sizeText_, key + "SubimageSize");
    RestoreText(epsilonText_, key + "Epsilon");
    RestoreText(dilationAmountText_, key + "DilationAmount");
    RestoreText(dilationIterationsText_, key + "DilationIterations");
    if (strong_ && IsRemembered(key + "Strong"))
        (RememberedFlag(key + "Strong", true) ? strong_ : weak_)->SetValue(true);
    // With no stored count the choosers stay blank and UpdateSelection is not called. The dialog's
    // constructor still disables "Run", because the count is 0.
    if (!IsRemembered(key + "FeatureCount"))
        return;
    // The store may hold a number outside the choosers; without the limit, the loop below would
    // index past the array.
    const int count = std::clamp(static_cast<int>(RememberedNumber(key + "FeatureCount", 0)), 0, kChooserCount);
    spin_->SetValue(count);
    EnableChoosers(count);
    // The stored keys count from 1, the array from 0. A name no longer offered leaves its chooser
    // blank, and UpdateSelection then disables "Run".
    for (int i = 0; i < count; ++i)
        ChooseIfListed(choosers_[i], RememberedText(key + wxString::Format("Feature%d", i + 1)));
    UpdateSelection();
}

// Stores the texts as typed, not the parsed numbers, so the next showing repeats them exactly.
void MyPanelTol::Remember(const wxString& key) const
{
    RememberText(key + "SubimageSize", sizeText_->GetValue());
    if (epsilonText_)
        RememberText(key + "Epsilon", epsilonText_->GetValue());
    if (dilationAmountText_)
        RememberText(key + "DilationAmount", dilationAmountText_->GetValue());
    if (dilationIterationsText_)
        RememberText(key + "DilationIterations", dilationIterationsText_->GetValue());
    if (strong_)
        RememberFlag(key + "Strong", strong_->GetValue());
    const int count = GetFeatureCount();
    RememberNumber(key + "FeatureCount", count);
    // Names stored earlier for higher positions are not removed, but Restore reads no further than
    // the stored count.
    for (int i = 0; i < count; ++i)
        RememberText(key + wxString::Format("Feature%d", i + 1), choosers_[i]->GetValue());
}

// Checks the fields in page order and stops at the first one refused, so the user sees one message
// at a time. `reveal` must bring this page to the front; it is called on a refusal, before the
// message appears.
bool MyPanelTol::Validate(const std::function<void()>& reveal)
{
    wxWindow* top = wxGetTopLevelParent(this);
    // Reports the field, after showing the page it is on.
    const auto readInt = [&](wxTextCtrl* field, const char* failure) -> std::optional<int> {
        // Parsed without a message first, because the page has to be shown before the field is
        // reported. ReadWholeInt then parses again to give the message and mark the field.
        const ParsedInt parsed = ParseInt(field->GetValue().utf8_string());
        if (parsed.complete)
            return parsed.value;
        reveal();
        return ReadWholeInt(field, failure, top);
    };
    const auto refuse = [&](wxTextCtrl* field, const wxString& message) {
        reveal();
        return RefuseField(field, message, top);
    };

    const std::optional<int> size = readInt(sizeText_, "Could not convert subimage size to integer.");
    if (!size)
        return false;
    // The size is a whole number by now; this checks the value itself and shows the reason the
    // check returns.
    if (const Status status = CheckSubimageSize(*size); !status) {
        refuse(sizeText_, wxString::FromUTF8(status.Reason() + "."));
        return false;
    }
    if (epsilonText_) {
        const ParsedDouble epsilon = ParseDouble(epsilonText_->GetValue().utf8_string());
        if (!epsilon.complete) {
            reveal();
            ReadWholeDouble(epsilonText_, "Could not convert epsilon to double.", top);
            return false;
        }
        // NaN is not below 0, so the sign test alone would let it through; the finite test catches
        // it along with infinity. Zero is accepted.
        if (!std::isfinite(epsilon.value) || epsilon.value < 0) {
            refuse(epsilonText_, "Epsilon must be a number of at least 0.");
            return false;
        }
    }
    if (dilationAmountText_) {
        const std::optional<int> amount = readInt(dilationAmountText_, "Could not convert dilation amount to integer.");
        if (!amount)
            return false;
        // Zero is accepted here and for the iterations below; the tests refuse negative numbers.
        if (*amount < 0) {
            refuse(dilationAmountText_, "The dilation amount must be at least 0.");
            return false;
        }
    }
    if (dilationIterationsText_) {
        const std::optional<int> iterations =
            readInt(dilationIterationsText_, "Could not convert dilation iterations to integer.");
        if (!iterations)
            return false;
        if (*iterations < 0) {
            refuse(dilationIterationsText_, "The number of dilation iterations must be at least 0.");
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------
// MyPanelFL

MyPanelFL::MyPanelFL(wxWindow* parent) : wxPanel(parent, wxID_ANY)
{
    // The algorithm and the centres shown first come from the default parameters, whereas the
    // number fields start from literal texts.
    const SearchParameters defaults;
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    // Rows appear in the order of the calls below, and the Tab key follows the same order because
    // it is the order of creation.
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

    // The one box with an id of its own, so that the handler bound below hears it and not the
    // other two choices.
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

// The fields switched off while parameters are chosen automatically. The tuning box has to stay
// usable to switch back, and the thread count stays editable too.
std::vector<wxWindow*> MyPanelFL::TunedFields() const
{
    return {algorithmBox_,   checksText_,   cbIndexText_,     treesText_,       branchingText_,
            iterationsText_, centresBox_,   precisionText_,   buildWeightText_, memoryWeightText_};
}

// The order must match kSearchFields, which supplies the keys and initial texts by index. The
// thread count comes last.
std::vector<wxTextCtrl*> MyPanelFL::NumberFields() const
{
    return {checksText_,     cbIndexText_,      treesText_,         branchingText_, iterationsText_,
            precisionText_, buildWeightText_, memoryWeightText_, threadsText_};
}

void MyPanelFL::OnAutoTune(wxCommandEvent&)
{
    ApplyAutoTune();
}

// Brings `autoTune_` and the fields in line with the box. Setting the box from code raises no
// selection event, so ApplyDefaults and Restore call this themselves. Disabled fields keep their
// texts.
void MyPanelFL::ApplyAutoTune()
{
    autoTune_ = autoTuneBox_->GetValue() == "Yes";
    for (wxWindow* field : TunedFields())
        field->Enable(!autoTune_);
}

// The choices return to the default parameters' values and the number fields to the texts in
// kSearchFields; as on the first page, the store is left alone.
void MyPanelFL::ApplyDefaults()
{
    const SearchParameters defaults;
    autoTuneBox_->SetValue("No");
    algorithmBox_->SetValue(SearchAlgorithmName(defaults.algorithm));
    centresBox_->SetValue(kCentresInitNames[defaults.centresInit]);
    const std::vector<wxTextCtrl*> fields = NumberFields();
    for (size_t i = 0; i < fields.size(); ++i) {
        fields[i]->ChangeValue(kSearchFields[i].initial);
        fields[i]->SetBackgroundColour(wxNullColour);
    }
    ApplyAutoTune();
}

void MyPanelFL::Restore(const wxString& key)
{
    if (IsRemembered(key + "AutoTune"))
        ChooseIfListed(autoTuneBox_, RememberedText(key + "AutoTune"));
    if (IsRemembered(key + "Algorithm"))
        ChooseIfListed(algorithmBox_, RememberedText(key + "Algorithm"));
    if (IsRemembered(key + "CentresInit"))
        ChooseIfListed(centresBox_, RememberedText(key + "CentresInit"));
    const std::vector<wxTextCtrl*> fields = NumberFields();
    for (size_t i = 0; i < fields.size(); ++i)
        RestoreText(fields[i], key + kSearchFields[i].key);
    // Comes after the box has been restored, so that a stored "Yes" disables the tuned fields from
    // the first showing.
    ApplyAutoTune();
}

// Both pages store under the same key, so the names used here must differ from those of
// MyPanelTol.
void MyPanelFL::Remember(const wxString& key) const
{
    RememberText(key + "AutoTune", autoTuneBox_->GetValue());
    RememberText(key + "Algorithm", algorithmBox_->GetValue());
    RememberText(key + "CentresInit", centresBox_->GetValue());
    const std::vector<wxTextCtrl*> fields = NumberFields();
    for (size_t i = 0; i < fields.size(); ++i)
        RememberText(key + kSearchFields[i].key, fields[i]->GetValue());
}

// Fields disabled by automatic tuning are checked as well, because GetSearchParameters reads them
// either way. The first bad field ends the check.
bool MyPanelFL::Validate(const std::function<void()>& reveal)
{
    wxWindow* top = wxGetTopLevelParent(this);
    // Each field's own message, as the accessors show it.
    const struct {
        wxTextCtrl* field;
        // Selects the parser: a text such as "0.4" is complete as a decimal number but not as an
        // integer.
        bool integer;
        const char* failure;
    } checks[] = {
        {checksText_, true, "Could not convert Checks value to long."},
        {cbIndexText_, false, "Could not convert cb index value to double."},
        {treesText_, true, "Could not convert Trees value to long."},
        {branchingText_, true, "Could not convert Branching value to long."},
        {iterationsText_, true, "Could not convert Iterations value to long."},
        {precisionText_, false, "Could not convert Target Precision value to double."},
        {buildWeightText_, false, "Could not convert Build Weight value to double."},
        {memoryWeightText_, false, "Could not convert Memory Weight value to double."},
        {threadsText_, true, "Could not convert Number of Threads value to long."},
    };
    for (const auto& check : checks) {
        const std::string text = check.field->GetValue().utf8_string();
        const bool complete = check.integer ? ParseInt(text).complete : ParseDouble(text).complete;
        if (complete)
            continue;
        reveal();
        // The text is already known to be bad; this second reading is there for its message and
        // the mark, so its result is dropped.
        if (check.integer)
            ReadWholeInt(check.field, check.failure, top);
        else
            ReadWholeDouble(check.field, check.failure, top);
        return false;
    }
    // The loop above has established that this text converts completely, so the value needs only
    // its range checked: 0 and 1025 are refused, 1 and 1024 accepted.
    const int threads = ParseInt(threadsText_->GetValue().utf8_string()).value;
    if (threads < 1 || threads > kMostThreads) {
        reveal();
        RefuseField(threadsText_, wxString::Format("The number of threads must be from 1 to %d.", kMostThreads),
                    top);
        return false;
    }
    return true;
}

void MyPanelFL::GetSearchParameters(SearchParameters& parameters)
{
    // Starts from the defaults, so members this page does not set get their default values and not
    // what the caller passed in.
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
    // The position in the list is the code. The fallback is the default assigned above, used when
    // the box shows no listed name.
    parameters.algorithm = IndexOf(algorithmBox_->GetValue(), AlgorithmChoices(), parameters.algorithm);
    parameters.centresInit = IndexOf(centresBox_->GetValue(), Choices(kCentresInitNames), parameters.centresInit);
}

// Read apart from the search parameters because it goes into NearSetParameters.
int MyPanelFL::GetThreadCount()
{
    return ReadInt(threadsText_, "Could not convert Number of Threads value to long.");
}

// ---------------------------------------------------------------------------
// FeatDialog

FeatDialog::FeatDialog(wxWindow* parent, const FeatDialogSetup& setup)
    : wxDialog(parent, wxID_ANY, setup.title, wxDefaultPosition, wxSize(kDialogWidth, kDialogHeight), kDialogStyle,
               setup.name),
      settingsKey_(ParameterSettingsKey(setup.settingsGroup))
{
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    notebook_ = new wxNotebook(this, wxID_ANY);
    sizer->Add(notebook_, 0, wxEXPAND | wxLEFT | wxTOP | wxBOTTOM, 10);
    sizer->SetMinSize(kDialogWidth, kDialogHeight);

    // Both buttons belong to the dialog but not to its sizer; LayOut positions them. "Run" has to
    // exist before the first page, which keeps a pointer to it.
    runButton_ = new wxButton(this, ID_FEAT_RUN, "Run");
    resetButton_ = new wxButton(this, ID_FEAT_RESET, "Reset to defaults");
    page_ = new MyPanelTol(notebook_, runButton_, setup);
    notebook_->AddPage(page_, setup.pageTitle);
    if (setup.searchPage) {
        searchPage_ = new MyPanelFL(notebook_);
        notebook_->AddPage(searchPage_, "FLANN Parameters");
    }
    // Restoring comes after every control exists and before "Run" gets its first state below,
    // which depends on the restored choosers.
    page_->Restore(settingsKey_);
    if (searchPage_)
        searchPage_->Restore(settingsKey_);
    SetSizer(sizer);
    // Makes the window 485 x 515, leaving a strip below the notebook for the two buttons.
    SetSize(kDialogWidth + 35, kDialogHeight + 125);
    // Enabled where the probe functions remembered make a choice.
    runButton_->Enable(page_->GetFeatureCount() > 0 && page_->GetFeatureMask() != 0 && runButton_->IsEnabled());
    LayOut();
    // The pages fit their controls first, because LayOut asks the notebook for its best size,
    // which depends on them.
    LayOutAgainWhenShown(*this, [this] {
        page_->FitControls();
        if (searchPage_)
            searchPage_->FitControls();
        LayOut();
    });

    Bind(wxEVT_BUTTON, &FeatDialog::OnRun, this, ID_FEAT_RUN);
    Bind(wxEVT_BUTTON, &FeatDialog::OnReset, this, ID_FEAT_RESET);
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
    // Usually 390 + 58 = 448. A notebook that needs 470 pixels pushes the buttons down to 10 + 470
    // + 10 = 490.
    const int runY = std::max(kDialogHeight + 58, 10 + book.y + 10);
    const wxSize needed(std::max(client.x, 10 + book.x + 10), std::max(client.y, runY + runSize.y + 10));
    // The dialog can grow here but not shrink, and the sizer must run again to give the notebook
    // the new space.
    if (needed != client) {
        SetClientSize(needed);
        Layout();
    }
    const int width = kDialogWidth + 35;
    // At the usual width of 485, "Run" is placed as if it were 80 wide: 242 - 40 = 202. In a wider
    // dialog its real width counts: 600 wide with a button of 90 gives 300 - 45 = 255.
    runButton_->Move(needed.x > width ? needed.x / 2 - runSize.x / 2 : width / 2 - 40, runY);
    // Bottom left, away from "Run".
    resetButton_->Move(10, runY);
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

// Without a search page the caller still gets a full set of parameters, the defaults.
void FeatDialog::GetSearchParameters(SearchParameters& parameters)
{
    if (searchPage_)
        searchPage_->GetSearchParameters(parameters);
    else
        parameters = SearchParameters();
}

int FeatDialog::GetThreadCount()
{
    // Without a search page the count is the one a default NearSetParameters holds.
    return searchPage_ ? searchPage_->GetThreadCount() : NearSetParameters().threadCount;
}

// Gathers the values of both pages except the search parameters, which GetSearchParameters
// supplies. Call it after an accepted "Run": before that, a bad text would show its message here
// and leave a partial number in the result.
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
    // Nothing starts with a number that cannot be used: the dialog stays,
    // with the field named and marked.
    if (!page_->Validate([this] { notebook_->ChangeSelection(0); }))
        return;
    // The numbers 0 and 1 are the order in which the constructor added the pages. ChangeSelection
    // turns to a page without sending page events.
    if (searchPage_ && !searchPage_->Validate([this] { notebook_->ChangeSelection(1); }))
        return;
    // Stored once both pages have passed, so a refused entry does not reach the store, not even
    // from the page that was valid.
    page_->Remember(settingsKey_);
    if (searchPage_)
        searchPage_->Remember(settingsKey_);
    // Set before the modal loop ends, so that the caller finds it in place when ShowModal returns.
    runRequested_ = true;
    EndDialogWith(*this, kFeatDialogRunCode);
}

// Resets both pages, including the one not in view. The dialog stays open, and closing it without
// "Run" leaves the stored entries as they were.
void FeatDialog::OnReset(wxCommandEvent&)
{
    page_->ApplyDefaults();
    if (searchPage_)
        searchPage_->ApplyDefaults();
}
