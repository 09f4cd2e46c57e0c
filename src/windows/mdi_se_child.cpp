#include "windows/run_parameters.h"
#include "windows/mdi_se_child.h"

#include <optional>
#include <string>

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "widgets/im_win.h"
#include "core/util/log.h"
#include "core/util/progress.h"
#include "windows/feat_dialog.h"

using namespace rarure;

namespace {

// An index reaches log2 of the number of objects: two digits before the point.
const char kWidestNsi[] = "00.0000";

constexpr char kImageLoaded[] = "Image \"%s\" loaded in Segmentation Evaluation Frame.\n";
constexpr char kSegmentationLoaded[] = "Image segmentation \"%s\" loaded in Segmentation Evaluation Frame.\n";

} // namespace

MdiSEChild::MdiSEChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                       long style)
    : AnalysisChild(parent, ID_WINDOW_SEG_EVAL, title, pos, size, style), engine_(std::make_unique<NsiEngine>())
{
    load_ = AddPanelButton(ID_SE_LOAD_IMAGE_AND_SEGMENT, "Load Image && Segment", true);
    erode_ = AddPanelButton(ID_SE_ERODE, "Erode", false);
    dilate_ = AddPanelButton(ID_SE_DILATE, "Dilate", false);

    // The value sits in an unlabelled frame below the buttons.
    wxPanel* panel = ControlPanel();
    auto* frame = new wxStaticBoxSizer(wxVERTICAL, panel, "");
    frame->SetMinSize(wxSize(130, 49));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(new wxStaticText(frame->GetStaticBox(), wxID_ANY, "NSI: "), 0, wxALIGN_CENTER_VERTICAL);
    nsiField_ = new wxTextCtrl(frame->GetStaticBox(), ID_SE_NSI_VALUE, "", wxDefaultPosition, wxSize(72, 21),
                               wxTE_CENTRE | wxTE_READONLY);
    fitter_.FitText(nsiField_, wxSize(72, 21), kWidestNsi);
    nsiField_->Disable();
    row->Add(nsiField_, 0, wxALIGN_CENTER_VERTICAL);
    frame->Add(row, 1, wxALIGN_CENTER_HORIZONTAL | wxTOP, 4);
    ControlSizer()->Add(frame, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 10);
    RefitWhenTooSmall(fitter_, nsiField_, kWidestNsi, *this);

    const std::vector<ImWin*> panes = CreatePanes({ID_PANE_SE_TOP, ID_PANE_SE_BOTTOM_LEFT, ID_PANE_SE_BOTTOM_RIGHT});
    imagePane_ = panes[0];
    quotientPane_ = panes[1];
    segmentPane_ = panes[2];
    dialog_ = new FeatDialog(this, kSegEvalDialogSetup);

    BindOutsideRuns(wxEVT_BUTTON, &MdiSEChild::OnLoad, ID_SE_LOAD_IMAGE_AND_SEGMENT);
    BindOutsideRuns(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRun(true); }, ID_SE_ERODE);
    BindOutsideRuns(wxEVT_BUTTON, [this](wxCommandEvent&) { OnRun(false); }, ID_SE_DILATE);
    BindOutsideRuns(EVT_IMAGE_CLICK, &MdiSEChild::OnImageClick);
    AcceptDrops(imagePane_, [this](const wxString& path) {
        if (LoadImage(path))
            ReportSizeMismatch();
        EnableRunButtons();
    });
    AcceptDrops(segmentPane_, [this](const wxString& path) {
        if (LoadSegmentation(path))
            ReportSizeMismatch();
        EnableRunButtons();
    });
}

void MdiSEChild::ClearNsi()
{
    nsiField_->ChangeValue("");
    nsiField_->Disable();
}

void MdiSEChild::EnableRunButtons()
{
    // A segmentation of another size than the image was reported when it
    // was loaded: nothing can run on the two.
    const bool ready = imagePane_->HasImage() && segmentationLoaded_ && SizeMismatch().empty();
    erode_->Enable(ready);
    dilate_->Enable(ready);
}

std::string MdiSEChild::SizeMismatch() const
{
    if (!imagePane_->HasImage() || !segmentationLoaded_)
        return "";
    return NsiEngine::SizeMismatch(imagePane_->HeldImage(), Segmentation());
}

void MdiSEChild::ReportSizeMismatch()
{
    const std::string mismatch = SizeMismatch();
    if (mismatch.empty())
        return;
    LogErrorPrintf("%s.\n", mismatch.c_str());
    wxMessageBox(wxString::FromUTF8(mismatch + "."), "Error",
                 wxOK | wxICON_ERROR, this);
}

bool MdiSEChild::LoadImage(const wxString& path)
{
    if (!LoadImageInto(imagePane_, path, kImageLoaded))
        return false;
    quotientPane_->ClearImage();
    ClearNsi();
    imageLoaded_ = true;
    resultsReady_ = false;
    return true;
}

bool MdiSEChild::LoadSegmentation(const wxString& path)
{
    if (!LoadImageInto(segmentPane_, path, kSegmentationLoaded))
        return false;
    segmentationLoaded_ = true;
    segmentPaneHoldsFile_ = true;
    resultsReady_ = false;
    // The value shown was the index of another segment.
    ClearNsi();
    return true;
}

