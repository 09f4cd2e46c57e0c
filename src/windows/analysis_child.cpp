#include "windows/analysis_child.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/progdlg.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/toolbar.h>
#include <wx/weakref.h>

#include "widgets/exception_text.h"
#include "widgets/file_dialogs.h"
#include "widgets/im_win.h"
#include "core/probes/describe_parameters.h"
#include "core/image/image_files.h"
#include "core/util/log.h"
#include "core/util/progress.h"
#include "windows/edge_dialog.h"
#include "windows/feat_dialog.h"
#include "windows/result_file_names.h"
#include "windows/worker_thread.h"

using namespace rarure;

const char kOpenImageWildcard[] =
    "Common image files|*.png;*.bmp;*.gif;*.tif;*.tiff;*.jpg;*.pnm;*.pgm;*.ppm|PNG files (*.png)|*.png|"
    "BMP files (*.bmp)|*.bmp|GIF files (*.gif)|*.gif|TIFF files (*.tif)|*.tif|JPEG files (*.jpg)|*.jpg|"
    "PNM files (*.pnm)|*.pnm|PGM/PPM files (*.pgm,*.ppm)|*.pgm;*.ppm";

namespace {

constexpr int kPanelWidth = 150;
constexpr int kPanelInitialHeight = 350;
// Until a pane shows an image it scrolls over 50 by 50 units of 20 pixels.
constexpr int kPaneScrollUnit = 20;
constexpr int kPaneScrollUnits = 50;
// Keeps a pane from being dragged or double-clicked away.
constexpr int kMinimumPaneSize = 20;

bool gCalculationRunning = false;
ProgressLoopHook gProgressLoopHook;

// What the GUI thread and one worker share about the worker's end.
struct WorkerRun {
    explicit WorkerRun(std::function<void()> b) : body(std::move(b)) {}

    // Released by the GUI thread once the worker has returned: what it holds
    // (images) is reference-counted without thread safety.
    std::function<void()> body;
    std::mutex mutex;
    std::condition_variable finishedChanged;
    bool finished = false;
    bool failed = false;  // an exception left the body

    bool Finished()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return finished;
    }
};

// The WorkerThread function of every calculation; the context is a heap copy
// of the run's shared pointer, so the run outlives whichever side ends last.
void RunWorkerBody(void* context)
{
    std::unique_ptr<std::shared_ptr<WorkerRun>> handle(static_cast<std::shared_ptr<WorkerRun>*>(context));
    const std::shared_ptr<WorkerRun> run = *handle;
    bool failed = false;
    try {
        run->body();
    } catch (...) {
        // Ends the run as a body that gives up does; an exception leaving a
        // thread would end the program.
        LogErrorPrintf("Calculation stopped by an error: %s.\n", CurrentExceptionText().c_str());
        failed = true;
    }
    {
        std::lock_guard<std::mutex> lock(run->mutex);
        run->finished = true;
        run->failed = failed;
    }
    run->finishedChanged.notify_all();
}

bool StartWorker(const std::shared_ptr<WorkerRun>& run)
{
    auto* context = new std::shared_ptr<WorkerRun>(run);
    auto* thread = new WorkerThread(wxTHREAD_DETACHED, &RunWorkerBody, context);
    if (thread->Create() != wxTHREAD_NO_ERROR || thread->Run() != wxTHREAD_NO_ERROR) {
        // A detached thread that never ran is not deleted by itself.
        delete thread;
        delete context;
        return false;
    }
    return true;
}

// Waits for the body to return, keeping the user interface drawn meanwhile
// (the handlers stay shut because a calculation still counts as running),
// then releases the body here and delivers the worker's last lines, which
// belong before whatever the window logs next.
void FinishWorker(WorkerRun& run)
{
    {
        std::unique_lock<std::mutex> lock(run.mutex);
        while (!run.finishedChanged.wait_for(lock, std::chrono::milliseconds(10), [&] { return run.finished; })) {
            lock.unlock();
            wxTheApp->Yield(true);
            lock.lock();
        }
    }
    run.body = nullptr;
    FlushWorkerLogMessages();
}

