// Closing windows: typing never closes anything, Ctrl+W and Shift+C outside a
// text field close the active window, and a window whose results were not
// saved asks first ("Don't ask again" remembered). Keys are typed for real
// (the X test extension), as a user types them.
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/config.h>
#include <wx/richmsgdlg.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include "gui_test.h"
#include "widgets/ids.h"
#include "widgets/im_win.h"
#include "window_test_dialogs.h"
#include "window_test_images.h"
#include "windows/mdi_dis_child.h"
#include "windows/mdi_eq_child.h"
#include "windows/mdi_nbd_child.h"
#include "windows/mdi_se_child.h"
#include "windows/mdi_tol_child.h"
#include "windows/mdi_tol_ni_child.h"
#include "windows/mdi_tol_ni_child_cbir.h"

using namespace rarure;

namespace {

// Every printable character of the keyboard's first level and with Shift.
const char kPrintable[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -=[];',./`";

class ClosingTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        blocks = dir.Path("blocks.png");
        ASSERT_TRUE(GreyBlocks().SaveFile(blocks, wxBITMAP_TYPE_PNG));
        frame->Raise();
        PumpEvents();
    }

    // Gives `field` the keyboard and types `text` into it for real.
    static void TypeInto(wxWindow* field, const char* text)
    {
        field->SetFocus();
        PumpEvents();
        // Focus selects a field's text: type after it, not over it.
        if (auto* text = dynamic_cast<wxTextCtrl*>(field))
            text->SetInsertionPointEnd();
        wxUIActionSimulator keyboard;
        keyboard.Text(text);
        PumpEvents();
    }

    // An equivalence class window with results of a run, not saved.
    MdiEqChild* EqWindowWithResults()
    {
        auto* window = frame->OpenAnalysisWindow<MdiEqChild>(kEqClassWindowTitles);
        wxTEST_DIALOG(SendButton(window->GetLoadButton()), ExpectFileDialog(blocks));
        wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith("4", {"Average Grey"}));
        return window;
    }

    ScratchDir dir;
    std::string blocks;
};

// The text fields, combo boxes and spin controls inside `window` that take typing now.
void CollectTypingFields(wxWindow* window, std::vector<wxWindow*>& fields)
{
    for (wxWindow* child : window->GetChildren()) {
        const bool typed = (dynamic_cast<wxTextCtrl*>(child) && static_cast<wxTextCtrl*>(child)->IsEditable()) ||
                           dynamic_cast<wxSpinCtrl*>(child);
        if (typed && child->IsShownOnScreen() && child->IsEnabled())
            fields.push_back(child);
        CollectTypingFields(child, fields);
    }
}

// The title of the analysis window holding `field`, or the main frame's.
std::string WindowTitleOf(wxWindow* field)
{
    for (wxWindow* window = field; window != nullptr; window = window->GetParent()) {
        if (auto* frame = dynamic_cast<wxTopLevelWindow*>(window))
            return frame->GetTitle().utf8_string();
        if (auto* child = dynamic_cast<wxMDIChildFrame*>(window))
            return child->GetTitle().utf8_string();
    }
    return "";
}

// Typed into any field of any window and into the log, every printable
// character (Shift+C among them) goes into the field and no window closes.
TEST_F(ClosingTest, TypingIntoAnyFieldClosesNothing)
{
    std::vector<wxWeakRef<wxMDIChildFrame>> windows{
        frame->OpenAnalysisWindow<MdiEqChild>(kEqClassWindowTitles),
        frame->OpenAnalysisWindow<MdiTolChild>(kTolClassWindowTitles),
        frame->OpenAnalysisWindow<MdiSEChild>(kSegEvalWindowTitles),
        frame->OpenAnalysisWindow<MdiTolNIChild>(kNearImagePairWindowTitles),
        frame->OpenAnalysisWindow<MdiTolNIChildCBIR>(kNearImageQueryWindowTitles),
        frame->OpenAnalysisWindow<MdiNbdChild>(kNeighbourhoodWindowTitles),
    };
    // The feature display's size field takes typing once an image is loaded.
    auto* display = frame->OpenAnalysisWindow<MdiDisChild>(kFeatureDisplayWindowTitles);
    wxTEST_DIALOG(SendButton(display->GetLoadButton()), ExpectFileDialog(blocks));
    windows.emplace_back(display);
    const int open = AnalysisWindowCount;

    std::vector<wxWindow*> fields{frame->GetLogWindow()};
    for (wxMDIChildFrame* window : windows) {
        window->Activate();
        PumpEvents();
        CollectTypingFields(window, fields);
    }
    ASSERT_GE(fields.size(), 2u) << "the log and the feature display's size field at least";
    for (wxWindow* field : fields) {
        SCOPED_TRACE(field->GetName().utf8_string() + " in " + WindowTitleOf(field));
        if (auto* text = dynamic_cast<wxTextCtrl*>(field)) {
            const std::string before = text->GetValue().utf8_string();
            TypeInto(field, kPrintable);
            // The read-only log takes no typing, but keeps its text.
            if (text->IsEditable())
                EXPECT_EQ(text->GetValue().utf8_string(), before + kPrintable);
            else
                EXPECT_EQ(text->GetValue().utf8_string().substr(0, before.size()), before);
        } else {
            TypeInto(field, kPrintable);
        }
        EXPECT_EQ(AnalysisWindowCount, open);
    }
    for (const auto& window : windows)
        EXPECT_TRUE(window) << "a window closed while typing";
    EXPECT_EQ(NewLog().find("closed"), std::string::npos);
}

