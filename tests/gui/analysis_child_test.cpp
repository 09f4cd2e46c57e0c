// The analysis window framework, through a window whose calculation the test
// controls: layout, the progress protocol with both cancel variants, waiting
// for the worker, the close guard and saving.
#include <atomic>
#include <chrono>
#include <thread>

#include <wx/filefn.h>
#include <wx/panel.h>
#include <wx/splitter.h>
#include <wx/weakref.h>

#include "app/im_win.h"
#include "core/log.h"
#include "core/progress.h"
#include "gui_test.h"
#include "windows/analysis_child.h"
#include "windows/result_file_names.h"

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

    using AnalysisChild::CancelFlag;
    using AnalysisChild::RunCalculation;
    using AnalysisChild::SaveResultImages;

    static inline bool threePanes = false;
    std::vector<ImWin*> panes;
    bool saveAvailable = false;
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

// Each cancel variant: its lines, in order around the engine's cancel call,
// and the run ends only after the worker has returned.
TEST_F(AnalysisChildTest, CancelLogsTheLinesOfItsVariantAndWaitsForTheWorker)
{
    struct Case {
        CancelVariant variant;
        const char* logBeforeCancelCall;
        const char* logAfter;
    };
    const Case cases[] = {
        {CancelVariant::kStopMessage, "", "User terminated calculations\n"},
        {CancelVariant::kTerminateThreads, "Terminating worker threads ...\n",
         "Terminating worker threads ...\nDone.\n"},
    };
    FrameworkWindow* window = Open(false);
    for (const Case& c : cases) {
        returned = false;
        const std::string before = NewLog();
        std::string logAtCancel;
        bool flagAtCancel = false;
        ProgressDialogWatch watch(AtProgress(25));
        const RunOutcome outcome = window->RunCalculation(
            {"Progress", "Working ...", Body(window, 25, true), c.variant, [&] {
                 logAtCancel = NewLog().substr(before.size());
                 flagAtCancel = window->CancelFlag();
             }});
        EXPECT_TRUE(watch.cancelled);
        EXPECT_EQ(outcome, RunOutcome::kCancelled);
        EXPECT_TRUE(returned) << "the run ended before its cancelled worker";
        EXPECT_TRUE(flagAtCancel) << "the window's cancel flag is set before the engine is told";
        EXPECT_EQ(logAtCancel, c.logBeforeCancelCall);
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
    EXPECT_EQ(nested, RunOutcome::kUnfinished);
    EXPECT_EQ(window->saves, 0);
    EXPECT_EQ(outcome, RunOutcome::kCancelled);
    EXPECT_TRUE(returned);
    EXPECT_EQ(AnalysisWindowCount, 0);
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

TEST_F(AnalysisChildTest, SaveNamesFollowTheLastDotAndTypesTheChosenFilter)
{
    struct Case {
        const char* path;
        const char* suffix;
        const char* name;
    };
    const Case names[] = {
        {"result.png", "_QUO", "result_QUO.png"},
        {"a.b.bmp", "_EQ", "a.b_EQ.bmp"},
        {"/tmp/out", "_FV", "/tmp/out_FV"},
        {"/data/v1.2/scan", "_TOL", "/data/v1_TOL.2/scan"},
        {"x.", "_NI1", "x_NI1."},
    };
    for (const Case& c : names)
        EXPECT_EQ(SuffixedResultPath(c.path, c.suffix), c.name) << c.path;
    const wxBitmapType types[] = {wxBITMAP_TYPE_BMP, wxBITMAP_TYPE_JPEG, wxBITMAP_TYPE_PNG, wxBITMAP_TYPE_PCX,
                                  wxBITMAP_TYPE_PNM, wxBITMAP_TYPE_BMP};
    for (int index = 0; index < 6; ++index)
        EXPECT_EQ(ImageTypeForSaveFilter(index), types[index]) << index;

    // Through the dialog: the filter decides the data, whatever the name says.
    FrameworkWindow* window = Open(false);
    wxImage picture(6, 4);
    picture.SetRGB(wxRect(0, 0, 6, 4), 10, 200, 30);
    window->panes[0]->ShowImage(picture);
    window->panes[1]->ShowImage(picture);
    ScratchDir dir;
    const std::string chosen = dir.Path("x.png");
    wxTEST_DIALOG(window->SaveResultImages({{window->panes[0], "_A", "A to:\t'%s'.\n"},
                                            {window->panes[1], "_B", "B to:\t'%s'.\n"}}),
                  ExpectFileDialog(chosen, 1));
    for (const char* name : {"x_A.png", "x_B.png"})
        EXPECT_EQ(FileStart(dir.Path(name), 2), "\xFF\xD8") << "JPEG data in " << name;
    EXPECT_EQ(NewLog(), "A to:\t'" + dir.Path("x_A.png") + "'.\nB to:\t'" + dir.Path("x_B.png") + "'.\n");

    // Cancelling the dialog writes and logs nothing.
    wxTEST_DIALOG(window->SaveResultImages({{window->panes[0], "_C", "C\n"}}),
                  ExpectFileDialog(chosen, 1, wxID_CANCEL));
    EXPECT_FALSE(wxFileExists(dir.Path("x_C.png")));
    EXPECT_EQ(NewLog(), "A to:\t'" + dir.Path("x_A.png") + "'.\nB to:\t'" + dir.Path("x_B.png") + "'.\n");
}

} // namespace
