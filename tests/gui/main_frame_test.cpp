// The main frame: start-up, menus, toolbar, opening windows, Save result and
// the exit question.
#include <vector>

#include <wx/app.h>
#include <wx/menu.h>
#include <wx/statusbr.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "app/gen_dialog.h"
#include "widgets/ids.h"
#include "app/sel_ni.h"
#include "widgets/resources.h"
#include "core/util/log.h"
#include "gui_test.h"

using namespace rarure;

namespace {

using MainFrame = MainFrameTest;

// Uses plain TEST with no fixture, so it looks at the window the running application itself holds
// as its top window, not at a frame a fixture member points to.
TEST(MainAppTest, StartsTheMainFrameAsTheTopWindow)
{
    // The cast gives null both when there is no top window and when it is of another type, so the
    // assert below covers both before the pointer is used.
    auto* frame = dynamic_cast<SystemMDI*>(wxTheApp->GetTopWindow());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetTitle(), "Rarure Ruduzi");
    EXPECT_EQ(frame->GetSize(), wxSize(1024, 768));
    EXPECT_TRUE(frame->IsShown());
    // The image formats the open dialogs offer can be read.
    for (wxBitmapType type : {wxBITMAP_TYPE_PNG, wxBITMAP_TYPE_JPEG, wxBITMAP_TYPE_GIF, wxBITMAP_TYPE_PCX,
                              wxBITMAP_TYPE_PNM, wxBITMAP_TYPE_TIFF, wxBITMAP_TYPE_TGA, wxBITMAP_TYPE_XPM,
                              wxBITMAP_TYPE_ICO, wxBITMAP_TYPE_CUR, wxBITMAP_TYPE_ANI, wxBITMAP_TYPE_BMP})
        EXPECT_NE(wxImage::FindHandler(type), nullptr) << "no handler for type " << type;
}

