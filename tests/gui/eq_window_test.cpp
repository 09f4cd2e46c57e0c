// The equivalence class window: load, parameters, run, clicks, save, cancel,
// focus and close, on small images written by the tests.
#include <functional>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/weakref.h>

#include "widgets/im_win.h"
#include "gui_test.h"
#include "one_image_window_test.h"
#include "window_test_dialogs.h"
#include "window_test_images.h"
#include "windows/feat_dialog.h"
#include "windows/mdi_eq_child.h"

using namespace rarure;

namespace {

// Each test starts with a main frame and a freshly written blocks image, opens MdiEqChild windows
// in that frame and answers their dialogs from code. What a window did is then read back from its
// panes, its engine, the save tool and the log.
class EqWindowTest : public OneImageWindowTest<MdiEqChild> {
protected:
    EqWindowTest() : OneImageWindowTest(kEqClassWindowTitles) {}

    // The base set-up comes first because the image is written under the fixture's directory. A
    // failed ASSERT here makes GoogleTest skip the test body, so no test goes on to load a picture
    // that is not there.
    void SetUp() override
    {
        MainFrameTest::SetUp();
        blocks = dir.Path("blocks.png");
        ASSERT_TRUE(GreyBlocks().SaveFile(blocks, wxBITMAP_TYPE_PNG));
    }

    // Loads the blocks image and runs with Average Grey at size 4.
    MdiEqChild* OpenWithResults()
    {
        MdiEqChild* window = Open();
        Load(window, blocks);
        // The button opens the parameter dialog modally, so wxTEST_DIALOG has to wrap the click:
        // it answers the dialog through RunWith instead of waiting for a user. Callers use the
        // panes straight after this returns, with no wait of their own.
        wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith("4", {"Average Grey"}));
        return window;
    }


    // Full path of the image written in SetUp. It also appears word for word in the expected log
    // lines, so tests build those from it.
    std::string blocks;
};

TEST_F(EqWindowTest, OpensFromTheMainFrameWithItsPanes)
{
    SendMenuCommand(frame, ID_NEW_EQ_WINDOW);
    auto* window = dynamic_cast<MdiEqChild*>(frame->GetActiveChild());
    // The cast gives null when the active child is another kind of window, and the ASSERT ends the
    // test before the pointer is used below.
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetId(), ID_WINDOW_EQ_CLASS);
    EXPECT_EQ(window->GetTitle(), "Image Equivalence Class Frame 1");
    EXPECT_EQ(window->GetImagePane()->GetId(), ID_PANE_EQ_TOP);
    EXPECT_EQ(window->GetQuotientPane()->GetId(), ID_PANE_EQ_BOTTOM_LEFT);
    EXPECT_EQ(window->GetClassPane()->GetId(), ID_PANE_EQ_BOTTOM_RIGHT);
    EXPECT_EQ(window->GetParameterDialog()->GetName(), "EQparaDialog");
    EXPECT_TRUE(window->GetLoadButton()->IsEnabled());
    EXPECT_FALSE(window->GetSetParametersButton()->IsEnabled());
    // Loading is the one step open at the start: parameters need an image, and saving needs a
    // result.
    EXPECT_FALSE(window->GetMenuBar()->IsEnabled(ID_SAVE_RESULT));
    EXPECT_EQ(AnalysisWindowCount, 1);
}

