#include "windows/mdi_tol_ni_child_cbir.h"

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include "widgets/file_dialogs.h"
#include "widgets/im_win.h"
#include "core/util/log.h"
#include "core/util/progress.h"
#include "windows/cbir_display.h"
#include "windows/feat_dialog.h"
#include "windows/plot_dialog.h"
#include "windows/run_parameters.h"

using namespace rarure;

namespace {

// The three measures of one comparison.
struct Measures {
    double tNM = 0, tHD = 0, tHM = 0;
};

} // namespace

MdiTolNIChildCBIR::MdiTolNIChildCBIR(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos,
                                     const wxSize& size, long style)
    : AnalysisChild(parent, ID_WINDOW_NEAR_IMAGE, title, pos, size, style)
{
    load_ = AddPanelButton(ID_NI_LOAD_IMAGES, "Load Query Image + Dir.", true);
    setParameters_ = AddPanelButton(ID_NI_SET_PARAMETERS, "Set Parameters", false);
    const std::vector<ImWin*> panes = CreatePanes({ID_PANE_NI_LEFT, ID_PANE_NI_RIGHT});
    panes_ = {panes[0], panes[1]};
    dialog_ = new FeatDialog(this, kNearImageDialogSetup);

    BindOutsideRuns(wxEVT_BUTTON, &MdiTolNIChildCBIR::OnLoad, ID_NI_LOAD_IMAGES);
    BindSetParameters(ID_NI_SET_PARAMETERS, dialog_, [this] { Calculate(); });
    BindOutsideRuns(EVT_IMAGE_CLICK, &MdiTolNIChildCBIR::OnImageClick);
}

std::vector<PlotDialog*> MdiTolNIChildCBIR::GetPlots() const
{
    std::vector<PlotDialog*> plots;
    for (const wxWeakRef<PlotDialog>& plot : plots_) {
        if (plot)
            plots.push_back(plot.get());
    }
    return plots;
}

