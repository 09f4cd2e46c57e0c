#include "windows/mdi_tol_ni_child_cbir.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <utility>

#include <wx/button.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "widgets/file_dialogs.h"
#include "widgets/im_win.h"
#include "widgets/settings.h"
#include "core/image/image_files.h"
#include "core/util/log.h"
#include "core/util/progress.h"
#include "windows/cbir_display.h"
#include "windows/feat_dialog.h"
#include "windows/output_folder.h"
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

constexpr char kQueryLoaded[] = "Query image \"%s\" loaded in Near Image Frame.\n";

} // namespace

MdiTolNIChildCBIR::MdiTolNIChildCBIR(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos,
                                     const wxSize& size, long style)
    : AnalysisChild(parent, ID_WINDOW_NEAR_IMAGE, title, pos, size, style)
{
    load_ = AddPanelButton(ID_NI_LOAD_IMAGES, "Load Query Image + Dir.", true);
    setParameters_ = AddPanelButton(ID_NI_SET_PARAMETERS, "Set Parameters", false);
    outputFolder_ = std::make_unique<OutputFolder>(ControlPanel(), ControlSizer(), SettingsGroup());
    const std::vector<ImWin*> panes = CreatePanes({ID_PANE_NI_LEFT, ID_PANE_NI_RIGHT});
    panes_ = {panes[0], panes[1]};
    dialog_ = new FeatDialog(this, kNearImageQueryDialogSetup);

    BindOutsideRuns(wxEVT_BUTTON, &MdiTolNIChildCBIR::OnLoad, ID_NI_LOAD_IMAGES);
    BindOutsideRuns(wxEVT_BUTTON, [this](wxCommandEvent&) { outputFolder_->Choose(this); }, ID_OUTPUT_FOLDER);
    // A query image dropped onto the left pane, a folder onto either.
    AcceptDrops(panes_[0], [this](const wxString& path) { LoadDropped(path); });
    AcceptDrops(panes_[1], [this](const wxString& path) { LoadDropped(path); });
    BindSetParameters(ID_NI_SET_PARAMETERS, dialog_, [this] { Calculate(); });
    BindOutsideRuns(EVT_IMAGE_CLICK, &MdiTolNIChildCBIR::OnImageClick);
}

MdiTolNIChildCBIR::~MdiTolNIChildCBIR() = default;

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
    // chooser starts in the query image's folder (or, without one, where a
    // directory was last chosen).
    FileDialog fileDialog(this, "Choose query image", RememberedFolder(FolderKind::kImages), "", kOpenImageWildcard,
                          wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, "filedlg");
    const bool fileChosen = fileDialog.ShowModal() == wxID_OK;
    const wxString file = fileChosen ? fileDialog.GetPath() : wxString();
    if (fileChosen)
        RememberFolderOf(FolderKind::kImages, file);
    const wxString start = fileChosen ? wxFileName(file).GetPath() : RememberedFolder(FolderKind::kDirectories);
    DirDialog dirDialog(this, "Choose image directory", start, wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST,
                        wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
    const bool directoryChosen = dirDialog.ShowModal() == wxID_OK;

    if (fileChosen) {
        // A file that does not load changes nothing but the log: the query
        // image, the directory and the results stay as they were.
        if (!LoadImageInto(panes_[0], file, kQueryLoaded))
            return;
        CloseBrowsers();
        imageLoaded_ = true;
        setParameters_->Enable();
    } else {
        imageLoaded_ = false;
    }
    resultsReady_ = false;

    // A folder without images to compare is refused now, not at the run.
    if (!directoryChosen || !TakeDirectory(dirDialog.GetPath()))
        imageLoaded_ = false;
}

bool MdiTolNIChildCBIR::TakeDirectory(const wxString& path)
{
    const std::string directory = path.utf8_string();
    if (const Status usable = CheckQueryDirectory(directory); !usable) {
        LogRefusal(usable);
        wxMessageBox(wxString::FromUTF8(usable.Reason() + "."), "Message", wxOK | wxICON_ERROR, this);
        return false;
    }
    RememberFolder(FolderKind::kDirectories, path);
    directory_ = directory;
    LogPrintf("Directory \"%s\" successfully selected.\n", directory_.c_str());
    return true;
}

