/*
 * Turns the choice of one probe function for a loaded image into two calculations, a map of its
 * values and the equivalence classes under it. LoadImage() enables the combo box, ChooseFeature()
 * turns its name into mask_, and a nonzero mask_ enables the two calculation buttons. Their
 * handlers read the size, hand a lambda to RunCalculation() and update the panes after it returns.
 * featureResults_ and resultsReady_ say which results stand for the present image and choice, and
 * decide on reuse, clicks and saving.
 */
#include "windows/mdi_dis_child.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "widgets/im_win.h"
#include "widgets/settings.h"
#include "core/probes/describe_parameters.h"
#include "core/util/log.h"
#include "windows/feat_dialog.h"
#include "windows/number_fields.h"

using namespace rarure;

namespace {

const char kSettingsGroup[] = "FeatureDisplay";
const char kFeatureKey[] = "/Parameters/FeatureDisplay/Feature";
const char kSizeKey[] = "/Parameters/FeatureDisplay/SubimageSize";

} // namespace

MdiDisChild::MdiDisChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                         long style)
    : AnalysisChild(parent, ID_WINDOW_FEATURE_DISPLAY, title, pos, size, style)
{
    wxPanel* panel = ControlPanel();
    wxBoxSizer* sizer = ControlSizer();
    // Made first, so the controls they frame are drawn over them.
    featureFrame_ = new wxStaticBox(panel, wxID_ANY, "Feature selection", wxPoint(10, 42), wxSize(130, 55));
    // These positions and sizes do not last: PlaceFrames() sets both frames from the laid-out
    // controls, below and again once the window is shown.
    sizeFrame_ = new wxStaticBox(panel, wxID_ANY, "", wxPoint(10, 105), wxSize(130, 49));

    load_ = AddPanelButton(ID_DIS_LOAD_IMAGE, "Load Image", true);
    sizer->AddSpacer(20);
    featureBox_ = new wxComboBox(panel, ID_DIS_FEATURE_CHOICE, "", wxDefaultPosition, wxSize(120, -1),
                                 FeatureNameChoices(), wxCB_READONLY);
    // 120 pixels, or what the longest probe-function name needs.
    fitter_.Fit(featureBox_, wxSize(120, -1));
    featureBox_->Disable();
    // The margins keep the frame around the box inside the panel.
    sizer->Add(featureBox_, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 5);
    sizer->AddSpacer(27);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    sizeLabel_ = new wxStaticText(panel, wxID_ANY, "Subimage size: ");
    row->Add(sizeLabel_, 0, wxALIGN_CENTER_VERTICAL);
    sizeText_ = new wxTextCtrl(panel, ID_DIS_SUBIMAGE_SIZE, RememberedText(kSizeKey, "5"), wxDefaultPosition,
                               wxSize(33, 21), wxTE_CENTRE);
    fitter_.FitText(sizeText_, wxSize(33, 21), "0000");
    sizeText_->Disable();
    row->Add(sizeText_, 0, wxALIGN_CENTER_VERTICAL);
    sizer->Add(row, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP | wxBOTTOM, 10);
    sizer->AddSpacer(12);
    displayFeature_ = AddPanelButton(ID_DIS_DISPLAY_FEATURE, "Display Feature", false);
    calcEqClass_ = new wxButton(panel, ID_DIS_CALC_EQ_CLASS, "Calc. Eq. Class");
    calcEqClass_->Disable();
    sizer->Add(calcEqClass_, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 10);

    const std::vector<ImWin*> panes = CreatePanes({ID_PANE_EQ_TOP, ID_PANE_EQ_BOTTOM_LEFT, ID_PANE_EQ_BOTTOM_RIGHT});
    imagePane_ = panes[0];
    valuePane_ = panes[1];
    classPane_ = panes[2];
    PlaceFrames();
    // GTK tells the controls' real needs once the window is shown.
    LayOutAgainWhenShown(*this, [this] {
        // The order counts: refitting changes the controls' sizes, the layout then moves them, and
        // PlaceFrames() reads the rectangles that result.
        fitter_.Refit();
        LayOut();
        PlaceFrames();
    });

    BindOutsideRuns(wxEVT_BUTTON, &MdiDisChild::OnLoadImage, ID_DIS_LOAD_IMAGE);
    BindOutsideRuns(wxEVT_COMBOBOX, &MdiDisChild::OnChooseFeature, ID_DIS_FEATURE_CHOICE);
    BindOutsideRuns(wxEVT_BUTTON, &MdiDisChild::OnDisplayFeature, ID_DIS_DISPLAY_FEATURE);
    BindOutsideRuns(wxEVT_BUTTON, &MdiDisChild::OnCalcEqClass, ID_DIS_CALC_EQ_CLASS);
    BindOutsideRuns(EVT_IMAGE_CLICK, &MdiDisChild::OnImageClick);
    AcceptDrops(imagePane_, [this](const wxString& path) { LoadImage(path); });
}

const char* MdiDisChild::SettingsGroup() const
{
    return kSettingsGroup;
}