TEST_F(EqWindowTest, RunShowsTheQuotientAndGreyImagesAndClicksShowAClass)
{
    MdiEqChild* window = Open();
    Load(window, blocks);
    // Reading NewLog does not use the text up: the load line is expected again in the comparison
    // after the run. Tests that want only later lines remember the length and cut there.
    EXPECT_EQ(NewLog(), "Image \"" + blocks + "\" loaded in Equivalence Class Frame.\n");
    EXPECT_TRUE(window->GetSetParametersButton()->IsEnabled());

    // Must exist before the click, since the progress dialog comes and goes while the run is under
    // way. The watch keeps the title and message for the checks that follow.
    ProgressDialogWatch watch;
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith("4", {"Average Grey"}));
    EXPECT_EQ(watch.title, "Equivalence Class Calculation Progress");
    EXPECT_EQ(watch.message, "Calculating Equivalence Classes ...");
    // The full text is compared only once "Done." has turned up, as an earlier look could find the
    // log half written.
    WaitUntil([&] { return NewLog().find("Done.\n") != std::string::npos; });
    EXPECT_EQ(NewLog(), "Image \"" + blocks + "\" loaded in Equivalence Class Frame.\n"
                        "Starting equivalence class calculations with subimage size 4 and features:\n"
                        "\tAverage Grey\n"
                        "Creating objects from subimages ... \n"
                        "Calculating equivalence classes ... \n"
                        "Colouring equivalence class ... \n"
                        "Done.\n"
                        "3 equivalence classes, the largest with 3 objects.\n");

    // At size 4 the 12 by 8 image gives three columns and two rows, so objects 0 to 5 are numbered
    // row by row. Each object is in exactly one class, and the order of the classes counts in the
    // comparison: darkest first.
    const std::vector<EquivalenceClass> expected{{0, 2, 4}, {5}, {1, 3}};  // grey 50, 120, 200
    EXPECT_EQ(window->GetEngine().Classes(), expected);
    const wxImage quotient = window->GetQuotientPane()->GetImage();
    // An ASSERT, because the block checks below make sense only on an image of the full size.
    ASSERT_EQ(quotient.GetSize(), wxSize(kBlocksWidth, kBlocksHeight));
    EXPECT_TRUE(BlocksPaintedByClass(quotient, expected));
    // Until a class is clicked, the class pane shows the grey version of the image.
    EXPECT_TRUE(IsGreyOfBlocks(window->GetClassPane()->GetImage()));
    EXPECT_TRUE(window->GetMenuBar()->IsEnabled(ID_SAVE_RESULT));
    EXPECT_TRUE(SaveToolEnabled());

    // A click on object 1 tints its class {1, 3}; the same pixel in any pane
    // gives the same display.
    const std::string before = NewLog();
    // Pixel (5,1) lies in column 5/4 = 1 and row 1/4 = 0, hence object 0*3 + 1 = 1.
    ClickPane(window->GetClassPane(), 5, 1);
    EXPECT_EQ(NewLog().substr(before.size()),
              "Colouring equivalence class for subimage located at (x,y): (5,1) ...\nDone.\n");
    const wxImage shown = window->GetClassPane()->GetImage();
    // The tint is checked against the quotient image, not against the grey one that the pane
    // showed before the click.
    EXPECT_TRUE(OnlyClassTinted(shown, quotient, {1, 3}));
    ClickPane(window->GetImagePane(), 5, 1);
    ClickPane(window->GetQuotientPane(), 5, 1);
    EXPECT_TRUE(SameImages(window->GetClassPane()->GetImage(), shown));
    // Column 0/4 = 0 and row 7/4 = 1 give object 1*3 + 0 = 3, the other member of {1, 3}, so the
    // display must not change.
    ClickPane(window->GetQuotientPane(), 0, 7);  // object 3: the same class again
    EXPECT_TRUE(SameImages(window->GetClassPane()->GetImage(), shown));
    // Column 11/4 = 2 and row 1 give object 1*3 + 2 = 5, the bottom right corner pixel of the
    // image and a class of its own.
    ClickPane(window->GetQuotientPane(), 11, 7);  // object 5
    EXPECT_TRUE(OnlyClassTinted(window->GetClassPane()->GetImage(), quotient, {5}));
}

