// The log window: its place in the main frame and what LogPrintf shows there,
// from the GUI thread and from worker threads.
#include <atomic>
#include <string>
#include <thread>

#include <wx/textctrl.h>
#include <wx/sashwin.h>
#include <wx/laywin.h>

#include "core/util/log.h"
#include "core/util/progress.h"
#include "gui_test.h"

using namespace rarure;

namespace {

using LogWindow = MainFrameTest;

TEST_F(LogWindow, StartsWithItsTextAndColour)
{
    wxTextCtrl* log = frame->GetLogWindow();
    EXPECT_EQ(log->GetValue(), "Log window.\n");
    EXPECT_EQ(log->GetName(), "text");
    EXPECT_EQ(log->GetBackgroundColour(), wxColour(173, 188, 249));
    EXPECT_FALSE(log->IsEditable());
    EXPECT_TRUE(log->IsMultiLine());
}

TEST_F(LogWindow, StaysAHundredPixelsHighAcrossTheBottomAfterAResize)
{
    for (const wxSize size : {wxSize(800, 600), wxSize(1200, 900), wxSize(500, 400)}) {
        SCOPED_TRACE(testing::Message() << size.x << "x" << size.y);
        frame->SetSize(size);
        PumpEvents();
        frame->SendSizeEvent();
        const wxSize client = frame->GetClientSize();
        // The log fills its pane, whose top edge is dragged to resize it.
        EXPECT_EQ(frame->GetLogPane()->GetRect(), wxRect(0, client.y - 100, client.x, 100));
        EXPECT_EQ(frame->GetLogWindow()->GetParent(), frame->GetLogPane());
        EXPECT_GE(frame->GetLogWindow()->GetSize().y, 90);
        EXPECT_EQ(frame->GetClientWindow()->GetRect(), wxRect(0, 0, client.x, client.y - 100));
    }
}

TEST_F(LogWindow, ShowsMessagesExactlyAsFormatted)
{
    LogPrintf("Image \"%s\" loaded in Test Frame.\n", "/tmp/100%s %d%%.png");
    LogPrintf("%d%% done, %.4f\n", 50, 0.5);
    LogErrorPrintf("Can't load image \"%s\".\n", "/tmp/a%sb.txt");
    EXPECT_EQ(NewLog(), "Image \"/tmp/100%s %d%%.png\" loaded in Test Frame.\n"
                        "50% done, 0.5000\n"
                        "Error: Can't load image \"/tmp/a%sb.txt\".\n");
}

TEST_F(LogWindow, WorkerLinesArriveInOrderWhileTheGuiWaits)
{
    std::thread worker([] {
        for (int i = 0; i < 200; ++i)
            LogPrintf("line %d\n", i);
    });
    std::string expected;
    for (int i = 0; i < 200; ++i)
        expected += "line " + std::to_string(i) + "\n";
    WaitUntil([&] { return NewLog().size() >= expected.size(); });
    worker.join();
    EXPECT_EQ(NewLog(), expected);
}

TEST_F(LogWindow, WorkerLinesComeBeforeTheGuiLineThatFollowsThem)
{
    // As an analysis window does: the worker logs and then reports 100; the
    // GUI thread, having seen 100, logs its own line at once, with no chance
    // to run the event loop in between.
    SetSharedProgress(0);
    std::thread worker([] {
        for (int i = 0; i < 50; ++i)
            LogPrintf("step %d\n", i);
        LogPrintf("Done.\n");
        SetSharedProgress(100);
    });
    while (GetSharedProgress() != 100)
        std::this_thread::yield();
    LogPrintf("Results shown.\n");
    worker.join();

    std::string expected;
    for (int i = 0; i < 50; ++i)
        expected += "step " + std::to_string(i) + "\n";
    expected += "Done.\nResults shown.\n";
    EXPECT_EQ(NewLog(), expected);
    // Nothing is delivered twice once the wake-up arrives.
    PumpEvents();
    EXPECT_EQ(NewLog(), expected);
}

TEST_F(LogWindow, WorkerLinesAreNotLostWhenTheFrameCloses)
{
    // Lines logged by a worker before the frame closes still reach the window.
    std::thread worker([] { LogPrintf("Terminating worker threads ...\n"); });
    worker.join();
    wxTextCtrl* log = frame->GetLogWindow();
    frame->Close(true);
    EXPECT_EQ(log->GetValue(), "Log window.\nTerminating worker threads ...\n");
}

} // namespace
