// The tolerance class window and its class display: load, run, the classes of
// a clicked object stepped through and outlined, colours, Clear and Close,
// save, clicks before a run, the class display of an object in no class, a
// subimage size below 1, and a cancel while the search threads work.
#include <wx/button.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/toolbar.h>

#include "widgets/dialog_style.h"
#include "widgets/im_win.h"
#include "gui_test.h"
#include "one_image_window_test.h"
#include "tolerance_test_helpers.h"
#include "window_test_images.h"
#include "windows/feat_dialog.h"
#include "windows/mdi_tol_child.h"
#include "windows/tc_display.h"

using namespace rarure;

namespace {

class TolWindowTest : public OneImageWindowTest<MdiTolChild> {
protected:
    TolWindowTest() : OneImageWindowTest(kTolClassWindowTitles) {}

    void SetUp() override
    {
        MainFrameTest::SetUp();
        ramp = dir.Path("ramp.png");
        ASSERT_TRUE(GreyRamp().SaveFile(ramp, wxBITMAP_TYPE_PNG));
    }

    // The ramp loaded and its classes computed with Average Grey, size 8 and
    // epsilon 0.45.
    MdiTolChild* OpenWithResults()
    {
        MdiTolChild* window = Open();
        Load(window, ramp);
        wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(RampRun()));
        return window;
    }

    // The drawing of `members` on the ramp, object 2 (the one clicked) with
    // its diagonals.
    static wxImage Drawn(const std::vector<int>& members, int colour)
    {
        return ExpectedClassDrawing(GreyRamp(), kRampBlockSize, members, 2, colour);
    }


    std::string ramp;
};

TEST_F(TolWindowTest, OpensFromTheMainFrameWithItsPanesAndDialog)
{
    SendMenuCommand(frame, ID_NEW_TOL_WINDOW);
    auto* window = dynamic_cast<MdiTolChild*>(frame->GetActiveChild());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetId(), ID_WINDOW_TOL_CLASS);
    EXPECT_EQ(window->GetTitle(), "Image Tolerance Class Frame 1");
    EXPECT_EQ(window->GetInputPane()->GetId(), ID_PANE_TOL_INPUT);
    EXPECT_EQ(window->GetResultPane()->GetId(), ID_PANE_TOL_RESULT);
    EXPECT_EQ(window->GetLoadButton()->GetId(), ID_TOL_LOAD_IMAGE);
    EXPECT_EQ(window->GetSetParametersButton()->GetId(), ID_TOL_SET_PARAMETERS);
    EXPECT_TRUE(window->GetLoadButton()->IsEnabled());
    EXPECT_FALSE(window->GetSetParametersButton()->IsEnabled());
    FeatDialog* dialog = window->GetParameterDialog();
    EXPECT_EQ(dialog->GetName(), "TOLparaDialog");
    EXPECT_EQ(dialog->GetTitle(), "Tolerance Class Parameter Selection");
    EXPECT_NE(dialog->GetNearSetPage()->GetEpsilonText(), nullptr);
    EXPECT_TRUE(dialog->HasSearchPage());
    EXPECT_EQ(dialog->GetNotebook()->GetPageText(0), "Near Set Parameters");
    EXPECT_FALSE(window->GetMenuBar()->IsEnabled(ID_SAVE_RESULT));
    EXPECT_EQ(AnalysisWindowCount, 1);
}

TEST_F(TolWindowTest, RunShowsTheImageAndKeepsTheClasses)
{
    MdiTolChild* window = Open();
    Load(window, ramp);
    EXPECT_EQ(NewLog(), "Image \"" + ramp + "\" loaded in Tolerance Class Frame.\n");
    EXPECT_TRUE(window->GetSetParametersButton()->IsEnabled());

    ProgressDialogWatch watch;
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(RampRun()));
    EXPECT_EQ(watch.title, "Tolerance Class Calculation Progress");
    EXPECT_EQ(watch.message, "Calculating Tolerance Classes ...");
    ExpectRunLog(NewLog(), "Image \"" + ramp + "\" loaded in Tolerance Class Frame.\n" + kRampRunStart +
                               "Creating objects from subimages ... \n",
                 "Done (Click on images to see tolerance classes).\n");

    EXPECT_EQ(ClassList(window->GetEngine().Classes()), kRampClasses);
    EXPECT_TRUE(SameImages(window->GetResultPane()->GetImage(), GreyRamp()));
    EXPECT_TRUE(window->GetInputPane()->IsClickable());
    EXPECT_TRUE(window->GetResultPane()->IsClickable());
    EXPECT_TRUE(window->GetMenuBar()->IsEnabled(ID_SAVE_RESULT));
    EXPECT_TRUE(SaveToolEnabled());
}