// Compares the File menu with a table, entry by entry, so adding, removing or moving a command
// means changing the table in the same order.
TEST_F(MainFrame, FileMenuHoldsTheCommandsInOrderWithSaveDisabled)
{
    const wxMenuBar* bar = frame->GetMenuBar();
    ASSERT_EQ(bar->GetMenuCount(), 2u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Help");

    struct Item {
        int id;
        const char* label;
        const char* help;
    };
    // The labels keep the "&" mnemonics and the tab with its shortcut, because GetItemLabel
    // returns the raw text. A changed shortcut therefore fails here too.
    const std::vector<Item> expected = {
        {ID_NEW_EQ_WINDOW, "New &equiv. class window\tAlt-E",
         "Create a new window for calculating image equivalence classes."},
        {ID_NEW_TOL_WINDOW, "New &tol. class window\tAlt-T",
         "Create a new window for calculating image tolerance classes."},
        {ID_NEW_SEG_EVAL_WINDOW, "New seg. ev&al. window\tAlt-A", "Create a new window for segmentation evaluation."},
        {ID_NEW_NEAR_IMAGE_WINDOW, "New &near image window\tAlt-N",
         "Create a new window for measuring the nearness of images."},
        {ID_NEW_NBD_WINDOW, "New neigh&bourhood window\tAlt-B",
         "Create a new neigh window for finding image neighbourhoods."},
        {ID_NEW_FEATURE_DISPLAY_WINDOW, "New feature &display window\tAlt-D",
         "Create a new window for observing the results of a probe function."},
        {ID_SAVE_RESULT, "&Save result\tAlt-S", ""},
        {ID_CLOSE_WINDOW, "Close window\tCtrl+W", "Close this window"},
        {ID_EXIT, "E&xit\tAlt-X", "Quit program."},
    };
    const wxMenuItemList& items = bar->GetMenu(0)->GetMenuItems();
    // Must stay fatal: the loop indexes the table by the menu's items, and a longer menu would
    // read past its end. A separator counts as an item too.
    ASSERT_EQ(items.size(), expected.size());
    size_t i = 0;
    for (const wxMenuItem* item : items) {
        SCOPED_TRACE(expected[i].label);
        EXPECT_EQ(item->GetId(), expected[i].id);
        EXPECT_EQ(item->GetItemLabel(), expected[i].label);
        EXPECT_EQ(item->GetHelp(), expected[i].help);
        // One comparison serves the whole menu: the right side is false for ID_SAVE_RESULT and
        // true for the other eight.
        EXPECT_EQ(item->IsEnabled(), expected[i].id != ID_SAVE_RESULT);
        ++i;
    }
    const wxMenuItem* about = bar->GetMenu(1)->FindItem(ID_ABOUT);
    ASSERT_NE(about, nullptr);
    EXPECT_EQ(about->GetItemLabel(), "&About");
}

// The toolbar repeats the window commands and Save under the same ids as the menu, but without
// Close window and Exit, so seven tools are expected against nine menu items.
TEST_F(MainFrame, ToolbarHasTheToolsInOrderAndSaveStartsDisabled)
{
    wxToolBar* toolbar = frame->GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->GetName(), "toolbar");
    const std::vector<std::pair<int, const char*>> expected = {
        {ID_NEW_EQ_WINDOW, "New equiv. class window"},   {ID_NEW_TOL_WINDOW, "New tol. class window"},
        {ID_NEW_SEG_EVAL_WINDOW, "New seg. eval. window"}, {ID_NEW_NEAR_IMAGE_WINDOW, "New near image window"},
        {ID_NEW_NBD_WINDOW, "New neigh. window"},         {ID_NEW_FEATURE_DISPLAY_WINDOW, "New feature display window"},
        {ID_SAVE_RESULT, "Save result"},
    };
    // Keeps GetToolByPos within range in the loop below. Separators would be counted as tools
    // here.
    ASSERT_EQ(toolbar->GetToolsCount(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const wxToolBarToolBase* tool = toolbar->GetToolByPos(static_cast<int>(i));
        SCOPED_TRACE(expected[i].second);
        EXPECT_EQ(tool->GetId(), expected[i].first);
        EXPECT_EQ(tool->GetShortHelp(), expected[i].second);
        EXPECT_EQ(tool->GetLongHelp(), "");
        EXPECT_EQ(tool->GetNormalBitmap().GetSize(), wxSize(48, 48));
        EXPECT_EQ(tool->IsEnabled(), expected[i].first != ID_SAVE_RESULT);
    }
    const wxToolBarToolBase* save = toolbar->FindById(ID_SAVE_RESULT);
    // Stops the test before the size of an invalid bitmap is asked for.
    ASSERT_TRUE(save->GetDisabledBitmap().IsOk());
    EXPECT_EQ(save->GetDisabledBitmap().GetSize(), wxSize(48, 48));

    EXPECT_EQ(frame->GetStatusBar()->GetFieldsCount(), 1);
}

TEST_F(MainFrame, SaveResultWithoutAnalysisWindowDoesNothing)
{
    SendMenuCommand(frame, ID_SAVE_RESULT);
    // Runs pending events first, so that a log line or a dialog that came late would still be
    // noticed.
    PumpEvents();
    EXPECT_EQ(NewLog(), "");
}

// The command is sent to the main frame, not to a child, and must be passed on. Two windows are
// open so that the counters can tell the active one from the other.
TEST_F(MainFrame, ToolbarSaveGoesToTheActiveAnalysisWindow)
{
    auto* first = frame->OpenAnalysisWindow<TestAnalysisWindow>(kTestWindowTitles);
    auto* second = frame->OpenAnalysisWindow<TestAnalysisWindow>(kTestWindowTitles);
    PumpEvents();
    second->Activate();
    PumpEvents();
    // If the activation had not taken effect, the counts below would say nothing about where the
    // command goes, so the test ends here.
    ASSERT_EQ(frame->GetActiveChild(), second);
    SendMenuCommand(frame, ID_SAVE_RESULT);
    EXPECT_EQ(second->saves, 1);
    EXPECT_EQ(first->saves, 0);
}

// The number in the title comes from the count of open windows: the first one makes the count 1
// and is called "Test Frame 1".
TEST_F(MainFrame, OpeningAWindowCountsNumbersAndEquipsIt)
{
    auto* window = frame->OpenAnalysisWindow<TestAnalysisWindow>(kTestWindowTitles);
    PumpEvents();
    EXPECT_EQ(AnalysisWindowCount, 1);
    EXPECT_EQ(window->number, 1);
    EXPECT_EQ(window->GetTitle(), "Test Frame 1");
    EXPECT_TRUE(window->IsShown());
    // A menu bar of its own, the same as the main frame's.
    wxMenuBar* bar = window->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    // Compares pointers: the child must hold a separate menu bar object, even though its contents
    // match.
    EXPECT_NE(bar, frame->GetMenuBar());
    EXPECT_EQ(bar->GetMenu(0)->GetMenuItemCount(), 9u);
    EXPECT_FALSE(bar->IsEnabled(ID_SAVE_RESULT));
}

// Windows 1, 2 and 3 are opened and the first is closed, which leaves a count of 2. The next
// window gets 2 + 1 = 3, the number the third one still bears.
TEST_F(MainFrame, AWindowOpenedAfterAnEarlierOneClosedMayRepeatANumber)
{
    std::vector<TestAnalysisWindow*> windows;
    for (int i = 0; i < 3; ++i)
        windows.push_back(frame->OpenAnalysisWindow<TestAnalysisWindow>(kTestWindowTitles));
    // Close(false) lets the window refuse, and true means it agreed. The pointer windows[0] must
    // not be used after this, as the window may be destroyed.
    EXPECT_TRUE(windows[0]->Close(false));
    PumpEvents();
    auto* next = frame->OpenAnalysisWindow<TestAnalysisWindow>(kTestWindowTitles);
    EXPECT_EQ(next->number, 3);
    EXPECT_EQ(next->GetTitle(), "Test Frame 3");
    EXPECT_EQ(windows[2]->GetTitle(), "Test Frame 3");
}

// Both commands are sent to the child window. The answer to the exit question is No, so the frame
// is still there when the test ends.
TEST_F(MainFrame, MenuCommandsAWindowDoesNotHandleReachTheMainFrame)
{
    auto* window = frame->OpenAnalysisWindow<TestAnalysisWindow>(kTestWindowTitles);
    PumpEvents();
    wxTEST_DIALOG(SendMenuCommand(window, ID_ABOUT), ExpectModalDo<GenDialog>([](GenDialog*) { return wxID_OK; }));
    wxTEST_DIALOG(SendMenuCommand(window, ID_EXIT),
                  ExpectMessageBox(wxNO, "1 window still open, close anyway?", "Please confirm"));
}

// Sends a real key press instead of a menu event, so it checks the shortcut itself. The frame must
// have the keyboard focus first, or the key goes elsewhere.
TEST_F(MainFrame, AltNAsksForTheKindOfNearImageWindow)
{
    frame->Raise();
    frame->SetFocus();
    PumpEvents();
    wxUIActionSimulator keyboard;
    // Set by the dialog handler. The key press is only queued by the simulator, so the wait on
    // this flag keeps events running until the dialog has come up.
    bool asked = false;
    wxTEST_DIALOG(
        {
            keyboard.Char('n', wxMOD_ALT);
            WaitUntil([&] { return asked; });
        },
        ExpectModalDo<SelNI>([&](SelNI* dialog) {
            asked = true;
            dialog->Close();
            return wxID_CANCEL;
        }));
}

// Every window command opens its kind of window, numbered by the count of
// open windows.
TEST_F(MainFrame, EveryWindowCommandOpensItsWindow)
{
    // The order matters: no window is closed between cases, so the numbers in the titles run from
    // 1 to 5. The near image command is not listed, as it first asks for a kind.
    const struct {
        int command;
        int windowId;
        const char* title;
    } cases[] = {
        {ID_NEW_EQ_WINDOW, ID_WINDOW_EQ_CLASS, "Image Equivalence Class Frame 1"},
        {ID_NEW_TOL_WINDOW, ID_WINDOW_TOL_CLASS, "Image Tolerance Class Frame 2"},
        {ID_NEW_SEG_EVAL_WINDOW, ID_WINDOW_SEG_EVAL, "Segmentation Evaluation Frame 3"},
        {ID_NEW_NBD_WINDOW, ID_WINDOW_NEIGHBOURHOOD, "Image Neighbourhood Frame 4"},
        {ID_NEW_FEATURE_DISPLAY_WINDOW, ID_WINDOW_FEATURE_DISPLAY, "Feature Display Frame 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        SendMenuCommand(frame, c.command);
        PumpEvents();
        wxMDIChildFrame* window = frame->GetActiveChild();
        ASSERT_NE(window, nullptr);
        EXPECT_EQ(window->GetId(), c.windowId);
        EXPECT_EQ(window->GetTitle(), c.title);
    }
    EXPECT_EQ(AnalysisWindowCount, 5);
}

// The exit question, by the number of analysis windows open.
struct ExitCase {
    // Number of windows to open before the exit command is sent; it also forms the name of the
    // test case.
    int windows;
    const char* question;  // nullptr: none asked
};

// GoogleTest finds this by argument lookup, so it must stay in the namespace of ExitCase. Without
// it a failing case would be shown as raw bytes.
void PrintTo(const ExitCase& c, std::ostream* out)
{
    *out << c.windows << " windows";
}

class ExitQuestion : public MainFrameTest, public ::testing::WithParamInterface<ExitCase> {};

TEST_P(ExitQuestion, YesClosesEverything)
{
    const ExitCase& c = GetParam();
    // Weak references turn null when their window is destroyed, so they can be tested afterwards,
    // where plain pointers would dangle.
    std::vector<wxWeakRef<wxWindow>> windows;
    for (int i = 0; i < c.windows; ++i)
        windows.emplace_back(frame->OpenAnalysisWindow<TestAnalysisWindow>(kTestWindowTitles));
    PumpEvents();
    wxWeakRef<wxWindow> alive(frame);

    // With no window open there is no question, and wrapping the command in an expected dialog
    // would fail because none appears.
    if (c.question) {
        wxTEST_DIALOG(SendMenuCommand(frame, ID_EXIT), ExpectMessageBox(wxYES, c.question, "Please confirm"));
    }
    else {
        SendMenuCommand(frame, ID_EXIT);  // any dialog fails the test
    }
    // The frame is not destroyed inside the command but later, from the event loop, so the checks
    // below have to wait for it.
    WaitUntil([&] { return !alive; });
    for (const auto& window : windows)
        EXPECT_FALSE(window);
    EXPECT_EQ(AnalysisWindowCount, 0);
}

// The three cases cover no question, the singular "1 window" and the plural "3 windows". The
// generated names must differ, so no two cases may have the same count.
INSTANTIATE_TEST_SUITE_P(ByWindowCount, ExitQuestion,
                         ::testing::Values(ExitCase{0, nullptr},
                                           ExitCase{1, "1 window still open, close anyway?"},
                                           ExitCase{3, "3 windows still open, close anyway?"}),
                         [](const auto& info) { return std::to_string(info.param.windows) + "Windows"; });

using ExitQuestionAnsweredNo = ExitQuestion;

// The alias gives these tests a suite name of their own, so they can be instantiated without the
// case of no windows, which has no question to answer No to.
TEST_P(ExitQuestionAnsweredNo, KeepsEverythingAndTheLogStillWorks)
{
    const ExitCase& c = GetParam();
    std::vector<wxWeakRef<wxWindow>> windows;
    for (int i = 0; i < c.windows; ++i)
        windows.emplace_back(frame->OpenAnalysisWindow<TestAnalysisWindow>(kTestWindowTitles));
    PumpEvents();

    wxTEST_DIALOG(SendMenuCommand(frame, ID_EXIT), ExpectMessageBox(wxNO, c.question, "Please confirm"));
    // Gives a wrongly scheduled destruction the chance to happen, so that the weak references
    // below would show it.
    PumpEvents();
    EXPECT_TRUE(frame->IsShown());
    for (const auto& window : windows)
        EXPECT_TRUE(window);
    EXPECT_EQ(AnalysisWindowCount, c.windows);
    LogPrintf("Still logging.\n");
    EXPECT_EQ(NewLog(), "Still logging.\n");
}

INSTANTIATE_TEST_SUITE_P(ByWindowCount, ExitQuestionAnsweredNo,
                         ::testing::Values(ExitCase{1, "1 window still open, close anyway?"},
                                           ExitCase{3, "3 windows still open, close anyway?"}),
                         [](const auto& info) { return std::to_string(info.param.windows) + "Windows"; });

// The window refuses to close although the question was answered Yes. The frame must be destroyed
// all the same, which the weak reference shows by turning null.
TEST_F(MainFrame, ClosingStopsAtAWindowThatRefusesAndStillEnds)
{
    auto* stubborn = frame->OpenAnalysisWindow<TestAnalysisWindow>(kTestWindowTitles);
    stubborn->refuseClose = true;
    wxWeakRef<wxWindow> alive(frame);
    wxTEST_DIALOG(SendMenuCommand(frame, ID_EXIT), wxExpectModal<wxMessageDialog>(wxYES));
    WaitUntil([&] { return !alive; });
    // The window went with the frame without its close handler.
    AnalysisWindowCount = 0;
}

// The control is read after the frame has closed. That works only because a closed frame is
// deleted later, by the event loop, so no events may be run between Close and the last check.
TEST_F(MainFrame, AfterClosingTheLogNoLongerReachesTheLogWindow)
{
    wxTextCtrl* logWindow = frame->GetLogWindow();
    frame->Close(true);
    LogPrintf("After the frame closed.\n");
    EXPECT_EQ(logWindow->GetValue(), "Log window.\n");
}

TEST(Resources, EveryNamedPictureLoadsAtItsSize)
{
    // The names are the keys the pictures are looked up by, and the sizes are in pixels. A picture
    // replaced by one of another size needs its entry changed.
    const std::vector<std::pair<const char*, wxSize>> pictures = {
        {"iconEQ", {48, 48}},     {"iconTOL", {48, 48}},      {"iconSE", {48, 48}},     {"iconNI", {48, 48}},
        {"iconNBD", {48, 48}},    {"iconDIS", {48, 48}},      {"iconS", {48, 48}},      {"iconSG", {48, 48}},
        {"iconZin", {48, 48}},    {"iconZout", {48, 48}},     {"iconHand", {48, 48}},   {"iconSys", {32, 32}},
        {"iconF", {20, 20}},      {"iconResults", {437, 299}}, {"logoProject", {218, 84}},
        {"logoNearSets", {218, 73}}, {"logoObjects", {205, 67}},
    };
    for (const auto& [name, size] : pictures) {
        SCOPED_TRACE(name);
        const wxBitmap bitmap = LoadBitmapResource(name);
        // Ends the whole test at the first picture that fails to load, so those after it in the
        // table go unchecked in that run.
        ASSERT_TRUE(bitmap.IsOk());
        EXPECT_EQ(bitmap.GetSize(), size);
    }
    // Icons are loaded by a separate function, so the name already checked as a bitmap is checked
    // once more as an icon.
    EXPECT_EQ(LoadIconResource("iconSys").GetSize(), wxSize(32, 32));
}

} // namespace
