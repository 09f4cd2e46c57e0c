// What the program remembers for the next window and the next session: each
// window kind's parameters (and "Reset to defaults"), the folder of each kind
// of file dialog, the main window's size and the log's height; and files
// dropped onto a pane, which load as the load buttons do.
#include <filesystem>
#include <string>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/sashwin.h>
#include <wx/laywin.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "app/main_app.h"
#include "gui_test.h"
#include "widgets/im_win.h"
#include "window_test_dialogs.h"
#include "window_test_images.h"
#include "windows/mdi_eq_child.h"
#include "windows/mdi_tol_child.h"
#include "windows/mdi_tol_ni_child_cbir.h"

using namespace rarure;

namespace {

namespace fs = std::filesystem;

class SettingsTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        fs::create_directories(dir.Path("images"));
        blocks = dir.Path("images/blocks.png");
        ASSERT_TRUE(GreyBlocks().SaveFile(blocks, wxBITMAP_TYPE_PNG));
    }

    // Drops `path` onto `pane` as the file manager does, and lets the drop finish.
    static void Drop(ImWin* pane, const std::string& path)
    {
        wxArrayString paths;
        paths.Add(wxString::FromUTF8(path));
        EXPECT_TRUE(pane->DropFiles(paths));
        PumpEvents();
        PumpEvents();
    }

    ScratchDir dir;
    std::string blocks;
};

// A run's entries come back in the next window of that kind (not in other
// kinds); "Reset to defaults" gives a first session's entries.
TEST_F(SettingsTest, ParametersComeBackInTheNextWindowAndResetToDefaults)
{
    auto* first = frame->OpenAnalysisWindow<MdiTolChild>(kTolClassWindowTitles);
    wxTEST_DIALOG(SendButton(first->GetLoadButton()), ExpectFileDialog(blocks));
    wxTEST_DIALOG(SendButton(first->GetSetParametersButton()), RunWith(RunChoices{"4", {"Average Grey"}, "0.45", "2"}));
    ASSERT_NE(NewLog().find("tolerance classes, the largest with"), std::string::npos) << NewLog();

    auto* second = frame->OpenAnalysisWindow<MdiTolChild>(kTolClassWindowTitles);
    FeatDialog* dialog = second->GetParameterDialog();
    MyPanelTol* page = dialog->GetNearSetPage();
    EXPECT_EQ(page->GetSubimageSizeText()->GetValue(), "4");
    EXPECT_EQ(page->GetEpsilonText()->GetValue(), "0.45");
    EXPECT_EQ(page->GetSpin()->GetValue(), 1);
    EXPECT_EQ(page->GetChooser(0)->GetValue(), "Average Grey");
    EXPECT_EQ(dialog->GetSearchPage()->GetThreadCountText()->GetValue(), "2");
    EXPECT_TRUE(dialog->GetRunButton()->IsEnabled());

    auto* other = frame->OpenAnalysisWindow<MdiEqChild>(kEqClassWindowTitles);
    EXPECT_EQ(other->GetParameterDialog()->GetNearSetPage()->GetSubimageSizeText()->GetValue(), "20");
    EXPECT_EQ(other->GetParameterDialog()->GetNearSetPage()->GetSpin()->GetValue(), 0);

    SendButton(dialog->GetResetButton());
    EXPECT_EQ(page->GetSubimageSizeText()->GetValue(), "20");
    EXPECT_EQ(page->GetEpsilonText()->GetValue(), "0.01");
    EXPECT_EQ(page->GetSpin()->GetValue(), 0);
    EXPECT_FALSE(page->GetChooser(0)->IsEnabled());
    EXPECT_EQ(dialog->GetSearchPage()->GetThreadCountText()->GetValue(), "4");
    EXPECT_FALSE(dialog->GetRunButton()->IsEnabled());
}