TEST_F(EqWindowTest, SaveWritesBothPanesUnderTheirSuffixesInTheChosenFormat)
{
    MdiEqChild* window = OpenWithResults();
    // Pixel (1,1) is in object 0, so the class pane now shows a tinted class. The files compared
    // below must hold that display, not the grey image from the end of the run.
    ClickPane(window->GetClassPane(), 1, 1);
    // One save: the name and filter given to the file dialog, the two names that must result, and
    // the leading bytes and type that prove the format.
    struct Case {
        const char* chosen;
        int filter;
        const char* quotient;
        const char* classes;
        std::string magic;
        wxBitmapType type;
    };
    // The suffix goes before the last dot only, so "a.b.bmp" becomes "a.b_QUO.bmp". In the PNG
    // bytes the hex escape ends at P, which is no hex digit, so that string is four bytes long.
    const Case cases[] = {
        {"result.png", 2, "result_QUO.png", "result_EQ.png", "\x89PNG", wxBITMAP_TYPE_PNG},
        {"a.b.bmp", 0, "a.b_QUO.bmp", "a.b_EQ.bmp", "BM", wxBITMAP_TYPE_BMP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        const std::string before = NewLog();
        wxTEST_DIALOG(SendMenuCommand(window, ID_SAVE_RESULT), ExpectFileDialog(dir.Path(c.chosen), c.filter));
        EXPECT_EQ(NewLog().substr(before.size()),
                  "Saving quotient set image to:\t'" + dir.Path(c.quotient) + "'.\n"
                  "Saving equivalence class image to:\t'" + dir.Path(c.classes) + "'.\n");
        for (const auto& [name, pane] : {std::pair{c.quotient, window->GetQuotientPane()},
                                         std::pair{c.classes, window->GetClassPane()}}) {
            // The leading bytes show the real format; a right extension alone would not prove it.
            EXPECT_EQ(FileStart(dir.Path(name), c.magic.size()), c.magic) << name;
            wxImage written;
            EXPECT_TRUE(written.LoadFile(dir.Path(name), c.type)) << name;
            // PNG and 24-bit BMP keep pixel values exactly, so the file read back can be held
            // against the pane.
            EXPECT_TRUE(SameImages(written, pane->GetImage())) << name;
        }
    }
    // The toolbar's "Save result" reaches the active window too.
    wxTEST_DIALOG(SendMenuCommand(frame, ID_SAVE_RESULT), ExpectFileDialog(dir.Path("t.png"), 2));
    EXPECT_TRUE(wxFileExists(dir.Path("t_QUO.png")));
    EXPECT_TRUE(wxFileExists(dir.Path("t_EQ.png")));
}

TEST_F(EqWindowTest, NothingToSaveOrClickBeforeAResult)
{
    MdiEqChild* window = Open();
    // No answer for a file dialog is set up here: the command has to stop at the log line without
    // asking for a name.
    SendMenuCommand(window, ID_SAVE_RESULT);
    EXPECT_EQ(NewLog(), "No result to save. Run algorithm.\n");
    Load(window, blocks);
    // The click is sent to the window itself as an event from the top pane. With an image but no
    // classes it must leave no trace, which the log comparison after the next save shows.
    ImageClickEvent click(ID_PANE_EQ_TOP, true, 1, 1);
    window->ProcessWindowEvent(click);
    SendMenuCommand(window, ID_SAVE_RESULT);
    EXPECT_EQ(NewLog(), "No result to save. Run algorithm.\nImage \"" + blocks +
                            "\" loaded in Equivalence Class Frame.\nNo result to save. Run algorithm.\n");

    // After a result, cancelling the open dialog keeps the image but not the
    // right to save it.
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith("4", {"Average Grey"}));
    // The dialog is answered with Cancel, so the path given is not loaded, yet the earlier result
    // stops being savable.
    wxTEST_DIALOG(SendButton(window->GetLoadButton()), ExpectFileDialog(blocks, -1, wxID_CANCEL));
    EXPECT_TRUE(window->GetImagePane()->HasImage());
    EXPECT_TRUE(window->GetSetParametersButton()->IsEnabled());
    const std::string before = NewLog();
    SendMenuCommand(window, ID_SAVE_RESULT);
    EXPECT_EQ(NewLog().substr(before.size()), "No result to save. Run algorithm.\n");
}

// The counterpart of the cancelled open dialog: a load that fails leaves the result in place and
// still savable.
TEST_F(EqWindowTest, FileThatIsNoImageKeepsTheImageAndItsResults)
{
    MdiEqChild* window = OpenWithResults();
    const std::string bad = std::string(RARURE_FIXTURES) + "/not_an_image.png";
    Load(window, bad);
    EXPECT_TRUE(window->GetImagePane()->HasImage());
    EXPECT_TRUE(window->GetQuotientPane()->HasImage());
    EXPECT_TRUE(window->GetClassPane()->HasImage());
    EXPECT_TRUE(window->GetSetParametersButton()->IsEnabled());
    EXPECT_NE(NewLog().find("Error: Can't load image \"" + bad + "\"."), std::string::npos);
    const std::string before = NewLog();
    wxTEST_DIALOG(SendMenuCommand(window, ID_SAVE_RESULT), ExpectFileDialog(dir.Path("kept.png"), 2));
    EXPECT_TRUE(wxFileExists(dir.Path("kept_QUO.png")));
    // The search starts at the old end of the log, so only text from this save can match.
    EXPECT_EQ(NewLog().find("No result to save", before.size()), std::string::npos);
}