// Ctrl+W closes the active window wherever the keyboard is; Shift+C closes
// it where nothing is typed (a button has the keyboard).
TEST_F(ClosingTest, CtrlWAndShiftCOutsideFieldsCloseTheActiveWindow)
{
    struct Case {
        const char* what;
        int key;
        int modifiers;
        bool fromField;
    };
    const Case cases[] = {
        {"Ctrl+W from a button", 'W', wxMOD_CONTROL, false},
        {"Ctrl+W from a text field", 'W', wxMOD_CONTROL, true},
        {"Shift+C from a button", 'C', wxMOD_SHIFT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* window = frame->OpenAnalysisWindow<MdiDisChild>(kFeatureDisplayWindowTitles);
        wxTEST_DIALOG(SendButton(window->GetLoadButton()), ExpectFileDialog(blocks));
        const wxWeakRef<wxMDIChildFrame> alive(window);
        window->Activate();
        (c.fromField ? static_cast<wxWindow*>(window->GetSizeText()) : window->GetLoadButton())->SetFocus();
        PumpEvents();
        wxUIActionSimulator keyboard;
        keyboard.Char(c.key, c.modifiers);
        EXPECT_TRUE(WaitUntil([&] { return !alive; }));
        EXPECT_EQ(AnalysisWindowCount, 0);
    }
}

// Results not saved: closing asks; No keeps the window, a save ends the
// question, a new run brings it back; Yes with "Don't ask again" closes, and
// from then on such windows close without a question.
TEST_F(ClosingTest, UnsavedResultsAskBeforeClosingUntilToldNotTo)
{
    const std::string question = "\"Image Equivalence Class Frame 1\" has results that were not saved. Close it anyway?";
    const auto answer = [&](int code, bool askNoMore) {
        return ExpectModalDo<wxRichMessageDialog>([=](wxRichMessageDialog* dialog) {
            EXPECT_EQ(dialog->GetMessage().utf8_string(), question);
            EXPECT_EQ(dialog->GetCheckBoxText(), "Don't ask again");
            dialog->ShowCheckBox(dialog->GetCheckBoxText(), askNoMore);
            return code;
        });
    };

    MdiEqChild* window = EqWindowWithResults();
    const wxWeakRef<wxMDIChildFrame> alive(window);
    // "No", even with the box ticked, keeps the window and asks again next time.
    wxTEST_DIALOG(SendMenuCommand(window, ID_CLOSE_WINDOW), answer(wxID_NO, true));
    PumpEvents();
    ASSERT_TRUE(alive);

    // Saved: closes without a word; a new run's results ask again.
    wxTEST_DIALOG(SendMenuCommand(window, ID_SAVE_RESULT), ExpectFileDialog(dir.Path("saved.png")));
    ASSERT_TRUE(wxFileExists(dir.Path("saved_QUO.png")));
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith("4", {"Average Grey"}));
    wxTEST_DIALOG(SendMenuCommand(window, ID_CLOSE_WINDOW), answer(wxID_NO, false));
    PumpEvents();
    ASSERT_TRUE(alive);
    wxTEST_DIALOG(SendMenuCommand(window, ID_SAVE_RESULT), ExpectFileDialog(dir.Path("again.png")));
    SendMenuCommand(window, ID_CLOSE_WINDOW);
    EXPECT_TRUE(WaitUntil([&] { return !alive; }));

    // Yes with "Don't ask again": closed, and remembered.
    MdiEqChild* second = EqWindowWithResults();
    const wxWeakRef<wxMDIChildFrame> secondAlive(second);
    wxTEST_DIALOG(SendMenuCommand(second, ID_CLOSE_WINDOW), answer(wxID_YES, true));
    EXPECT_TRUE(WaitUntil([&] { return !secondAlive; }));
    MdiEqChild* third = EqWindowWithResults();
    const wxWeakRef<wxMDIChildFrame> thirdAlive(third);
    SendMenuCommand(third, ID_CLOSE_WINDOW);  // no question
    EXPECT_TRUE(WaitUntil([&] { return !thirdAlive; }));
    EXPECT_EQ(AnalysisWindowCount, 0);

    // Ending the program asks its one question, not one per window.
    EqWindowWithResults();
    wxConfigBase::Get()->DeleteAll();  // the windows would ask again
    wxTEST_DIALOG(frame->Close(false), ExpectMessageBox(wxYES, "1 window still open, close anyway?", "Please confirm"));
    EXPECT_TRUE(WaitUntil([&] { return AnalysisWindowCount == 0; }));
}

} // namespace
