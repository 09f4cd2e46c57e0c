// Closing an analysis window during its run, in every window kind (the
// neighbourhood window's series is in nbd_window_test.cpp), with a close that
// cannot be vetoed (as when the system ends the session): the run ends as
// cancelled, the handler that started it stops at once, and the window is
// destroyed only after that handler has returned. Run under
// AddressSanitizer, a window freed too early shows here.
#include <functional>
#include <string>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "widgets/im_win.h"
#include "gui_test.h"
#include "tolerance_test_helpers.h"
#include "window_test_dialogs.h"
#include "window_test_images.h"
#include "windows/mdi_dis_child.h"
#include "windows/mdi_eq_child.h"
#include "windows/mdi_se_child.h"
#include "windows/mdi_nbd_child.h"
#include "windows/mdi_tol_child.h"
#include "windows/mdi_tol_ni_child.h"
#include "windows/mdi_tol_ni_child_cbir.h"

using namespace rarure;

namespace {

// Takes a table of cases through the same steps: `open` makes a window and loads its images, `run`
// presses the button that starts the calculation, and a watch on the progress dialog closes the
// window from inside that calculation. The checks that follow depend on their order: the log and
// the surviving window are looked at before events are pumped, because pumping them is what lets
// the window go. The fixture writes the image files, and the cases share one frame and one log, so
// a case must leave no window behind for the next.
class CloseDuringRunTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        ramp = dir.Path("ramp.png");
        ASSERT_TRUE(GreyRamp().SaveFile(ramp, wxBITMAP_TYPE_PNG));
        // A second file with the same picture is there for the image query case, which loads the
        // whole directory and needs more than one image to compare.
        ASSERT_TRUE(GreyRamp().SaveFile(dir.Path("ramp2.png"), wxBITMAP_TYPE_PNG));
    }

    // The hook answers the file dialog with `path` while the button's handler is running, so the
    // image is loaded by the time this returns.
    void LoadInto(wxButton* load, const std::string& path)
    {
        wxTEST_DIALOG(SendButton(load), ExpectFileDialog(path));
    }

    ScratchDir dir;
    std::string ramp;
};