// Object 2 lies in three classes: the display steps through them in
// collection order, redraws in black on request and leaves its last drawing
// in the result pane on Close, which a save then writes.
TEST_F(TolWindowTest, ClassDisplayStepsThroughTheClassesOfTheClickedObject)
{
    MdiTolChild* window = OpenWithResults();
    ImWin* result = window->GetResultPane();
    const std::string before = NewLog();
    Browse<TCDisplay>([&] { ClickPane(result, 17, 3); }, result, [&](TCDisplay* display) {
                      EXPECT_EQ(display->GetTitle(), "Tolerance Class Display");
                      EXPECT_EQ(display->GetName(), "TCD_Dialog");
                      EXPECT_TRUE(display->IsSingleImage());
                      EXPECT_EQ(display->GetCountText()->GetLabel(), "of 3");
                      EXPECT_EQ(display->GetSpin()->GetMin(), 1);
                      EXPECT_EQ(display->GetSpin()->GetMax(), 3);
                      EXPECT_EQ(display->GetSpin()->GetValue(), 1);
                      EXPECT_EQ(display->GetColourBox()->GetString(0), "White");
                      EXPECT_EQ(display->GetColourBox()->GetString(1), "Black");
                      EXPECT_EQ(display->GetColourBox()->GetColumnCount(), 2u);
                      EXPECT_EQ(display->GetColourBox()->GetSelection(), 0);
                      for (int n = 1; n <= 3; ++n) {
                          SCOPED_TRACE(n);
                          if (n > 1)
                              StepTo(display, n);
                          EXPECT_TRUE(SameImages(result->GetImage(), Drawn(kRampClasses[n - 1], 0)));
                      }
                      ChooseColour(display, 1);
                      EXPECT_EQ(display->GetSpin()->GetValue(), 3);
                      EXPECT_TRUE(SameImages(result->GetImage(), Drawn(kRampClasses[2], 1)));
                      SendButton(display->GetCloseButton());
                      return display->GetReturnCode();
                  });
    EXPECT_EQ(NewLog().substr(before.size()),
              "Displaying tolerance classes for subimage located at (x,y): (17,3).\n");
    const wxImage kept = Drawn(kRampClasses[2], 1);
    EXPECT_TRUE(SameImages(result->GetImage(), kept));

    wxTEST_DIALOG(SendMenuCommand(window, ID_SAVE_RESULT), ExpectFileDialog(dir.Path("out.png"), 2));
    EXPECT_EQ(NewLog().substr(before.size()),
              "Displaying tolerance classes for subimage located at (x,y): (17,3).\n"
              "Saving tolerance class image to:\t'" + dir.Path("out_TOL.png") + "'.\n");
    wxImage written;
    ASSERT_TRUE(written.LoadFile(dir.Path("out_TOL.png"), wxBITMAP_TYPE_PNG));
    EXPECT_TRUE(SameImages(written, kept));
}

// A click on the input pane opens the same display, drawing in the result
// pane; "Clear" brings back the unmarked image.
TEST_F(TolWindowTest, ClearRestoresTheUnmarkedImage)
{
    MdiTolChild* window = OpenWithResults();
    ImWin* result = window->GetResultPane();
    Browse<TCDisplay>([&] { ClickPane(window->GetInputPane(), 1, 14); }, window, [&](TCDisplay* display) {
        // Object 3: in {1, 2, 3}, {2, 3, 4} and {3, 4, 5}.
        EXPECT_EQ(display->GetCountText()->GetLabel(), "of 3");
        EXPECT_TRUE(SameImages(result->GetImage(), ExpectedClassDrawing(GreyRamp(), kRampBlockSize, {1, 2, 3}, 3, 0)));
        SendButton(display->GetClearButton());
        return 0;
    });
    PumpEvents();
    EXPECT_EQ(OpenBrowser<TCDisplay>(window), nullptr) << "Clear closes the display";
    EXPECT_TRUE(SameImages(result->GetImage(), GreyRamp()));
}

