#include "windows/mdi_tol_ni_child_cbir.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>

#include "widgets/file_dialogs.h"
#include "widgets/im_win.h"
#include "core/image/image_files.h"
#include "core/util/log.h"
#include "core/util/progress.h"
#include "windows/cbir_display.h"
#include "windows/feat_dialog.h"
#include "windows/plot_dialog.h"
#include "windows/run_parameters.h"

using namespace rarure;

namespace {

// How often the test pane follows the run at most.
constexpr std::chrono::milliseconds kTestPaneStep{200};

// The progress dialog's message for the image a run has reached; the line
// under it names the image's place in the directory ("Comparing images:
// image 3 of 20: a.png"), its stage and how far it has come.
wxString ProgressMessage(const std::string& name)
{
    return "Calculating nearness of query image with image " + wxString::FromUTF8(name);
}

// What the run tells the GUI thread while it goes on: the image it has
// reached and the last image compared.
class RunStatus {
public:
    explicit RunStatus(wxString message) : message_(std::move(message)) {}

    void Reached(const QueryProgress& progress)
    {
        if (progress.current.empty())
            return;
        std::lock_guard<std::mutex> lock(mutex_);
        message_ = ProgressMessage(progress.current);
    }
    void Compared(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        compared_ = name;
    }
    wxString Message() const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return message_;
    }
    // The image compared last, once: "" when it was taken already.
    std::string TakeCompared()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(compared_, std::string());
    }

private:
    mutable std::mutex mutex_;
    wxString message_;
    std::string compared_;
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

    // The worker reads the query pane's image, which stays as it is until
    // the run has ended. The directory's images are compared side by side,
    // as many at once as the threads and the memory allow, and come back in
    // listing order with the lines of each comparison together.
    const Image& queryImage = queryPane->HeldImage();
    QueryRankings ranked;
    RunStatus status(ProgressMessage(names.front()));
    DirectoryQuery query;
    query.directory = runDirectory_;
    query.names = names;
    query.parameters = ToleranceParametersOf(run, Edges());
    query.windowLines = true;
    query.release = [&ranked, &status](const QueryImageResult& result) {
        if (!result.compared)
            return;  // its error line is logged
        ranked.Add(result.name, result.tNM, result.tHD, result.tHM);
        status.Compared(result.name);
    };
    query.progress = [&status](const QueryProgress& progress) { status.Reached(progress); };
    query.stopRequested = [this] { return CancelFlag().load(); };
    DirectoryQueryRun comparisons(std::move(query));
    bool queryUnusable = false;
    // The test pane shows the images as they are compared, the last one
    // handed on at most every kTestPaneStep; read again here, quietly: a
    // file that does not load has its line from the run.
    auto lastShown = std::chrono::steady_clock::now() - kTestPaneStep;
    const auto followRun = [&] {
        const auto now = std::chrono::steady_clock::now();
        if (now - lastShown >= kTestPaneStep) {
            const std::string name = status.TakeCompared();
            Image image;
            if (!name.empty() && ReadImageFile(QueryImagePath(runDirectory_, name), image)) {
                testPane->ShowImage(std::move(image));
                lastShown = now;
            }
        }
        return status.Message();
    };
    const RunOutcome outcome = RunCalculation(
        {"Near Image Calculation Progress", status.Message(),
         [&comparisons, &queryImage, &queryUnusable] {
             const QueryRunEnd end = comparisons.Run(queryImage);
             // The query image's trouble has its line already.
             queryUnusable = end == QueryRunEnd::kQueryUnusable;
             if (end == QueryRunEnd::kCompleted)
                 SetSharedProgress(100);
         },
         CancelVariant::kTerminateThreads, [&comparisons] { comparisons.Cancel(); }, followRun});
    if (outcome == RunOutcome::kClosing)
        return;
    rankings_ = std::move(ranked);
    if (queryUnusable || outcome == RunOutcome::kNotStarted)
        return;
    // Every image compared keeps its rank, also when the run did not
    // complete: the results dialog shows them.
    if (!rankings_.Empty())
        FinishRun(RunOutcome::kCompleted, [&] {
            queryPane->SetClickable(true);
            testPane->SetClickable(true);
        });
    if (outcome != RunOutcome::kCompleted) {
        // Cancelled, or stopped by an error: what was ranked so far is
        // kept, in the files too, but not plotted.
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

void MdiTolNIChildCBIR::ShowPlots(bool written)
{
    plots_.clear();
    // Files that could not be written have their error line; there is nothing to plot.
    if (!written)
        return;
    for (size_t i = 0; i < kQueryMeasures.size(); ++i) {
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