void MdiDisChild::PlaceFrames()
{
    // The frames keep the margins they have around 21-pixel controls (21 and
    // 13 pixels above and below the box, 16 and 12 around the size row), so
    // they still frame their controls where the native ones are taller, and
    // widen when a row does not fit in their 130 pixels.
    const wxRect box = featureBox_->GetRect();
    // The left edge is five pixels before the box, held between 0 and 10. GetRight() is the last
    // pixel inside the box, so adding 6 leaves five pixels on the right too. A 120x21 box at (15,
    // 63) gives a 130x55 frame at (10, 42); one 160 wide at x 5 gives left 0 and width 164 + 6 - 0
    // = 170.
    const int boxLeft = std::max(0, std::min(10, box.x - 5));
    featureFrame_->SetSize(boxLeft, box.y - 21, std::max(130, box.GetRight() + 6 - boxLeft), box.height + 34);
    // The union covers the taller of label and field. The side margins are three pixels here: a
    // row at x 8 that is 140 wide ends at 147, so left is 5 and the width 147 + 4 - 5 = 146.
    const wxRect row = sizeLabel_->GetRect().Union(sizeText_->GetRect());
    const int left = std::max(0, std::min(10, row.x - 3));
    sizeFrame_->SetSize(left, row.y - 16, std::max(130, row.GetRight() + 4 - left), row.height + 28);
}

void MdiDisChild::ChooseNoFeature()
{
    // SetSelection() raises no wxEVT_COMBOBOX, so ChooseFeature() does not run and the mask and
    // buttons are set here.
    featureBox_->SetSelection(0);
    mask_ = 0;
    displayFeature_->Disable();
    calcEqClass_->Disable();
}

void MdiDisChild::OnLoadImage(wxCommandEvent&)
{
    const std::optional<wxString> path = AskImageFile("Choose an image file");
    if (!path) {
        featureResults_ = false;
        resultsReady_ = false;
        imageLoaded_ = false;
        return;
    }
    LoadImage(*path);
}

void MdiDisChild::LoadImage(const wxString& path)
{
    // A file that does not load changes nothing but the log: the image, the
    // maps, the chosen probe function and "Save result" stay as they were.
    if (!LoadImageInto(imagePane_, path, "Image \"%s\" loaded in Feature Display Frame.\n"))
        return;
    // The old results no longer belong to the image shown. engine_ still holds the old classes; a
    // false resultsReady_ keeps OnImageClick() from looking them up.
    featureResults_ = false;
    resultsReady_ = false;
    valuePane_->ClearImage();
    classPane_->ClearImage();
    // Back to no choice first, so a remembered name that is missing or not in the list leaves the
    // empty entry with both buttons off.
    ChooseNoFeature();
    imageLoaded_ = true;
    featureBox_->Enable();
    sizeText_->Enable();
    // The probe function the window kind showed last, ready to run again.
    const wxString remembered = RememberedText(kFeatureKey);
    if (!remembered.empty() && featureBox_->FindString(remembered, true) != wxNOT_FOUND) {
        featureBox_->SetValue(remembered);
        // SetValue() sends no wxEVT_COMBOBOX either, so the mask is taken by a direct call.
        ChooseFeature();
    }
}

void MdiDisChild::OnChooseFeature(wxCommandEvent&)
{
    ChooseFeature();
}

void MdiDisChild::ChooseFeature()
{
    const wxString name = featureBox_->GetValue();
    mask_ = FeatureMaskForName(name.utf8_string());
    displayFeature_->Enable(mask_ != 0);
    calcEqClass_->Enable(mask_ != 0);
    // Done even when the same name is chosen again. The panes keep their old pictures, but clicks
    // on them now bring a log message and the next class run computes a fresh map.
    featureResults_ = false;
    resultsReady_ = false;
}

std::optional<int> MdiDisChild::ReadSubimageSize()
{
    const std::optional<int> size = ReadWholeInt(sizeText_, "Could not convert subimage size to integer.", this);
    if (!size)
        return std::nullopt;
    // A refusal returns before anything is remembered, so typing 0 leaves the last accepted size
    // stored.
    if (const Status status = CheckSubimageSize(*size); !status)
        return RefuseField(sizeText_, wxString::FromUTF8(status.Reason() + "."), this);
    // What this window kind runs with next time.
    RememberText(kSizeKey, sizeText_->GetValue());
    // Both callers turn mask 0 away first, so the name stored is that of a chosen probe function,
    // which LoadImage() selects again after a later load.
    RememberText(kFeatureKey, featureBox_->GetValue());
    return size;
}

void MdiDisChild::ShowFeatureValues(FeatureValueImage values)
{
    featureValues_ = std::move(values);
    valuePane_->ShowImage(featureValues_.image);
    valuePane_->SetClickable(true);
}