// Marks a calculation as running, in this window and in the program, for as
// long as it exists.
class RunningFlags {
public:
    explicit RunningFlags(bool& windowRunning) : windowRunning_(windowRunning)
    {
        gCalculationRunning = true;
        windowRunning_ = true;
    }
    ~RunningFlags()
    {
        windowRunning_ = false;
        gCalculationRunning = false;
    }
    RunningFlags(const RunningFlags&) = delete;
    RunningFlags& operator=(const RunningFlags&) = delete;

private:
    bool& windowRunning_;
};

} // namespace

void SetProgressLoopHook(ProgressLoopHook hook)
{
    gProgressLoopHook = std::move(hook);
}

AnalysisChild::AnalysisChild(wxMDIParentFrame* parent, WindowKindId id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxMDIChildFrame(parent, id, title, pos, size, style, "frame"), number_(AnalysisWindowCount)
{
    toolbar_ = parent->GetToolBar();
    panel_ = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(kPanelWidth, kPanelInitialHeight),
                         wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    panelSizer_ = new wxBoxSizer(wxVERTICAL);
    panel_->SetSizer(panelSizer_);

    Bind(wxEVT_SIZE, &AnalysisChild::OnSize, this);
    Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, &AnalysisChild::OnSashMoved, this);
    Bind(wxEVT_SET_FOCUS, &AnalysisChild::OnFocus, this);
    Bind(wxEVT_ACTIVATE, &AnalysisChild::OnActivate, this);
    Bind(wxEVT_CLOSE_WINDOW, &AnalysisChild::OnClose, this);
    Bind(wxEVT_MENU, &AnalysisChild::OnCloseCommand, this, ID_CLOSE_WINDOW);
    Bind(wxEVT_MENU, &AnalysisChild::OnSaveCommand, this, ID_SAVE_RESULT);
}

AnalysisChild::~AnalysisChild()
{
    wxASSERT_MSG(!running_, "an analysis window was destroyed while its calculation ran");
}

bool AnalysisChild::CalculationInProgress()
{
    return gCalculationRunning;
}

wxButton* AnalysisChild::AddPanelButton(int id, const wxString& label, bool enabled)
{
    const bool first = panelSizer_->IsEmpty();
    auto* button = new wxButton(panel_, id, label);
    button->Enable(enabled);
    panelSizer_->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | (first ? wxTOP | wxBOTTOM : 0), first ? 10 : 0);
    return button;
}

std::vector<ImWin*> AnalysisChild::CreatePanes(std::initializer_list<int> paneIds, bool dragEnabled)
{
    wxASSERT_MSG(paneIds.size() == 2 || paneIds.size() == 3, "an analysis window has two or three panes");
    wxASSERT_MSG(!outerSplitter_, "CreatePanes is called once");
    const auto newSplitter = [](wxWindow* parent) {
        auto* splitter = new wxSplitterWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D,
                                              "splitter");
        splitter->SetMinimumPaneSize(kMinimumPaneSize);
        return splitter;
    };
    std::vector<ImWin*> panes;
    const auto newPane = [&](wxWindow* parent, int id) {
        auto* pane = new ImWin(parent, wxDefaultPosition, wxDefaultSize, id, dragEnabled);
        pane->SetScrollbars(kPaneScrollUnit, kPaneScrollUnit, kPaneScrollUnits, kPaneScrollUnits);
        panes.push_back(pane);
        return pane;
    };

    outerSplitter_ = newSplitter(this);
    const int* id = paneIds.begin();
    if (paneIds.size() == 2) {
        ImWin* left = newPane(outerSplitter_, id[0]);
        ImWin* right = newPane(outerSplitter_, id[1]);
        outerSplitter_->SplitVertically(left, right);
    } else {
        ImWin* top = newPane(outerSplitter_, id[0]);
        innerSplitter_ = newSplitter(outerSplitter_);
        ImWin* bottomLeft = newPane(innerSplitter_, id[1]);
        ImWin* bottomRight = newPane(innerSplitter_, id[2]);
        innerSplitter_->SplitVertically(bottomLeft, bottomRight);
        outerSplitter_->SplitHorizontally(top, innerSplitter_);
    }
    LayOut();
    return panes;
}

