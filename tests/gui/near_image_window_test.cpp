// The near image window for a pair of images: opening through the question
// of the main frame, loading the pair, the three measures, the class display
// on both images, saving, running again, refusing to run without both images,
// the edge dialog's image size, and cancelling.
#include <algorithm>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/menu.h>
#include <wx/radiobox.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include "widgets/control_sizes.h"
#include "widgets/im_win.h"
#include "app/sel_ni.h"
#include "gui_test.h"
#include "tolerance_test_helpers.h"
#include "window_test_images.h"
#include "windows/edge_dialog.h"
#include "windows/feat_dialog.h"
#include "windows/mdi_tol_ni_child.h"
#include "windows/tc_display.h"

using namespace rarure;

namespace {

class NearImageWindowTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        ramp = dir.Path("ramp.png");
        ASSERT_TRUE(GreyRamp().SaveFile(ramp, wxBITMAP_TYPE_PNG));
    }

    MdiTolNIChild* Open() { return frame->OpenAnalysisWindow<MdiTolNIChild>(kNearImagePairWindowTitles); }

    // "Load Images" with the two answers; an empty path cancels that dialog.
    void Load(MdiTolNIChild* window, const std::string& first, const std::string& second)
    {
        const auto answer = [](const std::string& path) {
            return path.empty() ? ExpectFileDialog("", -1, wxID_CANCEL) : ExpectFileDialog(path);
        };
        wxTEST_DIALOG(SendButton(window->GetLoadButton()), answer(first), answer(second));
    }

    void Run(MdiTolNIChild* window, const RunChoices& choices)
    {
        wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(choices));
    }

    // The ramp compared with itself, with the ramp run's parameters.
    MdiTolNIChild* OpenWithResults()
    {
        MdiTolNIChild* window = Open();
        Load(window, ramp, ramp);
        Run(window, RampRun());
        return window;
    }

    static std::vector<std::string> Values(MdiTolNIChild* window)
    {
        std::vector<std::string> values;
        for (int i = 0; i < 3; ++i)
            values.push_back(window->GetValueField(i)->GetValue().utf8_string());
        return values;
    }

    static bool ValuesEnabled(MdiTolNIChild* window)
    {
        return window->GetValueField(0)->IsEnabled() && window->GetValueField(1)->IsEnabled() &&
               window->GetValueField(2)->IsEnabled();
    }

    // A click on pixel (x, y) of `pane` whose class display is closed at
    // once, leaving the first class drawn on both images.
    static void LeaveClassDrawn(ImWin* pane, int x, int y)
    {
        Browse<TCDisplay>([&] { ClickPane(pane, x, y); }, pane, [](TCDisplay* display) {
                          SendButton(display->GetCloseButton());
                          return display->GetReturnCode();
                      });
    }


    // Clicks on either pane open nothing, "Save result" has nothing to save
    // and focusing the window shows it so.
    void ExpectNoResults(MdiTolNIChild* window)
    {
        const std::string before = NewLog();
        for (int pane : {ID_PANE_NI_LEFT, ID_PANE_NI_RIGHT}) {
            ImageClickEvent click(pane, true, 1, 1);
            window->ProcessWindowEvent(click);
        }
        SendMenuCommand(window, ID_SAVE_RESULT);
        EXPECT_EQ(NewLog().substr(before.size()), "No result to save. Run algorithm.\n");
        FocusWindow(window);
        EXPECT_FALSE(SaveToolEnabled());
    }

    ScratchDir dir;
    std::string ramp;
};

const std::vector<std::string> kNoValues{"", "", ""};
// The ramp compared with itself with one probe function: tNM 0, tHD sqrt(1), tHM 0.
const std::vector<std::string> kRampValues{"0.0000", "1.0000", "0.0000"};

