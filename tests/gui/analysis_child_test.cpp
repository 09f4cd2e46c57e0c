// The analysis window framework, through a window whose calculation the test
// controls: layout, the progress protocol with both cancel variants, waiting
// for the worker, the close guard and saving.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <wx/filefn.h>
#include <wx/panel.h>
#include <wx/splitter.h>
#include <wx/weakref.h>

#include "widgets/im_win.h"
#include "widgets/image_conversion.h"
#include "core/util/log.h"
#include "core/util/progress.h"
#include "gui_test.h"
#include "windows/analysis_child.h"
#include "windows/result_file_names.h"

using namespace rarure;

namespace {

using namespace std::chrono_literals;

// Two or three panes; every framework operation made public for the test.
class FrameworkWindow : public AnalysisChild {
public:
    FrameworkWindow(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                    long style)
        : AnalysisChild(parent, ID_WINDOW_TOL_CLASS, title, pos, size, style)
    {
        AddPanelButton(ID_TOL_LOAD_IMAGE, "Load Image", true);
        panes = CreatePanes(threePanes ? std::initializer_list<int>{117, 119, 121}
                                       : std::initializer_list<int>{123, 126});
    }

    void SaveWindowResults() override { ++saves; }
    bool SaveAvailable() const override { return saveAvailable; }
    bool KeepsResultsAfter(RunOutcome outcome) const override
    {
        return keepsResultsOnCancel && outcome == RunOutcome::kCancelled;
    }

    // "Load Image" does `action`, as a handler of the window.
    void OnLoadButton(std::function<void()> action)
    {
        BindOutsideRuns(
            wxEVT_BUTTON, [action = std::move(action)](wxCommandEvent&) { action(); }, ID_TOL_LOAD_IMAGE);
    }

    using AnalysisChild::CancelFlag;
    using AnalysisChild::FinishRun;
    using AnalysisChild::resultsReady_;
    using AnalysisChild::RunCalculation;
    using AnalysisChild::SaveResultImages;

    static inline bool threePanes = false;
    std::vector<ImWin*> panes;
    bool saveAvailable = false;
    bool keepsResultsOnCancel = false;
    int saves = 0;
};

constexpr AnalysisWindowTitles kFrameworkTitles{"Framework Frame", "Framework Frame %d"};

class AnalysisChildTest : public MainFrameTest {
protected:
    FrameworkWindow* Open(bool threePanes)
    {
        FrameworkWindow::threePanes = threePanes;
        return frame->OpenAnalysisWindow<FrameworkWindow>(kFrameworkTitles);
    }

    // A body that reports `progress`, then either waits for the cancel flag
    // or reaches 100 after a moment, and returns only after a further pause,
    // so a caller that did not wait for it would see `returned` still false.
    std::function<void()> Body(FrameworkWindow* window, int progress, bool waitForCancel)
    {
        return [this, window, progress, waitForCancel] {
            SetSharedProgress(progress);
            if (waitForCancel) {
                for (int i = 0; i < 5000 && !window->CancelFlag(); ++i)
                    std::this_thread::sleep_for(1ms);
            } else {
                std::this_thread::sleep_for(20ms);
                SetSharedProgress(100);
            }
            std::this_thread::sleep_for(30ms);
            returned = true;
        };
    }