void AnalysisChild::LayOut()
{
    const wxSize client = GetClientSize();
    const int w = client.x;
    const int h = client.y;
    // Wider only where a control's text needs more at the platform's font.
    const int panelWidth = std::max(kPanelWidth, panelSizer_->CalcMin().x);
    panel_->SetSize(0, 0, panelWidth, h);
    panel_->Layout();
    if (outerSplitter_) {
        outerSplitter_->SetSize(panelWidth, 0, w - panelWidth, h);
        if (innerSplitter_) {
            outerSplitter_->SetSashPosition(h / 2);
            innerSplitter_->SetSashPosition((w - panelWidth) / 2);
        } else {
            outerSplitter_->SetSashPosition((w - panelWidth) / 2);
        }
    }
    Refresh();
}

void AnalysisChild::OnSize(wxSizeEvent&)
{
    // Laid out by hand; the frame's own layout would give all the space to
    // one child.
    LayOut();
}

void AnalysisChild::OnSashMoved(wxSplitterEvent&)
{
    Refresh(true);
}

void AnalysisChild::OnFocus(wxFocusEvent& event)
{
    EnableSaveCommand(SaveAvailable());
    event.Skip();
}

void AnalysisChild::OnActivate(wxActivateEvent& event)
{
    // Switching between the main frame's window tabs activates a window
    // without giving the frame itself the keyboard focus.
    if (event.GetActive())
        EnableSaveCommand(SaveAvailable());
    event.Skip();
}

void AnalysisChild::OnClose(wxCloseEvent& event)
{
    if (closing_)
        return;  // already counted and on its way
    if (running_ || handlersRunning_ > 0) {
        // The worker, or a handler waiting on a dialog of its own, still
        // uses this window: stay until it has returned.
        if (event.CanVeto()) {
            event.Veto();
            return;
        }
        // A run ends as if cancelled, a dialog of the window's as if closed;
        // the window goes after the handler that started it has returned.
        closing_ = true;
        --AnalysisWindowCount;
        EndModalDialogs(this);
        return;
    }
    --AnalysisWindowCount;
    event.Skip();
}

void AnalysisChild::EndModalDialogs(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        EndModalDialogs(child);
        if (auto* dialog = dynamic_cast<wxDialog*>(child); dialog && dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    }
}

AnalysisChild::HandlerScope::~HandlerScope()
{
    if (--window_.handlersRunning_ == 0 && window_.closing_)
        window_.DestroyOnceHandlersReturned();
}

void AnalysisChild::DestroyOnceHandlersReturned()
{
    if (handlersRunning_ > 0 || destructionScheduled_)
        return;
    destructionScheduled_ = true;
    // Through the application, not this window's own queue: the window is
    // deleted at once (an MDI child is not deleted later as a frame is).
    wxWeakRef<wxWindow> window(this);
    wxTheApp->CallAfter([window] {
        if (window)
            window->Destroy();
    });
}

void AnalysisChild::OnCloseCommand(wxCommandEvent&)
{
    Close(false);
}

void AnalysisChild::OnSaveCommand(wxCommandEvent&)
{
    SaveResults();
}

void AnalysisChild::SaveResults()
{
    if (CalculationInProgress())
        return;
    if (!SaveAvailable()) {
        LogPrintf("%s", NothingToSaveMessage());
        return;
    }
    SaveWindowResults();
}