TEST_F(NearImageWindowTest, OpensWhenThePairOfImagesIsChosen)
{
    wxTEST_DIALOG(SendMenuCommand(frame, ID_NEW_NEAR_IMAGE_WINDOW),
                  ExpectModalDo<SelNI>([](SelNI*) { return wxID_OK; }));  // "A pair of images" is preselected
    auto* window = dynamic_cast<MdiTolNIChild*>(frame->GetActiveChild());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetId(), ID_WINDOW_NEAR_IMAGE);
    EXPECT_EQ(window->GetTitle(), "Near Image Frame 1 (Pair of Images)");
    EXPECT_EQ(window->GetPane1()->GetId(), ID_PANE_NI_LEFT);
    EXPECT_EQ(window->GetPane2()->GetId(), ID_PANE_NI_RIGHT);
    EXPECT_EQ(window->GetLoadButton()->GetId(), ID_NI_LOAD_IMAGES);
    EXPECT_EQ(window->GetLoadButton()->GetLabel(), "Load Images");
    EXPECT_EQ(window->GetSetParametersButton()->GetId(), ID_NI_SET_PARAMETERS);
    EXPECT_FALSE(window->GetSetParametersButton()->IsEnabled());
    EXPECT_EQ(Values(window), kNoValues);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(window->GetValueField(i)->IsEnabled());
        EXPECT_FALSE(window->GetValueField(i)->IsEditable());
    }
    FeatDialog* dialog = window->GetParameterDialog();
    EXPECT_EQ(dialog->GetName(), "TOLNIparaDialog");
    EXPECT_EQ(dialog->GetTitle(), "Tolerance Class Parameter Selection");
    EXPECT_TRUE(dialog->HasSearchPage());
    EXPECT_EQ(AnalysisWindowCount, 1);

}