    std::atomic<bool> returned{false};
};

TEST_F(AnalysisChildTest, PanelAndSplittersFollowTheWindowSize)
{
    for (bool three : {false, true}) {
        SCOPED_TRACE(three ? "three panes" : "two panes");
        FrameworkWindow* window = Open(three);
        window->SetSize(wxSize(650, 420));
        PumpEvents();
        const wxSize client = window->GetClientSize();
        wxWindow* panel = window->FindWindow("panel");
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(panel->GetRect(), wxRect(0, 0, 150, client.y));
        auto* outer = dynamic_cast<wxSplitterWindow*>(window->FindWindow("splitter"));
        ASSERT_NE(outer, nullptr);
        EXPECT_EQ(outer->GetRect(), wxRect(150, 0, client.x - 150, client.y));
        ASSERT_EQ(window->panes.size(), three ? 3u : 2u);
        if (three) {
            EXPECT_EQ(outer->GetSplitMode(), wxSPLIT_HORIZONTAL);
            EXPECT_EQ(outer->GetSashPosition(), client.y / 2);
            auto* inner = dynamic_cast<wxSplitterWindow*>(outer->GetWindow2());
            ASSERT_NE(inner, nullptr);
            EXPECT_EQ(inner->GetSplitMode(), wxSPLIT_VERTICAL);
            EXPECT_EQ(inner->GetSashPosition(), (client.x - 150) / 2);
            EXPECT_EQ(outer->GetWindow1(), window->panes[0]);
            EXPECT_EQ(inner->GetWindow1(), window->panes[1]);
            EXPECT_EQ(inner->GetWindow2(), window->panes[2]);
        } else {
            EXPECT_EQ(outer->GetSplitMode(), wxSPLIT_VERTICAL);
            EXPECT_EQ(outer->GetSashPosition(), (client.x - 150) / 2);
        }
        // An empty pane scrolls over 50 by 50 units of 20 pixels.
        int unitX = 0, unitY = 0;
        window->panes[0]->GetScrollPixelsPerUnit(&unitX, &unitY);
        EXPECT_EQ(unitX, 20);
        EXPECT_EQ(window->panes[0]->GetVirtualSize(), wxSize(1000, 1000));
        EXPECT_EQ(window->GetName(), "frame");
        window->Close(true);
        PumpEvents();
    }
}

TEST_F(AnalysisChildTest, CompletedRunReturnsAfterItsWorker)
{
    FrameworkWindow* window = Open(false);
    ProgressDialogWatch watch;
    const RunOutcome outcome = window->RunCalculation(
        {"Test Calculation Progress", "Calculating ...", Body(window, 40, false), CancelVariant::kStopMessage, {}});
    EXPECT_EQ(outcome, RunOutcome::kCompleted);
    EXPECT_TRUE(returned) << "the run ended before its worker";
    EXPECT_EQ(watch.title, "Test Calculation Progress");
    EXPECT_EQ(watch.message, "Calculating ...");
    EXPECT_FALSE(AnalysisChild::CalculationInProgress());
    EXPECT_EQ(NewLog(), "");
}

// The dialog names the stage running with its percentage, and its elapsed
// time ticks every second while the calculation reports nothing new; the
// bar stays below 100 until the body has finished, though the stage's own
// work is all done.
TEST_F(AnalysisChildTest, ProgressDialogNamesTheStageAndTicksEverySecond)
{
    FrameworkWindow* window = Open(false);
    ProgressDialogWatch watch;
    const RunOutcome outcome = window->RunCalculation({"Test Calculation Progress", "Calculating ...",
                                                       [] {
                                                           Progress& progress = RunProgress();
                                                           progress.BeginStage("class growth", 0.2, 1.0, 4);
                                                           progress.Advance(4);
                                                           std::this_thread::sleep_for(2600ms);
                                                           SetSharedProgress(100);
                                                       },
                                                       CancelVariant::kStopMessage, {}});
    ASSERT_EQ(outcome, RunOutcome::kCompleted);
    EXPECT_EQ(watch.message, "Calculating ...");
    std::vector<std::string> ticks;
    for (const std::string& status : watch.statuses) {
        const std::string stage = "Class growth: 100.0%\nElapsed time: ";
        if (status.rfind(stage, 0) == 0)
            ticks.push_back(status.substr(stage.size()));
    }
    for (const char* second : {"0:01", "0:02"})
        EXPECT_NE(std::find(ticks.begin(), ticks.end(), second), ticks.end()) << second;
    ASSERT_FALSE(watch.values.empty());
    EXPECT_EQ(watch.values.back(), 100);
    EXPECT_TRUE(std::is_sorted(watch.values.begin(), watch.values.end()));
    EXPECT_EQ(std::count(watch.values.begin(), watch.values.end(), 99), 1) << "the stage's end shows as 99";
    EXPECT_EQ(NewLog(), "");
}

// The dialog's words for a snapshot of the progress.
TEST_F(AnalysisChildTest, ProgressDialogText)
{
    ProgressSnapshot snapshot;
    snapshot.elapsed = 41.2;
    EXPECT_EQ(ProgressDialogText("Calculating ...", snapshot).utf8_string(),
              "Calculating ...\nStarting ...\nElapsed time: 0:41, estimating the time left");
    snapshot.stage = "comparing images: image 3 of 20: a.png \u2014 class growth";
    snapshot.stageFraction = 0.1234;
    snapshot.secondsLeft = 70.0;
    EXPECT_EQ(ProgressDialogText("Calculating ...", snapshot).utf8_string(),
              "Calculating ...\nComparing images: image 3 of 20: a.png \u2014 class growth: 12.3%\n"
              "Elapsed time: 0:41, about 1:10 left");
}

// Each cancel variant: its lines, and the run ends only after the worker has
// returned. A line the worker logs on its way out comes before the cancel
// lines, which end the run's log together.
TEST_F(AnalysisChildTest, CancelLogsTheLinesOfItsVariantAndWaitsForTheWorker)
{
    struct Case {
        CancelVariant variant;
        const char* logAfter;
    };
    const Case cases[] = {
        {CancelVariant::kStopMessage, "Stopping ...\nUser terminated calculations\n"},
        {CancelVariant::kTerminateThreads, "Stopping ...\nTerminating worker threads ...\nDone.\n"},
    };
    FrameworkWindow* window = Open(false);
    for (const Case& c : cases) {
        returned = false;
        const std::string before = NewLog();
        std::string logAtCancel;
        bool flagAtCancel = false;
        ProgressDialogWatch watch(AtProgress(25));
        const RunOutcome outcome = window->RunCalculation(
            {"Progress", "Working ...",
             [&, body = Body(window, 25, true)] {
                 body();
                 LogPrintf("Stopping ...\n");
             },
             c.variant, [&] {
                 logAtCancel = NewLog().substr(before.size());
                 flagAtCancel = window->CancelFlag();
             }});
        EXPECT_TRUE(watch.cancelled);
        EXPECT_EQ(outcome, RunOutcome::kCancelled);
        EXPECT_TRUE(returned) << "the run ended before its cancelled worker";
        EXPECT_TRUE(flagAtCancel) << "the window's cancel flag is set before the engine is told";
        EXPECT_EQ(logAtCancel, "") << "nothing is logged before the engine is told";
        EXPECT_EQ(NewLog().substr(before.size()), c.logAfter);
    }
}

TEST_F(AnalysisChildTest, BodyThatGivesUpEndsTheLoop)
{
    FrameworkWindow* window = Open(false);
    const RunOutcome outcome =
        window->RunCalculation({"Progress", "Working ...", [] { SetSharedProgress(30); },
                                CancelVariant::kStopMessage, {}});
    EXPECT_EQ(outcome, RunOutcome::kUnfinished);
    EXPECT_EQ(NewLog(), "");
}

// Whatever stops a run before it completes, the results it replaced are no
// longer ready, unless the window keeps them for that outcome.
TEST_F(AnalysisChildTest, ResultsAfterARunThatStoppedEarly)
{
    enum class End { kComplete, kGiveUp, kThrow, kCancel };
    struct Case {
        const char* what;
        End end;
        bool keepsResultsOnCancel;
        RunOutcome outcome;
        bool ready;
    };
    const Case cases[] = {
        {"completed", End::kComplete, false, RunOutcome::kCompleted, true},
        {"gave up half way", End::kGiveUp, false, RunOutcome::kUnfinished, false},
        {"stopped by an error", End::kThrow, false, RunOutcome::kUnfinished, false},
        {"cancelled", End::kCancel, false, RunOutcome::kCancelled, false},
        {"cancelled, the window keeps its results", End::kCancel, true, RunOutcome::kCancelled, true},
        {"gave up, the window keeps only a cancel's", End::kGiveUp, true, RunOutcome::kUnfinished, false},
    };
    FrameworkWindow* window = Open(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window->resultsReady_ = true;
        window->keepsResultsOnCancel = c.keepsResultsOnCancel;
        std::function<void()> body = [&] {
            SetSharedProgress(50);
            if (c.end == End::kThrow)
                throw std::runtime_error("disk on fire");
            if (c.end == End::kCancel) {
                for (int i = 0; i < 5000 && !window->CancelFlag(); ++i)
                    std::this_thread::sleep_for(1ms);
            }
            if (c.end == End::kComplete)
                SetSharedProgress(100);
        };
        ProgressDialogWatch watch(c.end == End::kCancel ? AtProgress(50) : std::function<bool(int)>());
        const std::string before = NewLog();
        const RunOutcome outcome =
            window->RunCalculation({"Progress", "Working ...", body, CancelVariant::kStopMessage, {}});
        EXPECT_EQ(outcome, c.outcome);
        bool shown = false;
        window->FinishRun(outcome, [&] { shown = true; });
        EXPECT_EQ(shown, c.outcome == RunOutcome::kCompleted);
        EXPECT_EQ(window->resultsReady_, c.ready);
        if (c.end == End::kThrow) {
            EXPECT_EQ(NewLog().substr(before.size()), "Error: Calculation stopped by an error: disk on fire.\n");
        }
    }
    // A run that never started leaves them as they were.
    window->resultsReady_ = true;
    window->FinishRun(RunOutcome::kNotStarted, [] {});
    EXPECT_TRUE(window->resultsReady_);
}

// An exception that reaches a handler, whether it comes from the handler
// itself or leaves a calculation it runs, is an error line in the log; the
// run behind it has ended, its worker has returned, and the program goes on.
TEST_F(AnalysisChildTest, ErrorsInHandlersBecomeLogLines)
{
    FrameworkWindow* window = Open(false);
    wxWindow* button = window->FindWindow(ID_TOL_LOAD_IMAGE);
    ASSERT_NE(button, nullptr);
    // What the toolkit does with a click: it handles the exception the
    // handler lets out.
    const auto click = [&] {
        wxCommandEvent event(wxEVT_BUTTON, ID_TOL_LOAD_IMAGE);
        event.SetEventObject(button);
        button->HandleWindowEvent(event);
    };

    window->OnLoadButton([] { throw std::bad_alloc(); });
    click();
    EXPECT_EQ(NewLog(), "Error: Command stopped by an error: not enough memory.\n");

    window->OnLoadButton([&] {
        ProgressDialogWatch watch([](int progress) -> bool {
            if (progress >= 10)
                throw std::runtime_error("progress display failed");
            return false;
        });
        window->RunCalculation({"Progress", "Working ...", Body(window, 10, true), CancelVariant::kStopMessage, {}});
    });
    const std::string before = NewLog();
    click();
    EXPECT_TRUE(returned) << "the error left the run before its worker";
    EXPECT_FALSE(AnalysisChild::CalculationInProgress());
    EXPECT_NE(NewLog().find("Error: Command stopped by an error: progress display failed.\n", before.size()),
              std::string::npos);

    // The next run goes as any other.
    returned = false;
    EXPECT_EQ(window->RunCalculation({"Progress", "Working ...", Body(window, 40, false), CancelVariant::kStopMessage,
                                      {}}),
              RunOutcome::kCompleted);
    EXPECT_TRUE(returned);
}

// While the worker runs: a close is vetoed, or, when it cannot be, waits for
// the worker; a second run is refused; guarded commands do nothing.
TEST_F(AnalysisChildTest, WindowOutlivesItsRunningWorker)
{
    FrameworkWindow* window = Open(false);
    // Only the run keeps "Save result" from saving.
    window->saveAvailable = true;
    wxWeakRef<wxWindow> alive(window);
    RunOutcome nested = RunOutcome::kCompleted;
    bool vetoed = false;
    ProgressDialogWatch watch([&](int progress) {
        if (progress < 10 || vetoed)
            return false;
        vetoed = !window->Close(false);
        nested = window->RunCalculation({"Progress", "Again", [] { SetSharedProgress(100); },
                                         CancelVariant::kStopMessage, {}});
        SendMenuCommand(window, ID_SAVE_RESULT);
        window->Close(true);  // cannot be vetoed: ends the run, then the window
        return false;
    });
    const RunOutcome outcome = window->RunCalculation(
        {"Progress", "Working ...", Body(window, 10, true), CancelVariant::kStopMessage, {}});
    EXPECT_TRUE(vetoed);
    EXPECT_EQ(nested, RunOutcome::kNotStarted);
    EXPECT_EQ(window->saves, 0);
    EXPECT_EQ(outcome, RunOutcome::kClosing);
    EXPECT_TRUE(returned);
    EXPECT_EQ(AnalysisWindowCount, 0);
    EXPECT_EQ(NewLog(), "User terminated calculations\n");
    EXPECT_TRUE(alive) << "destroyed before the run's caller got control back";
    WaitUntil([&] { return !alive; });
}

// "Save result" reaches the window's own saving only when it has something
// to save; otherwise the window's line says why.
TEST_F(AnalysisChildTest, SaveWithoutResultsLogsInsteadOfSaving)
{
    FrameworkWindow* window = Open(false);
    SendMenuCommand(window, ID_SAVE_RESULT);
    EXPECT_EQ(window->saves, 0);
    EXPECT_EQ(NewLog(), "No result to save. Run algorithm.\n");
    window->saveAvailable = true;
    SendMenuCommand(window, ID_SAVE_RESULT);
    EXPECT_EQ(window->saves, 1);
    EXPECT_EQ(NewLog(), "No result to save. Run algorithm.\n");
}

// The panes of one save are written all or none: a file that cannot be
// written is reported with the reason, and no pane's file is left.
TEST_F(AnalysisChildTest, FileThatCannotBeWrittenIsReportedNotSaved)
{
    FrameworkWindow* window = Open(false);
    wxImage picture(6, 4);
    picture.SetRGB(wxRect(0, 0, 6, 4), 10, 200, 30);
    window->panes[0]->ShowImage(FromWxImage(picture));
    window->panes[1]->ShowImage(FromWxImage(picture));
    ScratchDir dir;
    // A directory in the way of the first file's name.
    ASSERT_TRUE(wxMkdir(dir.Path("x_A.png")));
    wxTEST_DIALOG(window->SaveResultImages({{window->panes[0], "_A", "A to:\t'%s'.\n"},
                                            {window->panes[1], "_B", "B to:\t'%s'.\n"}}),
                  ExpectFileDialog(dir.Path("x.png"), 2));
    EXPECT_EQ(NewLog(), "Error: Can't save image \"" + dir.Path("x_A.png") +
                            "\": a folder of that name is in the way; nothing was saved.\n");
    EXPECT_FALSE(wxFileExists(dir.Path("x_B.png"))) << "nothing of a save that failed";

    // A directory that does not exist: nothing is written, nothing said saved.
    const std::string missing = dir.Path("missing/y.bmp");
    wxTEST_DIALOG(window->SaveResultImages({{window->panes[0], "_A", "A to:\t'%s'.\n"}}),
                  ExpectFileDialog(missing, 0));
    const std::string log = NewLog();
    EXPECT_EQ(log.substr(log.rfind("Error: ")), "Error: Can't save image \"" + dir.Path("missing/y_A.bmp") +
                                                    "\": No such file or directory; nothing was saved.\n");
}

TEST_F(AnalysisChildTest, SaveNamesCarryTheExtensionOfWhatTheyHold)
{
    struct Case {
        const char* typed;
        int filter;
        const char* suffix;
        const char* name;
        ImageFormat type;
    };
    const Case cases[] = {
        {"result.png", 2, "_QUO", "result_QUO.png", ImageFormat::kPng},
        {"result.png", 0, "_QUO", "result_QUO.png", ImageFormat::kPng},
        {"scan.JPEG", 4, "_EQ", "scan_EQ.JPEG", ImageFormat::kJpeg},
        {"a.b.bmp", 2, "_EQ", "a.b_EQ.bmp", ImageFormat::kBmp},
        {"x.ppm", 0, "_FV", "x_FV.ppm", ImageFormat::kPnm},
        {"/tmp/out", 2, "_FV", "/tmp/out_FV.png", ImageFormat::kPng},
        {"/tmp/out", 3, "_FV", "/tmp/out_FV.pcx", ImageFormat::kPcx},
        {"/data/v1.2/scan", 1, "_TOL", "/data/v1.2/scan_TOL.jpg", ImageFormat::kJpeg},
        {"notes.v2", 4, "_NI1", "notes.v2_NI1.pnm", ImageFormat::kPnm},
        {"/tmp/.hidden", 9, "_NI2", "/tmp/.hidden_NI2.bmp", ImageFormat::kBmp},
        {"x.", 0, "_NI1", "x._NI1.bmp", ImageFormat::kBmp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        const ImageSaveTarget target = ChooseImageSaveTarget(c.typed, c.filter);
        EXPECT_EQ(SuffixedResultPath(target.path, c.suffix), c.name);
        EXPECT_EQ(target.type, c.type);
    }

    // Through the dialog: the typed extension decides the data, and a name
    // without one gets the filter's.
    FrameworkWindow* window = Open(false);
    wxImage picture(6, 4);
    picture.SetRGB(wxRect(0, 0, 6, 4), 10, 200, 30);
    window->panes[0]->ShowImage(FromWxImage(picture));
    window->panes[1]->ShowImage(FromWxImage(picture));
    ScratchDir dir;
    const std::string chosen = dir.Path("x.png");
    wxTEST_DIALOG(window->SaveResultImages({{window->panes[0], "_A", "A to:\t'%s'.\n"},
                                            {window->panes[1], "_B", "B to:\t'%s'.\n"}}),
                  ExpectFileDialog(chosen, 1));
    for (const char* name : {"x_A.png", "x_B.png"})
        EXPECT_EQ(FileStart(dir.Path(name), 4), "\x89PNG") << "PNG data in " << name;
    wxTEST_DIALOG(window->SaveResultImages({{window->panes[0], "_J", "J to:\t'%s'.\n"}}),
                  ExpectFileDialog(dir.Path("y"), 1));
    EXPECT_EQ(FileStart(dir.Path("y_J.jpg"), 2), "\xFF\xD8") << "JPEG data in y_J.jpg";
    const std::string saved = "A to:\t'" + dir.Path("x_A.png") + "'.\nB to:\t'" + dir.Path("x_B.png") + "'.\n" +
                              "J to:\t'" + dir.Path("y_J.jpg") + "'.\n";
    EXPECT_EQ(NewLog(), saved);

    // Cancelling the dialog writes and logs nothing.
    wxTEST_DIALOG(window->SaveResultImages({{window->panes[0], "_C", "C\n"}}),
                  ExpectFileDialog(chosen, 1, wxID_CANCEL));
    EXPECT_FALSE(wxFileExists(dir.Path("x_C.png")));
    EXPECT_EQ(NewLog(), saved);
}

} // namespace
