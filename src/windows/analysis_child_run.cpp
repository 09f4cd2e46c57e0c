// Running a calculation: the worker thread, the progress dialog that polls
// it, cancelling, and what a run leaves in the window.
#include "windows/analysis_child.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include <wx/app.h>
#include <wx/progdlg.h>

#include "core/util/log.h"
#include "core/util/progress.h"
#include "widgets/dialog_style.h"
#include "widgets/exception_text.h"
#include "windows/worker_thread.h"

using namespace rarure;

namespace {

bool gCalculationRunning = false;
ProgressLoopHook gProgressLoopHook;

// How often the progress loop reads the stage and the times again: the
// elapsed time shown ticks every second whatever the calculation reports.
constexpr std::chrono::milliseconds kStatusInterval{200};

// What the GUI thread and one worker share about the worker's end.
struct WorkerRun {
    explicit WorkerRun(std::function<void()> b) : body(std::move(b)) {}

    // Released by the GUI thread once the worker has returned, so what it
    // captured is destroyed where the window lives.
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

wxString ProgressDialogText(const wxString& message, const ProgressSnapshot& progress)
{
    std::string stage = progress.stage;
    if (!stage.empty())
        stage[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(stage[0])));
    const std::string stageLine = stage.empty() ? std::string("Starting ...")
                                                : stage + ": " + FormatStagePercent(progress.stageFraction);
    std::string timeLine = "Elapsed time: " + FormatDuration(progress.elapsed);
    const std::string left = TimeLeftText(progress);
    if (!left.empty())
        timeLine += ", " + left;
    return message + "\n" + wxString::FromUTF8(stageLine) + "\n" + wxString::FromUTF8(timeLine);
}

void SetProgressLoopHook(ProgressLoopHook hook)
{
    gProgressLoopHook = std::move(hook);
}

bool AnalysisChild::CalculationInProgress()
{
    return gCalculationRunning;
}

RunOutcome AnalysisChild::RunCalculation(const Calculation& calculation)
{
    if (closing_)
        return RunOutcome::kClosing;
    if (gCalculationRunning)
        return RunOutcome::kNotStarted;
    const RunningFlags flags(running_);
    cancelRequested_ = false;
    RunProgress().Start();

    const auto run = std::make_shared<WorkerRun>(calculation.body);
    if (!StartWorker(run)) {
        LogErrorPrintf("Could not start a thread for the calculation.\n");
        return RunOutcome::kNotStarted;
    }
    RunOutcome outcome = RunOutcome::kUnfinished;
    try {
        // The dialog's own time estimates stand still while the value does;
        // the stage and the times are lines of the message instead, there
        // from the start so that the dialog is made tall enough for them.
        wxProgressDialog dialog(calculation.progressTitle,
                                ProgressDialogText(calculation.progressMessage, RunProgress().Read()), 100, this,
                                wxPD_CAN_ABORT | wxPD_APP_MODAL | wxPD_AUTO_HIDE);
        WidenToShowTitle(dialog);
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
    auto statusRead = std::chrono::steady_clock::now() - kStatusInterval;
    // The message's first line: the window's, or what duringRun says now.
    wxString message = calculation.progressMessage;
    const Progress& shown = RunProgress();
    for (;;) {
        // Read once: a body that finishes between two reads is seen at the
        // next round, and its results only once it has finished.
        const bool finished = shown.Finished();
        const int progress = finished ? 100 : std::clamp(shown.Percent(), 0, 99);
        bool messageChanged = false;
        if (calculation.duringRun) {
            const wxString said = calculation.duringRun();
            if (!said.empty() && said != message) {
                message = said;
                messageChanged = true;
            }
        }
        if (gProgressLoopHook)
            gProgressLoopHook(dialog, progress);
        // The message changes only when its text does, at most once a round
        // of kStatusInterval unless its first line changed (an empty one
        // leaves it as it is).
        wxString status;
        const auto now = std::chrono::steady_clock::now();
        if (!finished && (messageChanged || now - statusRead >= kStatusInterval)) {
            statusRead = now;
            status = ProgressDialogText(message, shown.Read());
            if (status == dialog.GetMessage())
                status.clear();
        }
        if (!dialog.Update(progress, status) || closing_) {
            outcome = RunOutcome::kCancelled;
            break;
        }
        if (finished) {
            outcome = RunOutcome::kCompleted;
            break;
        }
        if (workerFinished() && !shown.Finished())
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