void MdiDisChild::OnDisplayFeature(wxCommandEvent&)
{
    if (!imagePane_->HasImage() || mask_ == 0)
        return;
    const std::optional<int> size = ReadSubimageSize();
    if (!size)
        return;
    AskEdgeParameters(mask_, imagePane_->ImageHeight(), imagePane_->ImageWidth());
    LogRunStart(wxString::Format("Calculating values using subimage size %d for feature: ", *size), mask_);

    // The worker reads the pane's image, which stays as it is until the run
    // has ended.
    const Image& image = imagePane_->HeldImage();
    const FeatureMask mask = mask_;
    const EdgeParameters edges = Edges();
    // The worker fills this local and not featureValues_, so a run that does not complete leaves
    // the shown map and its values as they were. It is captured by reference, so it must outlive
    // the worker: RunCalculation() has to return after the worker has finished.
    FeatureValueImage values;
    const RunOutcome outcome = RunCalculation(
        {"Feature Value Calculation Progress", "Calculating Feature Values ...",
         [&values, &image, mask, size = *size, edges, cancel = &CancelFlag()] {
             values = ComputeFeatureValueImage(image, mask, size, edges, true, cancel);
             LogRefusal(values.refusal);
         },
         CancelVariant::kStopMessage, {}});
    if (outcome != RunOutcome::kCompleted)
        return;
    ShowFeatureValues(std::move(values));
    EnableSaveCommand(true);
    LogPrintf("Done.\n");
    // From now on OnCalcEqClass() reuses this map and SaveWindowResults() includes it.
    featureResults_ = true;
    Refresh();
}

void MdiDisChild::OnCalcEqClass(wxCommandEvent&)
{
    if (!imagePane_->HasImage() || mask_ == 0)
        return;
    const std::optional<int> size = ReadSubimageSize();
    if (!size)
        return;
    // A map already shown was made with the edge parameters asked for then.
    const bool reuseMap = featureResults_;
    if (!reuseMap)
        AskEdgeParameters(mask_, imagePane_->ImageHeight(), imagePane_->ImageWidth());
    LogRunStart(wxString::Format("Starting equivalence class calculations with subimage size %d, and features:\n",
                                 *size),
                mask_);

    const Image& image = imagePane_->HeldImage();
    const FeatureMask mask = mask_;
    const EdgeParameters edges = Edges();
    FeatureValueImage values;
    // One run covers two stages, the map if it is needed and then the classes. A cancel has to
    // reach both: the map stage watches CancelFlag(), while the last lambda passes the request on
    // to the engine.
    const RunOutcome outcome = RunCalculation(
        {"Equivalence Class Calculation Progress", "Calculating Equivalence Classes ...",
         [this, &values, reuseMap, &image, mask, size = *size, edges] {
             if (!reuseMap) {
                 values = ComputeFeatureValueImage(image, mask, size, edges, false, &CancelFlag());
                 // A map that was stopped or refused ends the run here, before the engine is given
                 // anything.
                 if (!values.completed) {
                     LogRefusal(values.refusal);
                     return;
                 }
             }
             DescribeParameters describe;
             describe.subimageSize = size;
             describe.features = mask;
             describe.featureCount = 1;
             describe.edges = edges;
             engine_.SetParameters(describe);
             engine_.SetImage(image);
             // Setting the image cleared the engine's own cancel request, so
             // one that came before is honoured here; one that comes after
             // stays set for Run.
             if (!CancelFlag() && engine_.Run() == EqClassEngine::kRefused)
                 LogRefusal(engine_.Refusal());
         },
         CancelVariant::kStopMessage, [this] { engine_.Cancel(); }});
    // A cancel leaves neither map to save.
    if (outcome == RunOutcome::kCancelled)
        featureResults_ = false;
    FinishRun(outcome, [&] {
        // With a reused map, values was never filled, and showing it would replace the map on
        // display with an empty one.
        if (!reuseMap)
            ShowFeatureValues(std::move(values));
        imagePane_->SetClickable(true);
        classPane_->ShowImage(engine_.GreyImage());
        classPane_->SetClickable(true);
        featureResults_ = true;
        LogClassSummary("equivalence", engine_.Classes());
    });
}

void MdiDisChild::OnImageClick(ImageClickEvent& event)
{
    // Only the press counts; the release of the same click would otherwise repeat the lookup or
    // the message.
    if (!event.IsButtonDown())
        return;
    // This can happen with a map on display: ShowFeatureValues() makes the value pane clickable
    // before there are any classes.
    if (!resultsReady_) {
        LogPrintf("Image must be processed before subimages can be coloured\n");
        return;
    }
    ShowClassAt(classPane_, event.GetX(), event.GetY(),
                [this](int x, int y) { return engine_.HighlightClassAt(x, y); });
}

void MdiDisChild::SaveWindowResults()
{
    std::vector<SavedPane> panes;
    // The flags are tested one by one because either result can stand alone: after "Display
    // Feature" on a new image, the list holds just the "_FV" entry.
    if (featureResults_)
        panes.push_back({valuePane_, "_FV", "Saving feature value image to:\t'%s'.\n"});
    if (resultsReady_)
        panes.push_back({classPane_, "_EQ", "Saving equivalence class image to:\t'%s'.\n"});
    SaveResultImages(panes);
}