TEST_F(CloseDuringRunTest, WindowClosedDuringItsRunGoesAfterTheRunEnded)
{
    struct Case {
        const char* what;
        // Opens the window with its image(s) loaded.
        std::function<AnalysisChild*()> open;
        // Starts the run as the user does; returns once its handler has.
        std::function<void(AnalysisChild*)> run;
        // Looked for only in the log text that this case adds.
        const char* cancelLines;
        // What the window would have shown after the run, had it gone on.
        std::function<bool(AnalysisChild*)> showsResults;
    };
    const char* const stopLine = "User terminated calculations\n";
    // Searched for as one piece, so "Done." must come directly after the terminating line: the log
    // has to show that stopping the workers was also finished.
    const char* const terminateLines = "Terminating worker threads ...\nDone.\n";
    // Shared by the two feature display cases, which differ only in the button that starts the
    // run. The size is set after the image is loaded, since the field takes input only from then
    // on.
    const auto features = [&] {
        auto* window = frame->OpenAnalysisWindow<MdiDisChild>(kFeatureDisplayWindowTitles);
        LoadInto(window->GetLoadButton(), ramp);
        ChooseEntry(window->GetFeatureBox(), "Average Grey");
        window->GetSizeText()->SetValue("8");
        return window;
    };
    // The casts in `run` and `showsResults` are unchecked. They hold because a case hands these
    // functions only the window that its own `open` made, so a new entry must name the same class
    // in all three.
    const Case cases[] = {
        {"equivalence class",
         [&] {
             auto* window = frame->OpenAnalysisWindow<MdiEqChild>(kEqClassWindowTitles);
             LoadInto(window->GetLoadButton(), ramp);
             return window;
         },
         [](AnalysisChild* window) {
             wxTEST_DIALOG(SendButton(static_cast<MdiEqChild*>(window)->GetSetParametersButton()),
                           RunWith("8", {"Average Grey"}));
         },
         stopLine, [](AnalysisChild* window) { return static_cast<MdiEqChild*>(window)->GetClassPane()->HasImage(); }},
        {"segmentation evaluation",
         [&] {
             auto* window = frame->OpenAnalysisWindow<MdiSEChild>(kSegEvalWindowTitles);
             // One press of the load button asks for two files in turn; the same ramp serves as
             // both.
             wxTEST_DIALOG(SendButton(window->GetLoadButton()), ExpectFileDialog(ramp), ExpectFileDialog(ramp));
             return window;
         },
         [](AnalysisChild* window) {
             wxTEST_DIALOG(SendButton(static_cast<MdiSEChild*>(window)->GetErodeButton()),
                           RunWith("8", {"Average Grey"}));
         },
         stopLine,
         [](AnalysisChild* window) { return static_cast<MdiSEChild*>(window)->GetQuotientPane()->HasImage(); }},
        {"feature display, values", features,
         [](AnalysisChild* window) { SendButton(static_cast<MdiDisChild*>(window)->GetDisplayFeatureButton()); },
         stopLine, [](AnalysisChild* window) { return static_cast<MdiDisChild*>(window)->GetValuePane()->HasImage(); }},
        {"feature display, classes", features,
         [](AnalysisChild* window) { SendButton(static_cast<MdiDisChild*>(window)->GetCalcEqClassButton()); },
         stopLine, [](AnalysisChild* window) { return static_cast<MdiDisChild*>(window)->GetClassPane()->HasImage(); }},
        {"tolerance class",
         [&] {
             auto* window = frame->OpenAnalysisWindow<MdiTolChild>(kTolClassWindowTitles);
             LoadInto(window->GetLoadButton(), ramp);
             return window;
         },
         [](AnalysisChild* window) {
             wxTEST_DIALOG(SendButton(static_cast<MdiTolChild*>(window)->GetSetParametersButton()),
                           RunWith(RampRun()));
         },
         terminateLines,
         [](AnalysisChild* window) { return static_cast<MdiTolChild*>(window)->GetResultPane()->HasImage(); }},
        {"near image",
         [&] {
             auto* window = frame->OpenAnalysisWindow<MdiTolNIChild>(kNearImagePairWindowTitles);
             wxTEST_DIALOG(SendButton(window->GetLoadButton()), ExpectFileDialog(ramp), ExpectFileDialog(ramp));
             return window;
         },
         [](AnalysisChild* window) {
             wxTEST_DIALOG(SendButton(static_cast<MdiTolNIChild*>(window)->GetSetParametersButton()),
                           RunWith(RampRun()));
         },
         terminateLines,
         [](AnalysisChild* window) {
             return !static_cast<MdiTolNIChild*>(window)->GetValueField(0)->GetValue().empty();
         }},
        {"image query",
         [&] {
             // The first dialog picks the query image and the second the directory, here the
             // scratch directory with ramp.png and ramp2.png.
             auto* window = frame->OpenAnalysisWindow<MdiTolNIChildCBIR>(kNearImageQueryWindowTitles);
             // Two images, so a handler that went on would start another comparison.
             wxTEST_DIALOG(SendButton(window->GetLoadButton()), ExpectFileDialog(ramp), ExpectDirDialog(dir.Path("")));
             return window;
         },
         [](AnalysisChild* window) {
             wxTEST_DIALOG(SendButton(static_cast<MdiTolNIChildCBIR*>(window)->GetSetParametersButton()),
                           RunWith(RampRun()));
         },
         terminateLines,
         [](AnalysisChild* window) { return !static_cast<MdiTolNIChildCBIR*>(window)->GetRankings().Empty(); }},
        {"neighbourhood, objects",
         [&] {
             auto* window = frame->OpenAnalysisWindow<MdiNbdChild>(kNeighbourhoodWindowTitles);
             wxTEST_DIALOG(SendButton(window->GetLoadButton()), ExpectFileDialog(ramp), ExpectFileDialog(ramp));
             return window;
         },
         [](AnalysisChild* window) {
             wxTEST_DIALOG(SendButton(static_cast<MdiNbdChild*>(window)->GetSetParametersButton()),
                           RunWith("8", {"Average Grey"}));
         },
         stopLine, [](AnalysisChild* window) { return static_cast<MdiNbdChild*>(window)->ObjectsReady(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AnalysisChild* window = c.open();
        // Fails if the previous case left its window open, which would also spoil the count of 0
        // expected after the close.
        ASSERT_EQ(AnalysisWindowCount, 1);
        // Becomes null when the window is destroyed, so it can be asked later when the plain
        // pointer may no longer be used.
        wxWeakRef<wxWindow> alive(window);
        // The log still holds the lines of earlier cases, and several cases expect the same text.
        // Cutting off this length later keeps an old cancel line from passing for a new one.
        const std::string before = NewLog();
        bool closed = false;
        {
            // May be called more than once in a run. The flag is set before `Close`, so a call
            // that arrives during the close, or after it, does not close the window a second time.
            ProgressDialogWatch watch([&](int) {
                if (!closed) {
                    closed = true;
                    window->Close(true);
                }
                return false;
            });
            c.run(window);
        }
        // Without a progress dialog nothing was closed, and the checks below would say nothing
        // about cancelling, so the test stops here.
        ASSERT_TRUE(closed) << "no run started";
        // The window leaves the count when it closes, not when it is destroyed: the count is
        // already 0 here while the object still exists.
        EXPECT_EQ(AnalysisWindowCount, 0);
        const std::string log = NewLog().substr(before.size());
        EXPECT_NE(log.find(c.cancelLines), std::string::npos) << log;
        // Until the event loop runs, the window is still there, and its
        // handler has left it as it was.
        ASSERT_TRUE(alive) << "destroyed while its handler still ran";
        // Calls into the window through the plain pointer, which is why the check before it is an
        // ASSERT that ends the test when the window is gone.
        EXPECT_FALSE(c.showsResults(window)) << "the handler went on after the run";
        // Pumps events until the weak reference is null, which also clears the window away before
        // the next case opens its own.
        EXPECT_TRUE(WaitUntil([&] { return !alive; }));
        // A static query, so it can still be asked now that the window itself is gone.
        EXPECT_FALSE(AnalysisChild::CalculationInProgress());
    }
}

} // namespace