// The three measures with four decimals: an image compared with itself, and
// two images whose objects are all far from each other's.
TEST_F(NearImageWindowTest, ShowsTheThreeMeasuresWithFourDecimals)
{
    const std::string dark = dir.Path("dark.png");
    const std::string light = dir.Path("light.png");
    ASSERT_TRUE(GreyObjects(2, 1, 8, {0, 10}).SaveFile(dark, wxBITMAP_TYPE_PNG));
    ASSERT_TRUE(GreyObjects(2, 1, 8, {200, 250}).SaveFile(light, wxBITMAP_TYPE_PNG));
    struct Case {
        const char* what;
        std::string first, second;
        RunChoices run;
        std::vector<std::string> values;
    };
    const Case cases[] = {
        {"itself, two probe functions: tHD is sqrt(2)", ramp, ramp,
         RunChoices{"8", {"Average Grey", "Average R"}, "0.45", ""}, {"0.0000", "1.4142", "0.0000"}},
        {"far apart: every class in one image", dark, light, RunChoices{"8", {"Average Grey"}, "0.3", ""},
         {"1.0000", "1.0000", "1.0000"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MdiTolNIChild* window = Open();
        const std::string before = NewLog();
        Load(window, c.first, c.second);
        EXPECT_TRUE(window->GetSetParametersButton()->IsEnabled());
        ProgressDialogWatch watch;
        Run(window, c.run);
        EXPECT_EQ(watch.title, "Near Image Calculation Progress");
        EXPECT_EQ(watch.message, "Calculating Nearness of Images ...");
        EXPECT_EQ(Values(window), c.values);
        EXPECT_TRUE(ValuesEnabled(window));
        PumpEvents();
        for (int i = 0; i < 3; ++i) {
            wxTextCtrl* field = window->GetValueField(i);
            EXPECT_GE(field->GetSize().x, TextFieldSizeFor(field, field->GetValue()).x) << "field " << i;
        }
        EXPECT_TRUE(window->GetPane1()->IsClickable());
        EXPECT_TRUE(window->GetPane2()->IsClickable());
        EXPECT_TRUE(window->GetMenuBar()->IsEnabled(ID_SAVE_RESULT));
        EXPECT_TRUE(SaveToolEnabled());
        EXPECT_EQ(window->GetEngine().ObjectsA(), window->GetEngine().ObjectsB());
        const std::string start = "First image \"" + c.first + "\" loaded in Near Image Frame.\n" +
                                  "Second image \"" + c.second + "\" loaded in Near Image Frame.\n" +
                                  "Starting tolerance class calculations with subimage size 8, epsilon " +
                                  (c.run.epsilon == "0.3" ? "0.300000" : "0.450000") + ", and features:\n";
        ExpectRunLog(NewLog().substr(before.size()), start,
                     "Calculating nearness measure ... \nCalculating Hausdorff measure ... \n"
                     "Calculating Hamming distance ... \nDone (Click on images to see tolerance classes).\n");
        // The log closes with the three values the fields show.
        const std::string values = "tNM = " + Values(window)[0] + ", tHD = " + Values(window)[1] +
                                   ", tHM = " + Values(window)[2] + "\n";
        EXPECT_EQ(NewLog().substr(NewLog().size() - values.size()), values);
    }
}

// A click in the right pane steps through the classes of an object of image
// 2, drawn on both images, the diagonals on the clicked object only; Close
// leaves the drawing, which the save writes under the two suffixes.
TEST_F(NearImageWindowTest, ClickInTheSecondImageShowsItsClassesOnBothImages)
{
    MdiTolNIChild* window = OpenWithResults();
    EXPECT_EQ(Values(window), kRampValues);
    ImWin* pane1 = window->GetPane1();
    ImWin* pane2 = window->GetPane2();
    const auto drawn = [](int n, int clicked, int colour) {
        return ExpectedClassDrawing(GreyRamp(), kRampBlockSize, kRampClasses[n - 1], clicked, colour);
    };
    const std::string before = NewLog();
    Browse<TCDisplay>([&] { ClickPane(pane2, 17, 3); }, pane2, [&](TCDisplay* display) {
                      EXPECT_FALSE(display->IsSingleImage());
                      EXPECT_EQ(display->GetName(), "TCD_Dialog");
                      EXPECT_EQ(display->GetCountText()->GetLabel(), "of 3");
                      for (int n = 1; n <= 3; ++n) {
                          SCOPED_TRACE(n);
                          if (n > 1)
                              StepTo(display, n);
                          EXPECT_TRUE(SameImages(pane1->GetImage(), drawn(n, -1, 0)));
                          EXPECT_TRUE(SameImages(pane2->GetImage(), drawn(n, 2, 0)));
                      }
                      ChooseColour(display, 1);
                      EXPECT_TRUE(SameImages(pane1->GetImage(), drawn(3, -1, 1)));
                      EXPECT_TRUE(SameImages(pane2->GetImage(), drawn(3, 2, 1)));
                      SendButton(display->GetCloseButton());
                      return display->GetReturnCode();
                  });
    EXPECT_EQ(NewLog().substr(before.size()),
              "Displaying tolerance classes for subimage located at (x,y): (17,3).\n");
    EXPECT_EQ(ClassList(window->GetEngine().Classes()),
              (std::vector<std::vector<int>>{{0, 1, 2, 6, 7, 8}, {1, 2, 3, 7, 8, 9}, {2, 3, 4, 8, 9, 10},
                                             {3, 4, 5, 9, 10, 11}}));

    const std::string saved = NewLog();
    wxTEST_DIALOG(SendMenuCommand(window, ID_SAVE_RESULT), ExpectFileDialog(dir.Path("pair.bmp"), 0));
    EXPECT_EQ(NewLog().substr(saved.size()), "Image 1 saved to:\t'" + dir.Path("pair_NI1.bmp") +
                                                 "'.\nImage 2 saved to:\t'" + dir.Path("pair_NI2.bmp") + "'.\n");
    for (const auto& [name, expected] :
         {std::pair{"pair_NI1.bmp", drawn(3, -1, 1)}, std::pair{"pair_NI2.bmp", drawn(3, 2, 1)}}) {
        wxImage written;
        ASSERT_TRUE(written.LoadFile(dir.Path(name), wxBITMAP_TYPE_BMP)) << name;
        EXPECT_TRUE(SameImages(written, expected)) << name;
    }

    // A click in the left pane is about image 1; "Clear" unmarks both.
    Browse<TCDisplay>([&] { ClickPane(pane1, 1, 1); }, pane1, [&](TCDisplay* display) {
                      EXPECT_EQ(display->GetCountText()->GetLabel(), "of 1");
                      EXPECT_TRUE(SameImages(pane1->GetImage(), drawn(1, 0, 0)));
                      EXPECT_TRUE(SameImages(pane2->GetImage(), drawn(1, -1, 0)));
                      SendButton(display->GetClearButton());
                      return display->GetReturnCode();
                  });
    EXPECT_TRUE(SameImages(pane1->GetImage(), GreyRamp()));
    EXPECT_TRUE(SameImages(pane2->GetImage(), GreyRamp()));
}

// A file that is no image changes nothing but the log. When it is the first,
// the pair, the measures and "Save result" stay and the second file is not
// loaded; when only the second fails, its pane keeps the image it had.
TEST_F(NearImageWindowTest, FileThatIsNoImageKeepsWhatTheWindowHad)
{
    const std::string bad = std::string(RARURE_FIXTURES) + "/not_an_image.png";
    const std::string dark = dir.Path("dark.png");
    ASSERT_TRUE(GreyObjects(2, 1, 8, {0, 10}).SaveFile(dark, wxBITMAP_TYPE_PNG));
    MdiTolNIChild* window = OpenWithResults();
    LeaveClassDrawn(window->GetPane2(), 17, 3);
    const wxImage drawn1 = window->GetPane1()->GetImage();
    const wxImage drawn2 = window->GetPane2()->GetImage();

    const std::string before = NewLog();
    Load(window, bad, dark);
    const std::string logged = NewLog().substr(before.size());
    EXPECT_EQ(logged.rfind("Error: Can't load image \"" + bad + "\". It is not an image", 0), 0u) << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    EXPECT_TRUE(SameImages(window->GetPane1()->GetImage(), drawn1));
    EXPECT_TRUE(SameImages(window->GetPane2()->GetImage(), drawn2)) << "the second file was loaded";
    EXPECT_EQ(Values(window), kRampValues);
    EXPECT_TRUE(ValuesEnabled(window));
    FocusWindow(window);
    EXPECT_TRUE(SaveToolEnabled());
    LeaveClassDrawn(window->GetPane1(), 1, 1);  // the classes still answer clicks
    wxTEST_DIALOG(SendMenuCommand(window, ID_SAVE_RESULT), ExpectFileDialog(dir.Path("kept.png"), 2));
    EXPECT_EQ(FileStart(dir.Path("kept_NI2.png"), 4), "\x89PNG");

    // A new first image, and a second that does not load: the second pane
    // keeps its image, and the next run computes the pair it shows.
    Load(window, dark, bad);
    EXPECT_TRUE(SameImages(window->GetPane1()->GetImage(), GreyObjects(2, 1, 8, {0, 10})));
    ASSERT_TRUE(window->GetPane2()->HasImage());
    EXPECT_EQ(Values(window), kNoValues);
    ExpectNoResults(window);
    Run(window, RampRun());
    EXPECT_TRUE(SameImages(window->GetPane2()->GetImage(), GreyRamp())) << "computed from the engine's unmarked copy";
    EXPECT_TRUE(ValuesEnabled(window));
}

TEST_F(NearImageWindowTest, NothingToClickOrSaveBeforeAResult)
{
    MdiTolNIChild* window = Open();
    Load(window, ramp, ramp);
    ExpectNoResults(window);
}

// The second run starts from the engine's unmarked images, not from the
// class drawing the display left in the panes.
TEST_F(NearImageWindowTest, RunningAgainComputesFromTheUnmarkedImages)
{
    MdiTolNIChild* window = OpenWithResults();
    LeaveClassDrawn(window->GetPane2(), 17, 3);
    ASSERT_FALSE(SameImages(window->GetPane2()->GetImage(), GreyRamp()));
    Run(window, RampRun());
    EXPECT_TRUE(SameImages(window->GetPane1()->GetImage(), GreyRamp()));
    EXPECT_TRUE(SameImages(window->GetPane2()->GetImage(), GreyRamp()));
    EXPECT_EQ(Values(window), kRampValues);
    EXPECT_EQ(ClassList(window->GetEngine().Classes()).size(), 4u);
}

// Only the second image loaded after a run: it is computed as loaded, the
// first from the engine's unmarked copy; Save waits for a load of both.
TEST_F(NearImageWindowTest, LoadingOnlyTheSecondImageKeepsTheFirstUnmarked)
{
    MdiTolNIChild* window = OpenWithResults();
    LeaveClassDrawn(window->GetPane1(), 17, 3);
    const std::string before = NewLog();
    Load(window, "", ramp);
    EXPECT_EQ(NewLog().substr(before.size()), "Second image \"" + ramp + "\" loaded in Near Image Frame.\n");
    EXPECT_EQ(Values(window), kRampValues) << "the values stay until the next run";
    SendMenuCommand(window, ID_SAVE_RESULT);
    EXPECT_EQ(NewLog().substr(before.size()), "Second image \"" + ramp +
                                                  "\" loaded in Near Image Frame.\nNo result to save. Run algorithm.\n");

    Run(window, RampRun());
    EXPECT_TRUE(SameImages(window->GetPane1()->GetImage(), GreyRamp()));
    EXPECT_EQ(Values(window), kRampValues);
    FocusWindow(window);
    EXPECT_FALSE(SaveToolEnabled()) << "images loaded stays cleared until both are loaded";
    Load(window, ramp, ramp);
    Run(window, RampRun());
    FocusWindow(window);
    EXPECT_TRUE(SaveToolEnabled());
}

// A run needs both images: with one pane empty it is refused with a message
// and nothing is started.
TEST_F(NearImageWindowTest, RefusesToRunWithoutBothImages)
{
    const std::string bad = std::string(RARURE_FIXTURES) + "/not_an_image.png";
    struct Case {
        const char* what;
        std::string first, second;
    };
    const Case cases[] = {
        {"second dialog cancelled", ramp, ""},
        {"second file no image", ramp, bad},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MdiTolNIChild* window = Open();
        Load(window, c.first, c.second);
        ASSERT_TRUE(window->GetSetParametersButton()->IsEnabled());
        const std::string before = NewLog();
        wxTEST_DIALOG(
            SendButton(window->GetSetParametersButton()), RunWith(RampRun()),
            ExpectMessageBox(wxOK, "Both images are needed to measure their nearness: load a first and a second image.",
                             "Error"));
        EXPECT_EQ(NewLog(), before);
        EXPECT_EQ(Values(window), kNoValues);
    }

    // A first image that does not load stops there: the second is not loaded.
    MdiTolNIChild* window = Open();
    Load(window, bad, ramp);
    EXPECT_FALSE(window->GetPane1()->HasImage());
    EXPECT_FALSE(window->GetPane2()->HasImage());
    EXPECT_FALSE(window->GetSetParametersButton()->IsEnabled());

    // A subimage size below 1 is refused as in every window.
    window = Open();
    Load(window, ramp, ramp);
    RunChoices zero = RampRun();
    zero.size = "0";
    const std::string before = NewLog();
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(zero),
                  ExpectMessageBox(wxOK, "Subimage size must be at least 1 (it is 0).", "Error"));
    EXPECT_EQ(NewLog(), before);
}

// With an edge probe function the edge dialog is given the larger of the two
// heights and the sum of the widths: 40 and 16 here, so it offers the scales
// of a 16-pixel side (4), where either image alone would offer fewer.
TEST_F(NearImageWindowTest, EdgeDialogGetsTheHeightAndWidthOfThePair)
{
    const std::string wide = dir.Path("wide.png");
    const std::string tall = dir.Path("tall.png");
    ASSERT_TRUE(GreyObjects(5, 4, 2, std::vector<int>(20, 90)).SaveFile(wide, wxBITMAP_TYPE_PNG));   // 10 x 8
    ASSERT_TRUE(GreyObjects(3, 20, 2, std::vector<int>(60, 30)).SaveFile(tall, wxBITMAP_TYPE_PNG));  // 6 x 40
    MdiTolNIChild* window = Open();
    Load(window, wide, tall);
    int offered = 0;
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(RunChoices{"2", {"Edge Present"}, "0.1", ""}),
                  ExpectModalDo<EdgeDialog>([&](EdgeDialog* dialog) {
                      offered = static_cast<int>(dialog->GetScaleBox()->GetCount());
                      return wxID_CANCEL;
                  }));
    EXPECT_EQ(offered, 4);
    EXPECT_TRUE(ValuesEnabled(window));
}