void MdiSEChild::OnLoad(wxCommandEvent&)
{
    // Both names are asked for first, whatever the first answer.
    const std::optional<wxString> image = AskImageFile("Choose an image file");
    const std::optional<wxString> segmentation = AskImageFile("Choose an image segmentation file");

    // A file that does not load changes nothing but the log. When it is the
    // image, the window keeps its results and the segmentation is not loaded.
    if (image && !LoadImage(*image))
        return;
    resultsReady_ = false;

    const bool segmentationRead = segmentation && LoadSegmentation(*segmentation);
    if (!segmentation)
        imageLoaded_ = false;
    // Known now, not at "Erode": a segmentation must have the image's size.
    if (image || segmentationRead)
        ReportSizeMismatch();
    EnableRunButtons();
}

Image MdiSEChild::Segmentation() const
{
    return segmentPaneHoldsFile_ ? segmentPane_->HeldImage() : engine_->SegmentImage();
}

void MdiSEChild::OnRun(bool erode)
{
    if (!imagePane_->HasImage() || !segmentationLoaded_)
        return;
    // Refused before any parameter is asked for: the engine would index one
    // image with the other's grid.
    const Image segmentation = Segmentation();
    const std::string mismatch = NsiEngine::SizeMismatch(imagePane_->HeldImage(), segmentation);
    if (!mismatch.empty()) {
        wxMessageBox(wxString::FromUTF8(mismatch + "."), "Error", wxOK | wxICON_ERROR, this);
        return;
    }
    if (RunAskedFor(dialog_))
        Calculate(erode, segmentation);
}

void MdiSEChild::Calculate(bool erode, const Image& segmentationToRun)
{
    // Read here, on the GUI thread: a conversion message cannot come from the worker.
    const NearSetParameters parameters = dialog_->GetNearSetParameters();
    if (!AcceptSubimageSize(parameters.subimageSize))
        return;
    AskEdgeParameters(parameters.featureMask, imagePane_->ImageHeight(), imagePane_->ImageWidth());
    LogRunStart(wxString::Format("Starting equivalence class calculations with subimage size %d and features:\n",
                                 parameters.subimageSize),
                parameters.featureMask);
    nsiField_->ChangeValue("");

    // The worker reads the image and segmentation, which stay as they are
    // until the run has ended.
    const Image& image = imagePane_->HeldImage();
    const Image& segmentation = segmentationToRun;
    const DescribeParameters describe = DescribeParametersOf(parameters, Edges());
    auto next = std::make_unique<NsiEngine>();
    NsiEngine& engine = *next;
    double nsi = 0;
    const RunOutcome outcome = RunCalculation(
        {"Equivalence Class Calculation Progress", "Calculating Equivalence Classes ...",
         [this, &engine, &nsi, describe, &image, &segmentation, erode] {
             engine.SetParameters(describe);
             const Status set = engine.SetImages(image, segmentation);
             if (!set) {
                 LogRefusal(set);
                 return;
             }
             // Setting the images cleared the engine's own cancel request,
             // so one that came before is honoured here; one that comes
             // after stays set for Run.
             if (CancelFlag())
                 return;
             double value = 0;
             const double result = engine.Run(erode, value);
             if (result == NsiEngine::kRefused)
                 LogRefusal(engine.Refusal());
             if (result != NsiEngine::kCompleted || CancelFlag())
                 return;
             nsi = value;
             SetSharedProgress(100);
         },
         CancelVariant::kStopMessage, [&engine] { engine.Cancel(); }});
    FinishRun(outcome, [&] {
        engine_ = std::move(next);
        nsi_ = nsi;
        imagePane_->SetClickable(true);
        quotientPane_->ShowImage(engine_->QuotientImage());
        quotientPane_->SetClickable(true);
        segmentPane_->ShowImage(engine_->HighlightClassAt(0, 0));
        segmentPane_->SetClickable(true);
        nsiField_->Enable();
        nsiField_->ChangeValue(erode ? wxString::Format("%.4f", nsi) : wxString("NA"));
        LogClassSummary("equivalence", engine_->Classes());
        LogPrintf("NSI of the segment: %.4f (%d objects inside it, in %d classes).\n", nsi, engine_->ObjectsInside(),
                  engine_->ClassesInside());
        // The segmentation now lives in the engine; the pane shows the view.
        segmentPaneHoldsFile_ = false;
    });
}

bool MdiSEChild::KeepsResultsAfter(RunOutcome) const
{
    return true;
}

void MdiSEChild::OnImageClick(ImageClickEvent& event)
{
    if (!resultsReady_ || !event.IsButtonDown())
        return;
    // All three panes show images of the same size, so the position means
    // the same object in any of them.
    ShowClassAt(segmentPane_, event.GetX(), event.GetY(),
                [this](int x, int y) { return engine_->HighlightClassAt(x, y); });
}

const char* MdiSEChild::SettingsGroup() const
{
    return kSegEvalDialogSetup.settingsGroup;
}

void MdiSEChild::SaveWindowResults()
{
    SaveResultImages({{quotientPane_, "_QUO", "Saving quotient set image to:\t'%s'.\n"},
                      {segmentPane_, "_SEG", "Saving segmentation image to:\t'%s'.\n"}});
}
