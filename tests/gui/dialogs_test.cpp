// The program's dialogs: their style, how they are left, and whether their
// controls fit; the About box and the near image kind question in detail.
#include <wx/button.h>
#include <wx/hyperlink.h>
#include <wx/generic/hyperlink.h>
#include <wx/combobox.h>
#include <wx/notebook.h>
#include <wx/radiobox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "widgets/control_sizes.h"
#include "widgets/dialog_style.h"
#include "app/gen_dialog.h"
#include "widgets/ids.h"
#include "app/sel_ni.h"
#include "core/engines/tol_class_engine.h"
#include "gui_test.h"
#include "tolerance_test_helpers.h"
#include "window_test_images.h"
#include "windows/cbir_display.h"
#include "windows/edge_dialog.h"
#include "windows/feat_dialog.h"
#include "windows/mdi_eq_child.h"
#include "windows/mdi_nbd_child.h"
#include "windows/mdi_tol_child.h"
#include "windows/mdi_tol_ni_child_cbir.h"
#include "windows/roi_display.h"
#include "windows/tc_display.h"

using namespace rarure;

namespace {

using Dialogs = MainFrameTest;

// The checks sit in the hook that stands in for the modal loop. The lambda returns a value, so the
// ASSERT macros, which return nothing, cannot be used in it; conditions that later lines rely on
// are tested again with `if`.
TEST_F(Dialogs, AboutBoxIsLaidOutForItsSize)
{
    bool shown = false;
    wxTEST_DIALOG(SendMenuCommand(frame, ID_ABOUT), ExpectModalDo<GenDialog>([&](GenDialog* about) {
                      shown = true;
                      EXPECT_EQ(about->GetTitle(), "About Rarure Ruduzi");
                      EXPECT_EQ(about->GetName(), "aboutDialog");
                      EXPECT_EQ(about->GetSize(), wxSize(450, 380));
                      EXPECT_EQ(about->TitleLinePosition().x, 21);
                      EXPECT_NE(about->TitleLine().Find("0."), wxNOT_FOUND);
                      wxWindow* ok = about->FindWindow(ID_OK_BUTTON);
                      EXPECT_NE(dynamic_cast<wxButton*>(ok), nullptr);
                      // EXPECT carries on after a failure, so a missing button must not be
                      // dereferenced here.
                      if (ok) {
                          EXPECT_EQ(ok->GetPosition(), wxPoint(185, 320));
                      }

                      // Children come in the order they were created, so index 0 is the link made
                      // first. The cast leaves out every child that is not a generic hyperlink.
                      std::vector<wxGenericHyperlinkCtrl*> links;
                      for (wxWindow* child : about->GetChildren()) {
                          if (auto* link = dynamic_cast<wxGenericHyperlinkCtrl*>(child))
                              links.push_back(link);
                      }
                      EXPECT_EQ(links.size(), 2u);
                      if (links.size() == 2) {
                          // Both links are centred in the 450 wide dialog: 96 + 258 + 96 = 450 and
                          // 121 + 208 + 121 = 450. The second starts where the first ends, at 40 +
                          // 15 = 55. A changed text or width needs a new x to stay centred.
                          EXPECT_EQ(links[0]->GetRect(), wxRect(96, 40, 258, 15));
                          EXPECT_EQ(links[1]->GetRect(), wxRect(121, 55, 208, 15));
                          for (wxGenericHyperlinkCtrl* link : links) {
                              EXPECT_EQ(link->GetName(), "hyperlink");
                              // A link that was followed must look the same as one that was not.
                              EXPECT_EQ(link->GetVisitedColour(), link->GetNormalColour());
                          }
                      }
                      return wxID_OK;
                  }));
    // Shows that the lambda, and with it the checks inside, did run.
    EXPECT_TRUE(shown);
}

TEST_F(Dialogs, AboutBoxOkEndsTheDialog)
{
    GenDialog about(frame, wxID_ANY, "About Rarure Ruduzi", wxDefaultPosition, wxSize(450, 380),
                    kDialogStyle, "aboutDialog");
    // Lets `ShowModal` run its own loop instead of being answered by a test hook, so that the
    // button itself has to end the dialog.
    RealModalDialogs real;
    // Queued before `ShowModal` blocks and carried out by the dialog's own event loop. Sent
    // directly, the click would come before there was a modal loop to end.
    about.CallAfter([&] { SendButton(static_cast<wxButton*>(about.FindWindow(ID_OK_BUTTON))); });
    EXPECT_EQ(about.ShowModal(), wxID_OK);
}

// SelNI's answer, by how the user leaves it.
TEST_F(Dialogs, NearImageQuestionReportsTheChoice)
{
    RealModalDialogs real;
    enum How { kOk, kCloseBox, kEscape };
    struct Case {
        const char* what;
        int selection;  // radio box selection before leaving
        How how;
        // Runs opposite to the radio box index: entry 0, the pair, gives 1 and entry 1, the query,
        // gives 0. Leaving without OK gives -1.
        int choice;
    };
    // The two cancelled cases also have a selection, so they show that it is dropped: the close
    // box with entry 1 selected must give -1 and not 0, and Escape with entry 0 selected must give
    // -1 and not 1.
    for (const Case& c : {Case{"OK on the pair", 0, kOk, 1}, Case{"OK on the query", 1, kOk, 0},
                          Case{"close box", 1, kCloseBox, -1}, Case{"Escape", 0, kEscape, -1}}) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so the default selection is checked each time and no answer
        // carries over from the case before.
        SelNI dialog(frame, ID_SELNI_DIALOG, "Select type of Comparison", wxDefaultPosition, wxSize(250, 130),
                     kDialogStyle, "Sel_Dialog");
        auto* radio = dynamic_cast<wxRadioBox*>(dialog.FindWindow("radioBox"));
        ASSERT_NE(radio, nullptr);
        EXPECT_EQ(radio->GetSelection(), 0);
        EXPECT_EQ(radio->GetString(0), "A pair of images");
        EXPECT_EQ(radio->GetString(1), "Query image with directory of images");
        radio->SetSelection(c.selection);
        // Has to be queued before `ShowModal`, which does not return until one of these three ways
        // out has been taken.
        dialog.CallAfter([&] {
            if (c.how == kCloseBox)
                dialog.Close();
            else if (c.how == kEscape)
                PressEscape(&dialog);
            else
                SendButton(static_cast<wxButton*>(dialog.FindWindow(ID_SELNI_OK)));
        });
        const int answer = dialog.ShowModal();  // really modal
        EXPECT_EQ(answer, c.how == kOk ? wxID_OK : wxID_CANCEL);
        EXPECT_EQ(dialog.GetChoice(), c.choice);
        // 250 by 130 was passed as the size of the whole dialog, yet the client area alone must
        // reach it, so the title bar and borders may not take room from the controls.
        EXPECT_GE(dialog.GetClientSize().x, 250);
        EXPECT_GE(dialog.GetClientSize().y, 130);
    }
}