void MdiTolNIChildCBIR::LoadDropped(const wxString& path)
{
    // A folder is the directory; an image, the query image.
    if (wxFileName::DirExists(path)) {
        if (TakeDirectory(path)) {
            resultsReady_ = false;
            imageLoaded_ = panes_[0]->HasImage();
        }
        return;
    }
    if (!LoadImageInto(panes_[0], path, kQueryLoaded))
        return;
    CloseBrowsers();
    resultsReady_ = false;
    imageLoaded_ = !directory_.empty();
    setParameters_->Enable();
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

    // A run that cannot start loses nothing of the last one.
    if (directory_.empty()) {
        wxMessageBox("Choose a directory of images first (\"Load Query Image + Dir.\").", "Message",
                     wxOK | wxICON_ERROR, this);
        return;
    }
    std::vector<std::string> names;
    if (const Status usable = CheckQueryDirectory(directory_); !usable || !ListQueryImages(directory_, names)) {
        LogRefusal(usable);
        wxMessageBox(wxString::FromUTF8(usable.Reason() + "."), "Message", wxOK | wxICON_ERROR, this);
        return;
    }
    // The values files of an earlier run are not replaced without asking.
    FolderLock outputLock;
    std::vector<std::string> fileNames;
    for (const QueryMeasure measure : kQueryMeasures)
        fileNames.push_back(QueryValuesFileName(measure));
    const std::optional<std::string> found = outputFolder_->PrepareRun(this, fileNames, outputLock);
    if (!found)
        return;
    const std::string output = *found;
    const std::string directory = directory_;
    AskEdgeParameters(p.featureMask, queryPane->ImageHeight(), queryPane->ImageWidth());
    LogRunStart(ToleranceRunHeader(p), p.featureMask);

    // The worker reads the query pane's image, which stays as it is until
    // the run has ended. The directory's images are compared side by side,
    // as many at once as the threads and the memory allow, and come back in
    // listing order with the lines of each comparison together.
    const Image& queryImage = queryPane->HeldImage();
    QueryRankings ranked;
    RunStatus status(ProgressMessage(names.front()));
    DirectoryQuery query;
    query.directory = directory;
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
            if (!name.empty() && ReadImageFile(QueryImagePath(directory, name), image)) {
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
    if (outcome == RunOutcome::kClosing || outcome == RunOutcome::kNotStarted)
        return;
    // The results of the last run, its browser and its plots are gone from
    // here on.
    CloseBrowsers();
    ClosePlots();
    ++runCount_;
    rankings_ = std::move(ranked);
    resultsReady_ = false;
    runDirectory_ = directory;
    if (queryUnusable)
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
        // kept, in the files too (which the user agreed to replace), but not
        // plotted.
        LogPrintf("Writing measures calculated thus far.\n");
        WriteQueryValuesFilesHeld(output, rankings_, false);
        return;
    }

    if (rankings_.Empty()) {
        testPane->ShowResultsPlaceholder();
        LogErrorPrintf("No image of directory \"%s\" could be compared with the query image.\n",
                       runDirectory_.c_str());
        return;
    }
    // The nearest image, where the results browser opens.
    const std::string nearest = rankings_.NameAt(QueryMeasure::kTNM, 1);
    LogPrintf("Nearest image under tNM: %s (tNM = %.4f).\n", nearest.c_str(),
              rankings_.ValueAt(QueryMeasure::kTNM, 1));
    if (!testPane->LoadImageFile(wxString::FromUTF8(QueryImagePath(runDirectory_, nearest))))
        testPane->ShowResultsPlaceholder();
    ShowPlots(WriteQueryValuesFilesHeld(output, rankings_, true), output);
}

void MdiTolNIChildCBIR::ClosePlots()
{
    for (const wxWeakRef<PlotDialog>& plot : plots_) {
        if (plot)
            plot->Destroy();
    }
    plots_.clear();
}

void MdiTolNIChildCBIR::ShowPlots(bool written, const std::string& folder)
{
    ClosePlots();
    // Files that could not be written have their error line; there is nothing to plot.
    if (!written)
        return;
    for (size_t i = 0; i < kQueryMeasures.size(); ++i) {
        // Which window's run they show: the title says.
        const wxString title = wxString::Format("%s (window %d, run %d)", kQueryPlotTitles[i], WindowNumber(),
                                                runCount_);
        auto* plot = new PlotDialog(this, wxID_ANY, title, wxDefaultPosition, kPlotFrameSize, wxDEFAULT_FRAME_STYLE,
                                    "Plot_frame");
        plot->SetXWholeSteps(true);
        plot->LoadCurveFile(wxString::FromUTF8(QueryValuesFilePath(folder, kQueryMeasures[i])),
                            kQueryPlotYLabels[i], kQueryPlotXLabel);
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

const char* MdiTolNIChildCBIR::SettingsGroup() const
{
    return kNearImageQueryDialogSetup.settingsGroup;
}

void MdiTolNIChildCBIR::SaveWindowResults()
{
    SaveResultImages({{panes_[1], "_NI2", "Image 2 saved to:\t'%s'.\n"}});
}