// The size typed decides the run; one that does not convert or is below 1
// is reported and keeps the dialog: nothing starts.
TEST_F(EqWindowTest, SubimageSizeAsTyped)
{
    MdiEqChild* window = Open();
    Load(window, blocks);
    const std::string loaded = NewLog();
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith("12", {"Average Grey"}));
    // find returns the position it was started from only if the line begins exactly there, so
    // nothing may be logged between the load and the start of the run.
    EXPECT_EQ(NewLog().find("Starting equivalence class calculations with subimage size 12 and features:\n",
                            loaded.size()),
              loaded.size());
    // The image is 12 wide but only 8 high, so the single object is cut off at the lower edge
    // instead of being dropped.
    EXPECT_EQ(window->GetEngine().Classes().size(), 1u) << "one object of 12 by 8";

    // The first text fails to convert; the other two convert but fall below 1, and their message
    // quotes the value read.
    const struct {
        const char* size;
        std::string message;
    } refused[] = {
        {"12a", "Could not convert subimage size to integer."},
        {"0", "Subimage size must be at least 1 (it is 0)."},
        {"-3", "Subimage size must be at least 1 (it is -3)."},
    };
    for (const auto& c : refused) {
        // A new window for each text, since the first one already has a quotient image and could
        // not show that nothing was drawn.
        window = Open();
        Load(window, blocks);
        const std::string before = NewLog();
        // Answers are used in the order the dialogs appear: first the parameter dialog, then the
        // error box that its "Run" brings up.
        wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(c.size, {"Average Grey"}),
                      ExpectMessageBox(wxOK, c.message, "Error"));
        EXPECT_EQ(NewLog(), before) << "nothing started for size " << c.size;
        EXPECT_FALSE(window->GetQuotientPane()->HasImage());
    }
}

TEST_F(EqWindowTest, CancelLogsItAndKeepsThePanes)
{
    MdiEqChild* window = OpenWithResults();
    const wxImage quotient = window->GetQuotientPane()->GetImage();
    const wxImage grey = window->GetClassPane()->GetImage();
    // Needed for the check after the cancel: a tool that was off already could not be seen to stay
    // on.
    ASSERT_TRUE(SaveToolEnabled());

    const std::string before = NewLog();
    {
        // Cancel while the engine describes the objects.
        HoldFirstWorkerLine hold;
        // The watch uses the hold in its condition and its callback, so the hold is declared first
        // and destroyed last. The inner block ends both before the log and panes are checked.
        ProgressDialogWatch watch(hold.WhileHeld(), [&] { hold.Release(); });
        wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith("1", {"Average Grey"}));
        EXPECT_TRUE(watch.cancelled);
    }
    // The log stops after the first stage: no "Calculating equivalence classes" line may follow a
    // cancel made while objects are being described.
    EXPECT_EQ(NewLog().substr(before.size()),
              "Starting equivalence class calculations with subimage size 1 and features:\n"
              "\tAverage Grey\nCreating objects from subimages ... \nUser terminated calculations\n");
    // Both panes still show the size 4 result, although the cancelled run was started with size 1.
    EXPECT_TRUE(SameImages(window->GetQuotientPane()->GetImage(), quotient));
    EXPECT_TRUE(SameImages(window->GetClassPane()->GetImage(), grey));
    EXPECT_TRUE(SaveToolEnabled()) << "the tool stays as it was until the window is focused";

    // The engine no longer holds the classes shown: clicks do nothing, and
    // focusing the window shows there is nothing to save.
    const std::string afterCancel = NewLog();
    ClickPane(window->GetClassPane(), 1, 1);
    EXPECT_EQ(NewLog(), afterCancel);
    FocusWindow(window);
    EXPECT_FALSE(SaveToolEnabled());
}