// An image is asked for where the last one was opened; the query's
// directory chooser starts in the query image's folder.
TEST_F(SettingsTest, FileDialogsStartWhereTheUserLastWas)
{
    const std::string images = dir.Path("images");
    auto* window = frame->OpenAnalysisWindow<MdiEqChild>(kEqClassWindowTitles);
    wxTEST_DIALOG(SendButton(window->GetLoadButton()), ExpectModalDo<wxFileDialog>([&](wxFileDialog* dialog) {
                      EXPECT_EQ(dialog->GetDirectory(), "") << "nothing remembered yet";
                      dialog->SetPath(wxString::FromUTF8(blocks));
                      return wxID_OK;
                  }));
    auto* again = frame->OpenAnalysisWindow<MdiEqChild>(kEqClassWindowTitles);
    wxTEST_DIALOG(SendButton(again->GetLoadButton()), ExpectModalDo<wxFileDialog>([&](wxFileDialog* dialog) {
                      EXPECT_EQ(dialog->GetDirectory().utf8_string(), images);
                      return wxID_CANCEL;
                  }));

    fs::create_directories(dir.Path("queries"));
    const std::string query = dir.Path("queries/query.png");
    ASSERT_TRUE(GreyBlocks().SaveFile(query, wxBITMAP_TYPE_PNG));
    auto* cbir = frame->OpenAnalysisWindow<MdiTolNIChildCBIR>(kNearImageQueryWindowTitles);
    wxTEST_DIALOG(SendButton(cbir->GetLoadButton()), ExpectFileDialog(query),
                  ExpectModalDo<wxDirDialog>([&](wxDirDialog* dialog) {
                      // The folder it opens in (GTK's dialog reports only a choice made on screen).
                      auto* ours = dynamic_cast<DirDialog*>(dialog);
                      EXPECT_TRUE(ours != nullptr && ours->StartFolder().utf8_string() == dir.Path("queries"));
                      dialog->SetPath(wxString::FromUTF8(images));
                      return wxID_OK;
                  }));
    EXPECT_EQ(cbir->GetImageDirectory(), images);
}

// The log's height as dragged and the main window's size come back with the
// next main window.
TEST_F(SettingsTest, MainWindowSizeAndLogHeightComeBack)
{
    frame->SetSize(900, 700);
    PumpEvents();
    wxSashEvent drag(ID_LOG_PANE, wxSASH_TOP);
    drag.SetEventObject(frame->GetLogPane());
    drag.SetDragRect(wxRect(0, 0, 900, 180));
    drag.SetDragStatus(wxSASH_STATUS_OK);
    frame->GetLogPane()->ProcessWindowEvent(drag);
    PumpEvents();
    EXPECT_EQ(frame->GetLogPane()->GetSize().y, 180);
    EXPECT_EQ(frame->GetLogWindow()->GetParent(), frame->GetLogPane());
    frame->Close(false);
    WaitUntil([&] { return wxPendingDelete.empty(); });

    SystemMDI* next = CreateMainFrame();
    const wxWeakRef<wxWindow> nextAlive(next);
    PumpEvents();
    EXPECT_EQ(next->GetSize(), wxSize(900, 700));
    EXPECT_EQ(next->GetLogPane()->GetSize().y, 180);
    next->Close(true);
    WaitUntil([&] { return !nextAlive; });
}

// A dropped image loads as "Load Image" loads it; a file that is not an image
// changes nothing. On the query window a dropped folder is the directory, and
// one without images is refused at once.
TEST_F(SettingsTest, DroppedFilesLoadAsTheLoadButtonsDo)
{
    auto* window = frame->OpenAnalysisWindow<MdiEqChild>(kEqClassWindowTitles);
    Drop(window->GetImagePane(), blocks);
    EXPECT_TRUE(WaitUntil([&] { return window->GetImagePane()->HasImage(); }));
    EXPECT_EQ(NewLog(), "Image \"" + blocks + "\" loaded in Equivalence Class Frame.\n");
    EXPECT_TRUE(window->GetSetParametersButton()->IsEnabled());
    const std::string bad = std::string(RARURE_FIXTURES) + "/not_an_image.png";
    const std::string before = NewLog();
    Drop(window->GetImagePane(), bad);
    EXPECT_EQ(NewLog().find("Error: Can't load image \"" + bad + "\"", before.size()), before.size()) << NewLog();
    EXPECT_TRUE(SameImages(window->GetImagePane()->GetImage(), GreyBlocks()));

    auto* cbir = frame->OpenAnalysisWindow<MdiTolNIChildCBIR>(kNearImageQueryWindowTitles);
    Drop(cbir->GetQueryPane(), blocks);
    EXPECT_TRUE(WaitUntil([&] { return cbir->GetQueryPane()->HasImage(); }));
    Drop(cbir->GetTestPane(), dir.Path("images"));
    EXPECT_EQ(cbir->GetImageDirectory(), dir.Path("images"));
    fs::create_directories(dir.Path("empty"));
    const std::string refused = "The folder \"" + dir.Path("empty") +
                                "\" holds no image file to compare: a query takes the files whose names end in "
                                ".png, .bmp, .gif, .tif, .tiff, .jpg, .jpeg, .pnm, .pgm or .ppm (in any case)";
    wxTEST_DIALOG(Drop(cbir->GetTestPane(), dir.Path("empty")), ExpectMessageBox(wxOK, refused + ".", "Message"));
    EXPECT_NE(NewLog().find("Error: " + refused + ".\n"), std::string::npos) << NewLog();
    EXPECT_EQ(cbir->GetImageDirectory(), dir.Path("images")) << "the directory before stays";
}

} // namespace