void MdiTolNIChildCBIR::OnLoad(wxCommandEvent&)
{
    // Both questions come first, whatever the first answer; the directory
    // chooser starts where the file dialog was left.
    FileDialog fileDialog(this, "Choose query image", "", "", kOpenImageWildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST,
                          wxDefaultPosition, wxDefaultSize, "filedlg");
    const bool fileChosen = fileDialog.ShowModal() == wxID_OK;
    const wxString file = fileChosen ? fileDialog.GetPath() : wxString();
    wxString start = fileDialog.GetDirectory();
    if (start.empty() && fileChosen)
        start = wxFileName(file).GetPath();
    DirDialog dirDialog(this, "Choose image directory", start, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST,
                        wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
    const bool directoryChosen = dirDialog.ShowModal() == wxID_OK;

    if (fileChosen) {
        // A file that does not load changes nothing but the log: the query
        // image, the directory and the results stay as they were.
        if (!LoadImageInto(panes_[0], file, "Query image \"%s\" loaded in Near Image Frame.\n"))
            return;
        imageLoaded_ = true;
        setParameters_->Enable();
    } else {
        imageLoaded_ = false;
    }
    resultsReady_ = false;

    if (directoryChosen) {
        directory_ = dirDialog.GetPath().utf8_string();
        LogPrintf("Directory \"%s\" successfully selected.\n", directory_.c_str());
    } else {
        imageLoaded_ = false;
    }
}

void MdiTolNIChildCBIR::Calculate()
{
    ImWin* queryPane = panes_[0];
    ImWin* testPane = panes_[1];
    if (!queryPane->HasImage())
        return;  // "Set Parameters" is enabled only once a query image has loaded
    // Read here, on the GUI thread: a conversion message cannot come from the worker.
    const ToleranceRunParameters run = ReadToleranceRunParameters(*dialog_);
    const NearSetParameters& p = run.nearSet;
    if (!AcceptSubimageSize(p.subimageSize))
        return;

    // The results of the last run are gone from here on, also when this
    // one finds nothing to compare.
    rankings_.Clear();
    resultsReady_ = false;
    runDirectory_ = directory_;
    AskEdgeParameters(p.featureMask, queryPane->ImageHeight(), queryPane->ImageWidth());
    LogRunStart(ToleranceRunHeader(p), p.featureMask);

    std::vector<std::string> names;
    std::string reason;
    if (!runDirectory_.empty() && !ListQueryImages(runDirectory_, names, &reason))
        LogErrorPrintf("Can't read directory \"%s\". %s.\n", runDirectory_.c_str(), reason.c_str());
    if (names.empty()) {
        wxMessageBox("Directory does not contain files, or file extensions are not valid.\n", "Message",
                     wxOK | wxICON_ERROR, this);
        return;
    }

    // The worker reads the panes' images, which stay as they are until the
    // run has ended.
    const Image& queryImage = queryPane->HeldImage();
    const ToleranceParameters tolerance = ToleranceParametersOf(run, Edges());
    // The query image is given to the engine once per run and described
    // with the first comparison only.
    bool querySet = false;
    bool queryUnusable = false;
    // One bar and one estimate over the whole directory, each image's
    // calculation filling its share ("image 3 of 20: a.png").
    Progress directoryProgress;
    directoryProgress.BeginStage("comparing images", 0.0, 1.0, static_cast<std::int64_t>(names.size()));
    struct EngineProgressReset {
        TolNIEngine& engine;
        ~EngineProgressReset() { engine.SetProgress(nullptr); }
    } engineProgressReset{engine_};
    for (size_t index = 0; index < names.size(); ++index) {
        const std::string& name = names[index];
        Progress imageProgress(directoryProgress, 1, ItemLabel("image", static_cast<int>(index),
                                                               static_cast<int>(names.size()), name));
        engine_.SetProgress(&imageProgress);
        LogPrintf("Comparing query image with image %s\n", name.c_str());
        // An image that does not load is reported by the pane and passed over.
        if (!testPane->LoadImageFile(wxString::FromUTF8(QueryImagePath(runDirectory_, name))))
            continue;
        const Image& testImage = testPane->HeldImage();
        Measures measures;
        const RunOutcome outcome = RunCalculation(
            {"Near Image Calculation Progress",
             "Calculating nearness of query image with image " + wxString::FromUTF8(name),
             [this, &measures, &querySet, &queryUnusable, &tolerance, &queryImage, &testImage] {
                 engine_.SetParameters(tolerance);
                 if (!querySet) {
                     engine_.SetQueryImage(queryImage);
                     querySet = true;
                 }
                 if (!engine_.HasQueryImage()) {
                     queryUnusable = true;  // the reason is logged
                     return;
                 }
                 // Setting the image clears the engine's own cancel request,
                 // so one that came before is honoured here.
                 engine_.SetComparedImage(testImage);
                 if (CancelFlag())
                     return;
                 const double tNM = engine_.ComputeNearnessMeasure();
                 if (tNM == TolNIEngine::kRefused)
                     LogRefusal(engine_.Refusal());
                 if (tNM < 0 || CancelFlag())
                     return;
                 measures.tNM = tNM;
                 LogPrintf("Calculating Hausdorff measure ... \n");
                 measures.tHD = engine_.ComputeHausdorffMeasure();
                 if (CancelFlag())
                     return;
                 LogPrintf("Calculating Hamming distance ... \n");
                 measures.tHM = engine_.ComputeHammingMeasure();
                 if (CancelFlag())
                     return;
                 LogPrintf("Done.\n");
                 SetSharedProgress(100);
             },
             CancelVariant::kTerminateThreads, [this, threads = p.threadCount] { engine_.TerminateWorkers(threads); },
             &directoryProgress});
        if (outcome == RunOutcome::kClosing)
            return;
        FinishRun(outcome, [&] {
            queryPane->SetClickable(true);
            testPane->SetClickable(true);
            rankings_.Add(name, measures.tNM, measures.tHD, measures.tHM);
        });
        if (queryUnusable)
            return;
        if (outcome == RunOutcome::kCompleted || outcome == RunOutcome::kUnfinished)
            continue;  // an image the engine could not compare has its error line
        // Cancelled, or no thread could be started: what was ranked so far
        // is kept, in the files too, but not plotted.
        LogPrintf("Writing measures calculated thus far.\n");
        WriteQueryValuesFiles("", rankings_, false);
        return;
    }

    testPane->ShowResultsPlaceholder();
    if (rankings_.Empty()) {
        LogErrorPrintf("No image of directory \"%s\" could be compared with the query image.\n",
                       runDirectory_.c_str());
        return;
    }
    ShowPlots(WriteQueryValuesFiles("", rankings_, true));
}

void MdiTolNIChildCBIR::ShowPlots(const std::array<bool, 3>& written)
{
    plots_.clear();
    for (size_t i = 0; i < kQueryMeasures.size(); ++i) {
        // A file that could not be written has its error line; there is nothing to plot.
        if (!written[i])
            continue;
        auto* plot = new PlotDialog(this, wxID_ANY, kQueryPlotTitles[i], wxDefaultPosition, kPlotFrameSize,
                                    wxDEFAULT_FRAME_STYLE, "Plot_frame");
        plot->LoadCurveFile(wxString::FromUTF8(QueryValuesFilePath("", kQueryMeasures[i])), kQueryPlotYLabels[i],
                            kQueryPlotXLabel);
        plot->Show();
        plots_.emplace_back(plot);
    }
}

bool MdiTolNIChildCBIR::KeepsResultsAfter(RunOutcome) const
{
    return !rankings_.Empty();
}

void MdiTolNIChildCBIR::OnImageClick(ImageClickEvent& event)
{
    if (!resultsReady_ || !event.IsButtonDown())
        return;
    ShowCBIRDisplay(this, runDirectory_, panes_[1], rankings_);
}

void MdiTolNIChildCBIR::SaveWindowResults()
{
    SaveResultImages({{panes_[1], "_NI2", "Image 2 saved to:\t'%s'.\n"}});
}