// Leaving the parameter dialog by Escape or its close box starts nothing,
// and the next showing has every entry as the user left it.
TEST_F(EqWindowTest, ParameterDialogLeftWithoutRunStartsNothingAndKeepsItsEntries)
{
    MdiEqChild* window = Open();
    Load(window, blocks);
    FeatDialog* dialog = window->GetParameterDialog();
    MyPanelTol* page = dialog->GetNearSetPage();
    // The first showing of each case has to run its own event loop, as Escape and the close box
    // act on a dialog that is really open.
    RealModalDialogs real;
    struct Case {
        const char* how;
        // std::function rather than a plain function pointer, because the lambdas below capture
        // the dialog.
        std::function<void()> leave;
    };
    const Case cases[] = {
        {"Escape", [&] { PressEscape(dialog); }},
        {"close box", [&] { dialog->Close(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const std::string before = NewLog();
        // Queued before the dialog opens, since the button call further down blocks until it
        // closes; the dialog's own event loop then runs the lambda. The captures by reference stay
        // valid because that call returns only after the lambda is done.
        dialog->CallAfter([&] {
            page->GetSubimageSizeText()->SetValue("7");
            SpinTo(page->GetSpin(), 2);
            ChooseEntry(page->GetChooser(0), "Average R");
            ChooseEntry(page->GetChooser(1), "Average Grey");
            ASSERT_TRUE(dialog->GetRunButton()->IsEnabled());
            c.leave();
        });
        ProgressDialogWatch watch;
        SendButton(window->GetSetParametersButton());  // really modal
        EXPECT_FALSE(dialog->IsShown());
        EXPECT_EQ(NewLog(), before) << "a run started";
        // The watch's title stays empty when no progress dialog came up.
        EXPECT_EQ(watch.title, "") << "a progress dialog appeared";
        EXPECT_FALSE(window->GetQuotientPane()->HasImage());

        // The second showing is answered by code that only looks at the entries and then returns
        // Cancel, so it starts no run either.
        wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), ExpectModalDo<FeatDialog>([&](FeatDialog* shown) {
                          MyPanelTol* again = shown->GetNearSetPage();
                          EXPECT_EQ(again->GetSubimageSizeText()->GetValue(), "7");
                          EXPECT_EQ(again->GetSpin()->GetValue(), 2);
                          EXPECT_EQ(again->GetChooser(0)->GetValue(), "Average R");
                          EXPECT_EQ(again->GetChooser(1)->GetValue(), "Average Grey");
                          // Average Grey is bit 0 and Average R bit 1. Which chooser holds which
                          // does not matter: 0x1 | 0x2 = 0x3.
                          EXPECT_EQ(shown->GetFeatureMask(), 0x3u);
                          EXPECT_TRUE(shown->GetRunButton()->IsEnabled());
                          return wxID_CANCEL;
                      }));
        EXPECT_EQ(NewLog(), before);
    }
}

// The save tool belongs to the main frame and is shared by its windows, so it has to follow the
// focus. Going back to the empty window at the end shows that it is switched off again as well as
// on.
TEST_F(EqWindowTest, FocusShowsWhetherTheWindowHasResults)
{
    MdiEqChild* withResults = OpenWithResults();
    MdiEqChild* without = Open();
    FocusWindow(without);
    EXPECT_FALSE(SaveToolEnabled());
    EXPECT_FALSE(without->GetMenuBar()->IsEnabled(ID_SAVE_RESULT));
    FocusWindow(withResults);
    EXPECT_TRUE(SaveToolEnabled());
    EXPECT_TRUE(withResults->GetMenuBar()->IsEnabled(ID_SAVE_RESULT));
    FocusWindow(without);
    EXPECT_FALSE(SaveToolEnabled());
}

TEST_F(EqWindowTest, ClosingCountsTheWindowOut)
{
    MdiEqChild* first = Open();
    MdiEqChild* second = Open();
    EXPECT_EQ(second->GetTitle(), "Image Equivalence Class Frame 2");
    // The weak reference turns null when the window is destroyed; a plain pointer would dangle and
    // could not be asked.
    wxWeakRef<wxWindow> alive(first);
    SendMenuCommand(first, ID_CLOSE_WINDOW);
    // Checked before the wait below, so the count may not depend on the window object being gone.
    EXPECT_EQ(AnalysisWindowCount, 1);
    WaitUntil([&] { return !alive; });
    // The number in the title is the count of open windows plus one, not a serial number: with one
    // window left, the new one is 2 again, even though the remaining window already bears that
    // title.
    EXPECT_EQ(Open()->GetTitle(), "Image Equivalence Class Frame 2");
}

} // namespace