// The class display stays open beside the window, which stays usable: a
// click on another object shows that object's classes in the same display,
// three classes or more can be stepped with the slider, and a new run closes
// it.
TEST_F(TolWindowTest, ClassDisplayStaysBesideTheWindowAndFollowsClicks)
{
    MdiTolChild* window = OpenWithResults();
    ImWin* result = window->GetResultPane();
    ClickPane(result, 17, 3);  // object 2: in {0, 1, 2}, {1, 2, 3} and {2, 3, 4}
    TCDisplay* display = OpenBrowser<TCDisplay>(window);
    ASSERT_NE(display, nullptr);
    EXPECT_FALSE(display->IsModal());
    EXPECT_EQ(display->GetCountText()->GetLabel(), "of 3");
    ASSERT_TRUE(display->GetSlider()->IsShown());
    display->GetSlider()->SetValue(3);
    wxCommandEvent slid(wxEVT_SLIDER, display->GetSlider()->GetId());
    slid.SetEventObject(display->GetSlider());
    slid.SetInt(3);
    display->GetSlider()->ProcessWindowEvent(slid);
    EXPECT_EQ(display->GetSpin()->GetValue(), 3);
    EXPECT_TRUE(SameImages(result->GetImage(), ExpectedClassDrawing(GreyRamp(), kRampBlockSize, {2, 3, 4}, 2, 0)));

    ClickPane(result, 1, 1);  // object 0: in {0, 1, 2} only
    EXPECT_EQ(OpenBrowser<TCDisplay>(window), display) << "the same display";
    EXPECT_EQ(display->GetCountText()->GetLabel(), "of 1");
    EXPECT_EQ(display->GetSpin()->GetValue(), 1);
    EXPECT_FALSE(display->GetSlider()->IsShown());
    EXPECT_TRUE(SameImages(result->GetImage(), ExpectedClassDrawing(GreyRamp(), kRampBlockSize, {0, 1, 2}, 0, 0)));

    const wxWeakRef<wxWindow> alive(display);
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(RampRun()));
    EXPECT_TRUE(WaitUntil([&] { return !alive; })) << "a new run closes the display of the old classes";
}

TEST_F(TolWindowTest, NothingToClickOrSaveBeforeAResult)
{
    MdiTolChild* window = Open();
    SendMenuCommand(window, ID_SAVE_RESULT);
    Load(window, ramp);
    // No class display opens: an unexpected dialog would fail the test.
    ClickPane(window->GetInputPane(), 1, 1);
    ImageClickEvent click(ID_PANE_TOL_RESULT, true, 1, 1);
    window->ProcessWindowEvent(click);
    SendMenuCommand(window, ID_SAVE_RESULT);
    EXPECT_EQ(NewLog(), "No result to save. Run algorithm.\nImage \"" + ramp +
                            "\" loaded in Tolerance Class Frame.\nNo result to save. Run algorithm.\n");

    // Loading again ends the results: the result pane is emptied and clicks
    // do nothing until the next run.
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(RampRun()));
    Load(window, ramp);
    EXPECT_FALSE(window->GetResultPane()->HasImage());
    const std::string before = NewLog();
    ImageClickEvent again(ID_PANE_TOL_INPUT, true, 1, 1);
    window->ProcessWindowEvent(again);
    EXPECT_EQ(NewLog(), before);
}