// Cancel while the search threads build the classes of both images: the
// three lines, and no values.
TEST_F(NearImageWindowTest, CancelTerminatesTheSearchThreads)
{
    const std::string noise = dir.Path("noise.png");
    ASSERT_TRUE(LongRunImage(kLongRunPairSide).SaveFile(noise, wxBITMAP_TYPE_PNG));
    MdiTolNIChild* window = Open();
    Load(window, noise, noise);
    const std::string before = NewLog();
    {
        ProgressDialogWatch watch(AtProgress(1));
        Run(window, LongRun());
        EXPECT_TRUE(watch.cancelled);
    }
    const std::string log = NewLog().substr(before.size());
    ExpectRunLog(log, std::string(kLongRunStart) + "Creating objects from subimages ... \n",
                 "Terminating worker threads ...\nDone.\n");
    EXPECT_EQ(log.find("Calculating Hausdorff"), std::string::npos) << "the search was cut short";
    EXPECT_EQ(Values(window), kNoValues);
    EXPECT_FALSE(ValuesEnabled(window));
}

// A cancelled run has replaced the engine's classes: the earlier values are
// gone, clicks find nothing to show and there is nothing to save.
TEST_F(NearImageWindowTest, CancelEndsTheEarlierResults)
{
    MdiTolNIChild* window = OpenWithResults();
    {
        ProgressDialogWatch watch(AtProgress(0));
        Run(window, RampRun());
        EXPECT_TRUE(watch.cancelled);
    }
    EXPECT_EQ(Values(window), kNoValues);
    EXPECT_FALSE(ValuesEnabled(window));
    ExpectNoResults(window);
}

} // namespace