TEST_F(Dialogs, NearImageQuestionIsCentredOnTheFrame)
{
    const wxRect f = frame->GetRect();
    wxTEST_DIALOG(SendMenuCommand(frame, ID_NEW_NEAR_IMAGE_WINDOW), ExpectModalDo<SelNI>([&](SelNI* dialog) {
                      EXPECT_EQ(dialog->GetId(), ID_SELNI_DIALOG);
                      EXPECT_EQ(dialog->GetTitle(), "Select type of Comparison");
                      EXPECT_EQ(dialog->GetName(), "Sel_Dialog");
                      // 125 and 65 are half of the nominal 250 by 130, so the dialog is centred by
                      // that size even if it turns out larger. With a frame at (100, 50) of 1000
                      // by 700 the corner is at 100 + 500 - 125 = 475 and 50 + 350 - 65 = 335.
                      EXPECT_EQ(dialog->GetPosition(),
                                wxPoint(f.x + f.width / 2 - 125, f.y + f.height / 2 - 65));
                      dialog->Close();
                      return wxID_CANCEL;
                  }));
}

TEST_F(Dialogs, NearImageQuestionClosedByTitleBarOpensNothing)
{
    // Opened first so that there is an active window that must still be the active one after the
    // question is dismissed.
    auto* open = frame->OpenAnalysisWindow<TestAnalysisWindow>(kTestWindowTitles);
    wxTEST_DIALOG(SendMenuCommand(frame, ID_NEW_NEAR_IMAGE_WINDOW), ExpectClosedByTitleBar<SelNI>());
    // A window opened by a queued event would appear only now, so the count is taken after
    // pumping.
    PumpEvents();
    EXPECT_EQ(AnalysisWindowCount, 1);
    EXPECT_EQ(frame->GetActiveChild(), open);
    wxTEST_DIALOG(SendMenuCommand(frame, ID_NEW_NEAR_IMAGE_WINDOW), ExpectModalDo<SelNI>([](SelNI* dialog) {
                      PressEscape(dialog);
                      // Hands the frame the code that Escape itself left in the dialog, not one
                      // chosen by the test.
                      return dialog->GetReturnCode();
                  }));
    PumpEvents();
    EXPECT_EQ(AnalysisWindowCount, 1) << "Escape opened a window";
    EXPECT_EQ(frame->GetActiveChild(), open);
    // The next window gets the number it would have had anyway.
    EXPECT_EQ(frame->OpenAnalysisWindow<TestAnalysisWindow>(kTestWindowTitles)->number, 2);
}