// An object in no class (here: an engine given the image but not yet run)
// shows "of 0", cannot be stepped, and draws the plain image.
TEST_F(TolWindowTest, ClassDisplayOfAnObjectInNoClass)
{
    TolClassEngine engine;
    engine.SetSubimageSize(kRampBlockSize);
    engine.SetFeatures(1, 1, 0.45);
    engine.SetImage(FromWxImage(GreyRamp()));
    MdiTolChild* window = Open();
    ImWin* pane = window->GetResultPane();
    TCDisplay display(window, wxID_ANY, kTCDisplayTitle, wxDefaultPosition,
                      wxSize(kTCDisplayWidth, kTCDisplayHeight), kDialogStyle, kTCDisplayName, engine, 17, 3,
                      pane);
    EXPECT_EQ(display.ClassCount(), 0);
    EXPECT_EQ(display.GetCountText()->GetLabel(), "of 0");
    EXPECT_FALSE(display.GetSpin()->IsEnabled());
    EXPECT_TRUE(SameImages(pane->GetImage(), GreyRamp()));
    ChooseColour(&display, 1);
    EXPECT_TRUE(SameImages(pane->GetImage(), GreyRamp()));
}

TEST_F(TolWindowTest, SubimageSizeBelowOneIsRefused)
{
    MdiTolChild* window = Open();
    Load(window, ramp);
    const std::string before = NewLog();
    RunChoices zero = RampRun();
    zero.size = "0";
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(zero),
                  ExpectMessageBox(wxOK, "Subimage size must be at least 1 (it is 0).", "Error"));
    EXPECT_EQ(NewLog(), before);
}

// Cancel while the search threads build the classes: they are stopped and
// waited for, and the three lines are logged; nothing is shown and clicks
// find no results.
TEST_F(TolWindowTest, CancelTerminatesTheSearchThreads)
{
    const std::string noise = dir.Path("noise.png");
    ASSERT_TRUE(LongRunImage(kLongRunSide).SaveFile(noise, wxBITMAP_TYPE_PNG));
    MdiTolChild* window = Open();
    Load(window, noise);
    const std::string before = NewLog();
    {
        ProgressDialogWatch watch(AtProgress(1));
        wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(LongRun()));
        EXPECT_TRUE(watch.cancelled);
    }
    const std::string log = NewLog().substr(before.size());
    ExpectRunLog(log, std::string(kLongRunStart) + "Creating objects from subimages ... \n",
                 "Terminating worker threads ...\nDone.\n");
    EXPECT_EQ(log.find("Done (Click"), std::string::npos) << "the search was cut short";
    EXPECT_FALSE(window->GetResultPane()->HasImage());
    const std::string afterCancel = NewLog();
    ImageClickEvent click(ID_PANE_TOL_INPUT, true, 1, 1);
    window->ProcessWindowEvent(click);
    EXPECT_EQ(NewLog(), afterCancel);
    FocusWindow(window);
    EXPECT_FALSE(SaveToolEnabled());
}

// A window closed for good while one of its handlers waits on a dialog of the
// window with its class display open closes the display with it; a window
// closed while its parameter dialog is up goes once that handler has
// returned, and a run asked for in the dialog does not start.
TEST_F(TolWindowTest, ClosedWhileItsDialogIsUpGoesAfterTheHandler)
{
    MdiTolChild* window = OpenWithResults();
    wxWeakRef<wxWindow> alive(window);
    ClickPane(window->GetResultPane(), 17, 3);
    const wxWeakRef<wxWindow> display(OpenBrowser<TCDisplay>(window));
    ASSERT_TRUE(display);
    window->Close(true);
    EXPECT_EQ(AnalysisWindowCount, 0);
    EXPECT_TRUE(WaitUntil([&] { return !alive && !display; }));

    window = OpenWithResults();
    alive = window;
    const std::string before = NewLog();
    const RunChoices choices = RampRun();
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), ExpectModalDo<FeatDialog>([&](FeatDialog* dialog) {
                      window->Close(true);
                      MyPanelTol* page = dialog->GetNearSetPage();
                      SpinTo(page->GetSpin(), static_cast<int>(choices.features.size()));
                      for (size_t i = 0; i < choices.features.size(); ++i)
                          ChooseEntry(page->GetChooser(static_cast<int>(i)), choices.features[i]);
                      SendButton(dialog->GetRunButton());
                      return dialog->GetReturnCode();
                  }));
    ASSERT_TRUE(alive);
    EXPECT_EQ(NewLog(), before) << "a run started in a closing window";
    EXPECT_FALSE(AnalysisChild::CalculationInProgress());
    EXPECT_TRUE(WaitUntil([&] { return !alive; }));
}

} // namespace