std::optional<wxString> AnalysisChild::AskImageFile(const wxString& message)
{
    FileDialog dialog(this, message, "", "", kOpenImageWildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition,
                      wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetPath();
}

bool AnalysisChild::LoadImageInto(ImWin* pane, const wxString& path, const char* loadedMessage)
{
    if (!pane->LoadImageFile(path))
        return false;
    LogPrintf(loadedMessage, path.utf8_str().data());
    return true;
}

void AnalysisChild::BindLoadImage(int id, ImWin* imagePane, std::vector<ImWin*> resultPanes, wxButton* setParameters,
                                  const char* loadedMessage)
{
    BindOutsideRuns(
        wxEVT_BUTTON,
        [this, imagePane, resultPanes = std::move(resultPanes), setParameters, loadedMessage](wxCommandEvent&) {
            const std::optional<wxString> path = AskImageFile("Choose an image file");
            if (!path) {
                imageLoaded_ = false;
                resultsReady_ = false;
                return;
            }
            // A file that does not load changes nothing: the image, its
            // results and "Save result" stay as they were.
            if (!LoadImageInto(imagePane, *path, loadedMessage))
                return;
            for (ImWin* pane : resultPanes)
                pane->ClearImage();
            resultsReady_ = false;
            imageLoaded_ = true;
            setParameters->Enable(true);
        },
        id);
}

void AnalysisChild::BindSetParameters(int id, FeatDialog* dialog, std::function<void()> calculate)
{
    BindOutsideRuns(
        wxEVT_BUTTON,
        [this, dialog, calculate = std::move(calculate)](wxCommandEvent&) {
            if (RunAskedFor(dialog))
                calculate();
        },
        id);
}

bool AnalysisChild::RunAskedFor(FeatDialog* dialog)
{
    dialog->ShowModal();
    if (!dialog->RunRequested())
        return false;
    dialog->ClearRunRequested();
    // A window closed for good while the dialog was up starts nothing.
    return !closing_;
}

bool AnalysisChild::AcceptSubimageSize(int size)
{
    const Status status = CheckSubimageSize(size);
    if (status)
        return true;
    wxMessageBox(wxString::FromUTF8(status.Reason() + "."), "Error", wxOK | wxICON_ERROR, this);
    return false;
}

void AnalysisChild::AskEdgeParameters(FeatureMask mask, int imageHeight, int imageWidth)
{
    if (mask & kEdgeFeatures)
        ShowEdgeDialog(this, GetMDIParent()->GetSize(), imageHeight, imageWidth, edges_);
}

void AnalysisChild::LogRunStart(const wxString& header, FeatureMask mask) const
{
    if (closing_)
        return;  // no run starts in a window on its way out
    LogPrintf("%s", FormatFeatureList(header.utf8_string(), mask).c_str());
}

RunOutcome AnalysisChild::RunCalculation(const Calculation& calculation)
{
    if (closing_)
        return RunOutcome::kClosing;
    if (gCalculationRunning)
        return RunOutcome::kNotStarted;
    const RunningFlags flags(running_);
    cancelRequested_ = false;
    SetSharedProgress(0);

    const auto run = std::make_shared<WorkerRun>(calculation.body);
    if (!StartWorker(run)) {
        LogErrorPrintf("Could not start a thread for the calculation.\n");
        return RunOutcome::kNotStarted;
    }
    RunOutcome outcome = RunOutcome::kUnfinished;
    try {
        wxProgressDialog dialog(calculation.progressTitle, calculation.progressMessage, 100, this,
                                wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE | wxPD_ELAPSED_TIME |
                                    wxPD_REMAINING_TIME);
        outcome = PollProgress(calculation, dialog, [&run] { return run->Finished(); });
        // The progress dialog stays up (and the application disabled) until
        // the body has returned.
        FinishWorker(*run);
        // Only now: a body that was past its last cancel check when the
        // cancel came still logs its next line (an engine starting its next
        // step), which must come before the cancel lines, never among them.
        if (outcome == RunOutcome::kCancelled) {
            if (calculation.cancelVariant == CancelVariant::kTerminateThreads)
                LogPrintf("Terminating worker threads ...\nDone.\n");
            else
                LogPrintf("User terminated calculations\n");
        }
    } catch (...) {
        // The worker uses this window: stop it and wait for it before the
        // error goes on to the event loop.
        cancelRequested_ = true;
        try {
            if (calculation.cancel)
                calculation.cancel();
        } catch (...) {
            // The first error is the one reported.
        }
        FinishWorker(*run);
        if (closing_)
            DestroyOnceHandlersReturned();
        throw;
    }
    if (closing_) {
        DestroyOnceHandlersReturned();
        return RunOutcome::kClosing;
    }
    if (run->failed)
        return RunOutcome::kUnfinished;
    return outcome;
}

RunOutcome AnalysisChild::PollProgress(const Calculation& calculation, wxProgressDialog& dialog,
                                       const std::function<bool()>& workerFinished)
{
    RunOutcome outcome = RunOutcome::kUnfinished;
    for (;;) {
        const int progress = std::clamp(GetSharedProgress(), 0, 100);
        if (gProgressLoopHook)
            gProgressLoopHook(dialog, progress);
        if (!dialog.Update(progress, wxEmptyString) || closing_) {
            outcome = RunOutcome::kCancelled;
            break;
        }
        if (progress == 100) {
            outcome = RunOutcome::kCompleted;
            break;
        }
        if (workerFinished() && GetSharedProgress() != 100)
            break;  // the body gave up without a result
        wxTheApp->Yield(true);
    }
    if (outcome == RunOutcome::kCancelled) {
        cancelRequested_ = true;
        if (calculation.cancel)
            calculation.cancel();
        if (gProgressLoopHook)
            gProgressLoopHook(dialog, kCancelPassedOn);
    }
    return outcome;
}

void AnalysisChild::FinishRun(RunOutcome outcome, const std::function<void()>& showResults)
{
    switch (outcome) {
    case RunOutcome::kCompleted:
        showResults();
        EnableSaveCommand(true);
        resultsReady_ = true;
        Refresh();
        return;
    case RunOutcome::kCancelled:
    case RunOutcome::kUnfinished:
        if (!KeepsResultsAfter(outcome))
            resultsReady_ = false;
        return;
    case RunOutcome::kNotStarted:
    case RunOutcome::kClosing:
        return;
    }
}

bool AnalysisChild::KeepsResultsAfter(RunOutcome) const
{
    return false;
}

void AnalysisChild::EnableSaveCommand(bool enable)
{
    if (wxMenuBar* bar = GetMenuBar())
        bar->Enable(ID_SAVE_RESULT, enable);
    if (toolbar_)
        toolbar_->EnableTool(ID_SAVE_RESULT, enable);
}

void AnalysisChild::ShowClassAt(ImWin* pane, int x, int y, const std::function<Image(int, int)>& highlight)
{
    LogPrintf("Colouring equivalence classe for subimage located at (x,y): (%d,%d) ...\n", x, y);
    pane->ShowImage(highlight(x, y));
    LogPrintf("Done.\n");
}

void AnalysisChild::SaveResultImages(const std::vector<SavedPane>& panes)
{
    FileDialog dialog(this, "Save As", "", "", kSaveImageWildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                      wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return;
    const ImageSaveTarget target = ChooseImageSaveTarget(dialog.GetPath(), dialog.GetFilterIndex());
    for (const SavedPane& saved : panes) {
        if (!saved.pane->HasImage())
            continue;
        const wxString name = SuffixedResultPath(target.path, saved.suffix);
        if (!WriteImageFile(name.utf8_string(), saved.pane->HeldImage(), target.type)) {
            LogErrorPrintf("Can't save image \"%s\".\n", name.utf8_str().data());
            continue;
        }
        LogPrintf(saved.savedMessage, name.utf8_str().data());
    }
}