// Every dialog of the program, opened as the user opens it, has a title bar
// with its system menu and close box.
TEST_F(Dialogs, EveryDialogHasATitleBarAndACloseBox)
{
    ScratchDir dir;
    const std::string ramp = dir.Path("ramp.png");
    ASSERT_TRUE(GreyRamp().SaveFile(ramp, wxBITMAP_TYPE_PNG));
    // The dialogs need this preparation: the equivalence class window gets an image before its
    // parameter dialog is asked for, and the tolerance window gets a finished run so that its
    // result pane has classes to display.
    auto* eq = frame->OpenAnalysisWindow<MdiEqChild>(kEqClassWindowTitles);
    wxTEST_DIALOG(SendButton(eq->GetLoadButton()), ExpectFileDialog(ramp));
    auto* tol = frame->OpenAnalysisWindow<MdiTolChild>(kTolClassWindowTitles);
    wxTEST_DIALOG(SendButton(tol->GetLoadButton()), ExpectFileDialog(ramp));
    wxTEST_DIALOG(SendButton(tol->GetSetParametersButton()), RunWith(RampRun()));
    EdgeParameters edges;

    struct Case {
        const char* what;
        std::function<void()> show;
    };
    const Case cases[] = {
        {"near image question", [&] { SendMenuCommand(frame, ID_NEW_NEAR_IMAGE_WINDOW); }},
        {"About box", [&] { SendMenuCommand(frame, ID_ABOUT); }},
        {"parameter dialog", [&] { SendButton(eq->GetSetParametersButton()); }},
        {"edge dialog", [&] { ShowEdgeDialog(eq, frame->GetSize(), 40, 40, edges); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool shown = false;
        // Hooked by the common base class, so one expectation serves all four dialog classes in
        // the table.
        wxTEST_DIALOG(c.show(), ExpectModalDo<wxDialog>([&](wxDialog* dialog) {
                          shown = true;
                          ExpectDialogStyle(dialog);
                          dialog->Close();  // the close box
                          // The opener receives what the close box produced. An OK returned here
                          // would hide a dialog that is not cancelled by closing it.
                          return dialog->GetReturnCode();
                      }));
        EXPECT_TRUE(shown);
    }
    // The two are the equivalence class and tolerance windows opened above; a third could only
    // come from the dialogs just shown.
    EXPECT_EQ(AnalysisWindowCount, 2) << "the near image question, closed, opened a window";

    // The class display is no modal dialog but has the same title bar.
    ClickPane(tol->GetResultPane(), 1, 1);
    TCDisplay* display = OpenBrowser<TCDisplay>(tol);
    // An ASSERT, because the following lines use the pointer.
    ASSERT_NE(display, nullptr);
    ExpectDialogStyle(display);
    // A modeless dialog has no modal result to check, so its end is seen by the object being
    // destroyed, which happens only once events are handled.
    const wxWeakRef<wxWindow> alive(display);
    display->Close();  // the close box
    EXPECT_TRUE(WaitUntil([&] { return !alive; }));
}

// Shown with the platform's own font and theme, no control of a dialog is
// cut or covered, none is smaller than the layout says, and the dialogs keep
// at least the sizes they are made with.
TEST_F(Dialogs, ControlsFitWhatTheyShow)
{
    RealModalDialogs real;
    // Shows `dialog` for real and checks it (and each of its notebook's pages).
    const auto check = [](wxDialog& dialog, const std::function<void()>& more) {
        // Runs inside the modal loop, when the dialog is on screen and has its final layout. The
        // references it captures stay valid because `ShowModal` below returns only after this has
        // closed the dialog.
        dialog.CallAfter([&] {
            PumpEvents();
            wxNotebook* book = nullptr;
            for (wxWindow* child : dialog.GetChildren()) {
                if (auto* notebook = dynamic_cast<wxNotebook*>(child))
                    book = notebook;
            }
            // A dialog without a notebook gets exactly one pass, with no page to select.
            for (size_t page = 0; page < (book ? book->GetPageCount() : 1); ++page) {
                if (book) {
                    SCOPED_TRACE("page " + book->GetPageText(page).utf8_string());
                    // Only the selected page is on screen, so each one is brought up and laid out
                    // before its controls are measured.
                    book->SetSelection(page);
                    PumpEvents();
                }
                ExpectControlsFit(&dialog);
            }
            // The caller's own checks come before the close, while sizes and positions are still
            // those of the shown dialog.
            more();
            // Ends the modal loop; without it `ShowModal` would never return and the test would
            // hang.
            dialog.Close();
        });
        dialog.ShowModal();
    };
    // The browsers are modeless and go for good when closed: shown beside
    // their window, checked, then closed.
    const auto checkBrowser = [](BrowserDialog* browser, const std::function<void()>& more) {
        // Does not block as `ShowModal` does, so the checks can follow directly instead of being
        // queued.
        browser->ShowBeside();
        PumpEvents();
        ExpectControlsFit(browser);
        more();
        browser->Close();
        // Lets the closed browser be destroyed here, before the engine or rankings it was given go
        // out of scope in the calling block. The caller's pointer must not be used after this.
        PumpEvents();
    };

    {
        SCOPED_TRACE("near image question");
        SelNI dialog(frame, ID_SELNI_DIALOG, "Select type of Comparison", wxDefaultPosition, wxSize(250, 130),
                     kDialogStyle, "Sel_Dialog");
        check(dialog, [&] {
            EXPECT_GE(dialog.GetClientSize().x, 250);
            EXPECT_GE(dialog.GetClientSize().y, 130);
            // The option box keeps off the dialog's edges.
            const wxRect box = dialog.FindWindow("radioBox")->GetRect();
            // The box needs a margin of 5 at the top and at the right. `GetRight` is the last
            // pixel inside the box, so in a client area 250 wide it may be at most 245.
            EXPECT_GE(box.y, 5);
            EXPECT_LE(box.GetRight(), dialog.GetClientSize().x - 5);
        });
    }
    {
        SCOPED_TRACE("edge dialog");
        // The last argument is the threshold that the text field must show.
        EdgeDialog dialog(frame, "Edge Detection Parameters", wxDefaultPosition, wxSize(210, 126), kDialogStyle,
                          "edgeDialog", 256, 256, 1, 100);
        check(dialog, [&] {
            wxTextCtrl* threshold = dialog.GetThresholdText();
            EXPECT_EQ(threshold->GetValue(), "100");
            EXPECT_GE(threshold->GetSize().x, 33);
            EXPECT_GE(threshold->GetSize().y, 21);
            // Room for a threshold of four digits.
            EXPECT_GE(threshold->GetSize().x, TextFieldSizeFor(threshold, "9999").x);
            EXPECT_GE(threshold->GetPosition().x, 153);
            EXPECT_GE(dialog.GetSize().x, 210);
            EXPECT_GE(dialog.GetSize().y, 126);
        });
    }
    // Both setups use the same dialog class, so both are held to the same minimum sizes; the
    // setup's name tells them apart in a failure.
    for (const FeatDialogSetup* setup : {&kTolClassDialogSetup, &kNeighbourhoodDialogSetup}) {
        SCOPED_TRACE(setup->name);
        FeatDialog dialog(frame, *setup);
        check(dialog, [&] {
            for (int i = 0; i < kChooserCount; ++i) {
                wxComboBox* chooser = dialog.GetNearSetPage()->GetChooser(i);
                EXPECT_GE(chooser->GetSize().x, 140);
                EXPECT_GE(chooser->GetSize().y, 26);
            }
            EXPECT_GE(dialog.GetSize().x, 485);
            EXPECT_GE(dialog.GetSize().y, 515);
        });
    }
    {
        SCOPED_TRACE("class display");
        // Given its size, features and image and then run directly, without a window, so the
        // display has real classes to show. The window opened below only provides the parent and
        // the pane.
        TolClassEngine engine;
        engine.SetSubimageSize(kRampBlockSize);
        engine.SetFeatures(1, 1, 0.45);
        engine.SetImage(FromWxImage(GreyRamp()));
        engine.Run(false, SearchParameters(), 1);
        auto* window = frame->OpenAnalysisWindow<MdiTolChild>(kTolClassWindowTitles);
        // Created with `new` because the browser destroys itself when closed; an object on the
        // stack would be destroyed twice.
        auto* dialog = new TCDisplay(window, wxID_ANY, kTCDisplayTitle, wxDefaultPosition,
                                     wxSize(kTCDisplayWidth, kTCDisplayHeight), kDialogStyle, kTCDisplayName, engine,
                                     17, 3, window->GetResultPane());
        checkBrowser(dialog, [&] {
            EXPECT_GE(dialog->GetClientSize().x, kTCDisplayWidth);
            EXPECT_GE(dialog->GetClientSize().y, kTCDisplayHeight);
        });
    }
    {
        SCOPED_TRACE("results of image query");
        ScratchDir dir;
        ASSERT_TRUE(GreyRamp().SaveFile(dir.Path("ramp.png"), wxBITMAP_TYPE_PNG));
        QueryRankings rankings;
        // All 120 entries name the one file that exists, which is enough to fill the list and
        // gives the count label a number of three digits.
        for (int i = 0; i < 120; ++i)
            rankings.Add("ramp.png", i, i, i);
        auto* window = frame->OpenAnalysisWindow<MdiTolNIChildCBIR>(kNearImageQueryWindowTitles);
        auto* dialog = new CBIRDisplay(window, wxID_ANY, kCBIRDisplayTitle, wxDefaultPosition,
                                       wxSize(kCBIRDisplayWidth, kCBIRDisplayHeight), kDialogStyle, kCBIRDisplayName,
                                       dir.Path(""), window->GetTestPane(), rankings);
        checkBrowser(dialog, [&] {
            EXPECT_EQ(dialog->GetCountText()->GetLabel(), "of 120");
            EXPECT_GE(dialog->GetClientSize().x, kCBIRDisplayWidth);
            EXPECT_GE(dialog->GetClientSize().y, kCBIRDisplayHeight);
        });
    }
    {
        SCOPED_TRACE("ROI display");
        auto* window = frame->OpenAnalysisWindow<MdiNbdChild>(kNeighbourhoodWindowTitles);
        // No images are loaded into the window's panes, so the layout is checked without them. The
        // final 10 is the count that the label must show as "of 10".
        auto* dialog = new ROIDisplay(window, wxID_ANY, kROIDisplayTitle, wxDefaultPosition,
                                      wxSize(kROIDisplayWidth, kROIDisplayHeight), kDialogStyle, kROIDisplayName,
                                      window->GetQueryPane(), window->GetTestPane(), 10);
        checkBrowser(dialog, [&] {
            EXPECT_GE(dialog->GetClientSize().x, kROIDisplayWidth);
            EXPECT_GE(dialog->GetClientSize().y, kROIDisplayHeight);
            EXPECT_EQ(dialog->GetCountText()->GetLabel(), "of 10");
        });
    }
}

} // namespace
