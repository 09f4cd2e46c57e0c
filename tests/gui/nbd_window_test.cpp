// The neighbourhood window: opening from the main frame, loading the two
// images, describing their objects, drawing the regions by press, drag and
// release, a series over the dilation steps with its files, plot and step
// browser, cancelling an object step or a step of a series, saving, and a
// close during a series. The tests run in a scratch working directory, where
// the series writes its files.
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/notebook.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/weakref.h>

#include "widgets/im_win.h"
#include "core/runs/nbd_series.h"
#include "gui_test.h"
#include "plot/plot_model.h"
#include "window_test_dialogs.h"
#include "window_test_images.h"
#include "windows/feat_dialog.h"
#include "windows/mdi_nbd_child.h"
#include "windows/plot_ctrl.h"
#include "windows/plot_dialog.h"
#include "windows/roi_display.h"

using namespace rarure;
using namespace rarure::plot;

namespace {

// 3 by 3 blocks of 4 pixels. With Average Grey the greys are scaled by the
// largest of both images (200): the query's centre block is 1.0, the test's
// centre block 0.5 and its top middle block 0.95, every other block 0.
const std::vector<int> kQueryGreys{0, 0, 0, 0, 200, 0, 0, 0, 0};
const std::vector<int> kTestGreys{0, 190, 0, 0, 100, 0, 0, 0, 0};
constexpr int kSide = 4;
// Both regions are the centre block; the test region grows by a block per step.
const wxPoint kCentreFirst(4, 4);
const wxPoint kCentreLast(7, 7);
// Epsilon 0.1: at the first step the only ring object (the test's centre
// block) is 0.5 from the query's centre, so no pair is found and the strong
// distance is the largest float; from the second step on the whole test image
// is in the region and the top middle block pairs at 1.0 - 0.95.
const char kFirstStepValue[] = "340282346638528859811704183484516925440.0000";
const char kLaterStepValue[] = "0.0500";

wxImage QueryImage()
{
    return GreyObjects(3, 3, kSide, kQueryGreys);
}

wxImage TestImage()
{
    return GreyObjects(3, 3, kSide, kTestGreys);
}

RunChoices SeriesRun(const std::string& iterations = "3")
{
    RunChoices run{"4", {"Average Grey"}, "0.1", ""};
    run.dilation = "4";
    run.iterations = iterations;
    return run;
}

// A mouse event of `type` over pixel (x, y) of the image shown in `pane`.
void Mouse(ImWin* pane, wxEventType type, int x, int y)
{
    wxMouseEvent mouse(type);
    mouse.SetPosition(pane->CalcScrolledPosition(pane->ImageOffset() + wxPoint(x, y)));
    mouse.SetEventObject(pane);
    pane->ProcessWindowEvent(mouse);
}

// Press at `from`, move to `to`, release there.
void Drag(ImWin* pane, const wxPoint& from, const wxPoint& to)
{
    Mouse(pane, wxEVT_LEFT_DOWN, from.x, from.y);
    Mouse(pane, wxEVT_MOTION, to.x, to.y);
    Mouse(pane, wxEVT_LEFT_UP, to.x, to.y);
}

std::string FileText(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path)
{
    return std::filesystem::exists(path);
}

wxImage ReadBmp(const std::string& path)
{
    wxImage image;
    EXPECT_TRUE(image.LoadFile(path, wxBITMAP_TYPE_BMP)) << path;
    return image;
}

// The light blue of the selection laid over a pixel: far more blue than red.
bool Selected(const wxImage& image, int x, int y)
{
    return image.GetBlue(x, y) > image.GetRed(x, y) + 30;
}

class NbdWindowTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        // The series writes into the working directory: the scratch one.
        previousDir_ = std::filesystem::current_path();
        std::filesystem::current_path(dir.Path(""));
        workDir = std::filesystem::current_path().string();
        query = dir.Path("query.png");
        test = dir.Path("test.png");
        ASSERT_TRUE(QueryImage().SaveFile(query, wxBITMAP_TYPE_PNG));
        ASSERT_TRUE(TestImage().SaveFile(test, wxBITMAP_TYPE_PNG));
    }

    void TearDown() override
    {
        MainFrameTest::TearDown();
        std::filesystem::current_path(previousDir_);
    }

    MdiNbdChild* Open() { return frame->OpenAnalysisWindow<MdiNbdChild>(kNeighbourhoodWindowTitles); }

    // "Load Images" with the two answers; an empty path cancels that dialog.
    void Load(MdiNbdChild* window, const std::string& first, const std::string& second)
    {
        const auto answer = [](const std::string& path) {
            return path.empty() ? ExpectFileDialog("", -1, wxID_CANCEL) : ExpectFileDialog(path);
        };
        wxTEST_DIALOG(SendButton(window->GetLoadButton()), answer(first), answer(second));
    }

    void DescribeObjects(MdiNbdChild* window, const RunChoices& run = SeriesRun())
    {
        wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(run));
    }

    MdiNbdChild* OpenWithObjects(const RunChoices& run = SeriesRun())
    {
        MdiNbdChild* window = Open();
        Load(window, query, test);
        DescribeObjects(window, run);
        EXPECT_TRUE(window->ObjectsReady());
        return window;
    }

    // Draws the query region, then the test region, whose release runs the
    // series; `browse` answers the step browser shown at its end.
    static void DrawBothRegions(MdiNbdChild* window, std::function<int(ROIDisplay*)> browse)
    {
        Drag(window->GetQueryPane(), kCentreFirst, kCentreLast);
        ImWin* testPane = window->GetTestPane();
        Mouse(testPane, wxEVT_LEFT_DOWN, kCentreFirst.x, kCentreFirst.y);
        Mouse(testPane, wxEVT_MOTION, kCentreLast.x, kCentreLast.y);
        Browse<ROIDisplay>([&] { Mouse(testPane, wxEVT_LEFT_UP, kCentreLast.x, kCentreLast.y); }, window, browse);
    }

    static int CloseBrowser(ROIDisplay* display)
    {
        SendButton(display->GetCloseButton());
        return display->GetReturnCode();
    }

    std::string InWorkDir(const std::string& name) const { return workDir + "/" + name; }

    std::vector<PlotDialog*> PlotWindows(MdiNbdChild* window) const
    {
        std::vector<PlotDialog*> plots;
        for (wxWindow* child : window->GetChildren()) {
            if (auto* plot = dynamic_cast<PlotDialog*>(child))
                plots.push_back(plot);
        }
        return plots;
    }

    ScratchDir dir;
    std::string workDir;
    std::string query;
    std::string test;

private:
    std::filesystem::path previousDir_;
};

TEST_F(NbdWindowTest, OpensFromTheMainFrame)
{
    SendMenuCommand(frame, ID_NEW_NBD_WINDOW);
    auto* window = dynamic_cast<MdiNbdChild*>(frame->GetActiveChild());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetId(), ID_WINDOW_NEIGHBOURHOOD);
    EXPECT_EQ(window->GetTitle(), "Image Neighbourhood Frame 1");
    EXPECT_EQ(window->GetQueryPane()->GetId(), ID_PANE_NBD_QUERY);
    EXPECT_EQ(window->GetTestPane()->GetId(), ID_PANE_NBD_TEST);
    const struct {
        wxButton* button;
        int id;
        const char* label;
        bool enabled;
    } buttons[] = {
        {window->GetLoadButton(), ID_NBD_LOAD_IMAGES, "Load Images", true},
        {window->GetSetParametersButton(), ID_NBD_SET_PARAMETERS, "Set Parameters", false},
        {window->GetCycleButton(), ID_NBD_CYCLE_ROIS, "Cycle ROIs", false},
    };
    for (const auto& b : buttons) {
        EXPECT_EQ(b.button->GetId(), b.id);
        EXPECT_EQ(b.button->GetLabel(), b.label);
        EXPECT_EQ(b.button->IsEnabled(), b.enabled) << b.label;
    }
    FeatDialog* dialog = window->GetParameterDialog();
    EXPECT_EQ(dialog->GetName(), "NBDparaDialog");
    EXPECT_EQ(dialog->GetTitle(), "Neighbourhood Parameter Selection");
    EXPECT_EQ(dialog->GetNotebook()->GetPageText(0), "Nbd. Parameters");
    EXPECT_FALSE(dialog->HasSearchPage());
    EXPECT_EQ(dialog->GetNearSetPage()->GetSubimageSizeText()->GetValue(), "1");
    EXPECT_TRUE(dialog->IsStrongNearness());
    EXPECT_EQ(AnalysisWindowCount, 1);
}

// Both images load with their lines; the objects are described behind their
// progress dialog, after which the panes take regions and Save is offered.
// Before that, presses and drags on the panes do nothing.
TEST_F(NbdWindowTest, LoadsBothImagesAndDescribesTheirObjects)
{
    MdiNbdChild* window = Open();
    Load(window, query, test);
    EXPECT_TRUE(window->GetSetParametersButton()->IsEnabled());
    EXPECT_TRUE(SameImages(window->GetQueryPane()->GetImage(), QueryImage()));
    EXPECT_TRUE(SameImages(window->GetTestPane()->GetImage(), TestImage()));
    Drag(window->GetQueryPane(), kCentreFirst, kCentreLast);
    EXPECT_FALSE(window->QueryRegionChosen());
    SendMenuCommand(window, ID_SAVE_RESULT);

    ProgressDialogWatch watch;
    DescribeObjects(window);
    EXPECT_EQ(watch.title, "Object Description Progress");
    EXPECT_EQ(watch.message, "Getting object descriptions ...");
    EXPECT_EQ(NewLog(), "Query image \"" + query + "\" loaded in Image Neighbourhood Frame.\n" +
                            "Test image \"" + test + "\" loaded in Image Neighbourhood Frame.\n" +
                            "No result to save. Run algorithm.\n"
                            "Calculating object descriptions using subimage size 4, epsilon 0.100000, and features:\n"
                            "\tAverage Grey\n"
                            "Done (Select ROIs from both images).\n");
    EXPECT_TRUE(window->ObjectsReady());
    EXPECT_TRUE(window->GetQueryPane()->IsClickable());
    EXPECT_TRUE(window->GetTestPane()->IsClickable());
    EXPECT_TRUE(SaveToolEnabled());
    EXPECT_TRUE(window->GetMenuBar()->IsEnabled(ID_SAVE_RESULT));
    EXPECT_EQ(window->GetEngine().ObjectCount(1), 9);
    EXPECT_EQ(window->GetEngine().ObjectCount(2), 9);
    EXPECT_FALSE(window->GetCycleButton()->IsEnabled());

    // A query file that does not load keeps everything; a good pair clears
    // the objects until they are described again.
    const std::string bad = std::string(RARURE_FIXTURES) + "/not_an_image.png";
    Load(window, bad, test);
    EXPECT_TRUE(window->ObjectsReady());
    EXPECT_TRUE(SameImages(window->GetQueryPane()->GetImage(), QueryImage()));
    Load(window, test, query);
    EXPECT_FALSE(window->ObjectsReady());
    EXPECT_TRUE(SameImages(window->GetQueryPane()->GetImage(), TestImage()));
    FocusWindow(window);
    EXPECT_FALSE(SaveToolEnabled());
}

// Describing needs both images: with the test dialog cancelled the run is
// refused with a message and nothing starts.
TEST_F(NbdWindowTest, RefusesToDescribeWithoutATestImage)
{
    MdiNbdChild* window = Open();
    Load(window, query, "");
    ASSERT_TRUE(window->GetSetParametersButton()->IsEnabled());
    const std::string before = NewLog();
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(SeriesRun()),
                  ExpectMessageBox(wxOK,
                                   "Both images are needed to describe their objects: load a query image and a test "
                                   "image.",
                                   "Error"));
    EXPECT_EQ(NewLog(), before);
    EXPECT_FALSE(window->ObjectsReady());
}

// While the button is down the light blue rectangle follows the mouse over
// the plain image; the release keeps the region with its corners sorted. A
// press without motion is a region of one pixel. One region alone starts
// nothing.
TEST_F(NbdWindowTest, DraggingShowsTheSelectionAndKeepsTheSortedRegion)
{
    MdiNbdChild* window = OpenWithObjects();
    ImWin* pane = window->GetQueryPane();
    const std::string before = NewLog();

    Mouse(pane, wxEVT_LEFT_DOWN, 5, 6);
    Mouse(pane, wxEVT_LEFT_UP, 5, 6);
    EXPECT_EQ(window->QueryRegion(), (ROIRect{5, 6, 5, 6}));
    EXPECT_TRUE(window->QueryRegionChosen());

    // From bottom right to top left.
    Mouse(pane, wxEVT_LEFT_DOWN, 10, 9);
    EXPECT_TRUE(SameImages(pane->GetImage(), QueryImage())) << "a press alone draws nothing";
    Mouse(pane, wxEVT_MOTION, 6, 6);
    EXPECT_TRUE(Selected(pane->GetImage(), 7, 7));
    EXPECT_FALSE(Selected(pane->GetImage(), 5, 5));
    EXPECT_FALSE(Selected(pane->GetImage(), 10, 9)) << "the rectangle is as wide as the corners are apart";
    Mouse(pane, wxEVT_MOTION, 2, 3);
    EXPECT_TRUE(Selected(pane->GetImage(), 3, 4));
    EXPECT_FALSE(Selected(pane->GetImage(), 1, 4));
    EXPECT_FALSE(Selected(pane->GetImage(), 11, 11));
    EXPECT_TRUE(SameImages(window->GetTestPane()->GetImage(), TestImage()));
    Mouse(pane, wxEVT_LEFT_UP, 2, 3);
    EXPECT_EQ(window->QueryRegion(), (ROIRect{2, 3, 10, 9}));
    EXPECT_TRUE(Selected(pane->GetImage(), 3, 4)) << "the last selection stays shown";
    EXPECT_FALSE(window->TestRegionChosen());
    EXPECT_EQ(NewLog(), before) << "no series without a test region";
}

// Three steps asked for, of which the second covers the whole test image,
// so the series ends there and says so: the log, the marked images, two
// lines in "Cech_values.txt", the four region images, the plot of the values,
// and the step browser at 2 of 2, which loads the images of the step chosen. Afterwards one new region
// alone starts nothing, "Cycle ROIs" opens the browser again, and describing
// the objects again shows the plain images.
TEST_F(NbdWindowTest, ASeriesOfThreeStepsWritesItsFilesAndOffersItsSteps)
{
    MdiNbdChild* window = OpenWithObjects();
    const std::string before = NewLog();
    int browserStart = 0;
    std::string countText;
    bool loadedFirstStep = false;
    {
        ProgressDialogWatch watch;
        DrawBothRegions(window, [&](ROIDisplay* display) {
            EXPECT_EQ(display->GetTitle(), "ROI Display");
            EXPECT_EQ(display->GetName(), "ROI_Dialog");
            ExpectDialogStyle(display);
            browserStart = display->GetSpin()->GetValue();
            countText = display->GetCountText()->GetLabel().utf8_string();
            EXPECT_EQ(display->GetSpin()->GetMax(), 2);
            // The panes keep the last step until another one is chosen.
            EXPECT_TRUE(SameImages(window->GetTestPane()->GetImage(), ReadBmp(InWorkDir("ROIt_i2.bmp"))));
            SpinTo(display->GetSpin(), 1);
            loadedFirstStep =
                SameImages(window->GetQueryPane()->GetImage(), ReadBmp(InWorkDir("ROIq_i1.bmp"))) &&
                SameImages(window->GetTestPane()->GetImage(), ReadBmp(InWorkDir("ROIt_i1.bmp")));
            return CloseBrowser(display);
        });
        EXPECT_EQ(watch.title, "\tCech Distance Calculation Progress (iteration: 2 of 2)");
        EXPECT_EQ(watch.message, "Calculating Cech distance between neighbourhoods...");
    }
    EXPECT_EQ(browserStart, 2);
    EXPECT_EQ(countText, "of 2");
    EXPECT_TRUE(loadedFirstStep);

    const std::string values = "1.0000 " + std::string(kFirstStepValue) + "\r\n2.0000 " + kLaterStepValue + "\r\n";
    EXPECT_EQ(FileText(InWorkDir("Cech_values.txt")), values);
    for (int i = 1; i <= 2; ++i) {
        for (const char* name : {"ROIq_i", "ROIt_i"}) {
            const std::string path = InWorkDir(name + std::to_string(i) + ".bmp");
            EXPECT_EQ(FileStart(path, 2), "BM") << path;
        }
    }
    EXPECT_FALSE(Exists(InWorkDir("ROIt_i3.bmp")));
    // The first step's test region is the centre block; it is outlined in
    // black and, without a pair, nothing is painted.
    const wxImage firstTest = ReadBmp(InWorkDir("ROIt_i1.bmp"));
    EXPECT_EQ(firstTest.GetRed(4, 4) + firstTest.GetGreen(7, 5) + firstTest.GetBlue(5, 7), 0);
    EXPECT_EQ(firstTest.GetRed(5, 5), 100);
    EXPECT_EQ(firstTest.GetRed(5, 1), 190);

    auto step = [](int i, const std::string& region) {
        return "Comparing QUERY ROI with TEST ROI defined by coordinates " + region + " on iteration " +
               std::to_string(i) + ".\n";
    };
    auto value = [](int i, const std::string& recorded) {
        return "Cech distance of iteration " + std::to_string(i) + ": " + recorded + "\n";
    };
    auto saved = [&](int i) {
        return "\t ROIq image saved to:\t'" + InWorkDir("ROIq_i" + std::to_string(i) + ".bmp") + "'.\n" +
               "\t ROIt image saved to:\t'" + InWorkDir("ROIt_i" + std::to_string(i) + ".bmp") + "'.\n";
    };
    const std::string noPair = "\t0 neighbourhoods from ROIq have Cech distance < epsilon with neighbourhoods in ROIt.\n"
                               "\tROIq is strongly sufficiently near ROIt with Cech distance "
                               "340282346638528859811704183484516925440.000000.\n"
                               "\tROIq is weakly sufficiently near ROIt with Cech distance 0.000000.\n";
    const std::string onePair = "\t1 neighbourhoods from ROIq have Cech distance < epsilon with neighbourhoods in ROIt.\n"
                                "\tROIq is strongly sufficiently near ROIt with Cech distance 0.050000.\n"
                                "\tROIq is weakly sufficiently near ROIt with Cech distance 0.050000.\n";
    EXPECT_EQ(NewLog().substr(before.size()),
              "Calculating Cech distance between neighbourhoods from selected ROIs.\n"
              "QUERY ROI defined by coordinates (4,4) and (7,7).\n"
              "Starting with original test ROI with dilation increments of 4 for 3 iterations.\n" +
                  step(1, "(4,4) and (7,7)") + noPair + value(1, kFirstStepValue) + saved(1) +
                  step(2, "(0,0) and (11,11)") + onePair + value(2, kLaterStepValue) + saved(2) +
                  "The series ends after iteration 2 of 3: the test ROI covers the whole test image, so further "
                  "iterations cannot change anything.\n"
                  "**** Over all iterations, ROIq is strongly sufficiently near ROIt with Cech distance 0.050000. ****\n"
                  "Cech values written to file " +
                  InWorkDir("Cech_values.txt") + "\n");

    const std::vector<PlotDialog*> plots = PlotWindows(window);
    ASSERT_EQ(plots.size(), 1u);
    EXPECT_EQ(plots[0]->GetTitle(), "Cech Results (window 1, series 1)");
    EXPECT_TRUE(plots[0]->GetPlotCtrl()->Model().XWholeSteps());
    EXPECT_EQ(plots[0]->GetName(), "Plot_frame");
    EXPECT_TRUE(plots[0]->IsShown());
    const PlotModel& model = plots[0]->GetPlotCtrl()->Model();
    ASSERT_EQ(model.Curve().size(), 2u);
    EXPECT_EQ(model.Curve()[0].x, 1.0);
    EXPECT_EQ(model.Curve()[1].x, 2.0);
    EXPECT_EQ(model.YLabel(), "Cech values");
    EXPECT_EQ(model.XLabel(), "ROI Iteration Number");

    EXPECT_TRUE(window->GetCycleButton()->IsEnabled());
    EXPECT_FALSE(window->QueryRegionChosen());
    EXPECT_FALSE(window->TestRegionChosen());
    EXPECT_EQ(window->TestRegion(), (ROIRect{0, 0, 11, 11})) << "dilated after each step, up to the whole image";
    EXPECT_EQ(window->QueryRegion(), (ROIRect{4, 4, 7, 7}));
    EXPECT_NEAR(window->LastCechValue(), 0.05, 1e-6);

    Browse<ROIDisplay>([&] { SendButton(window->GetCycleButton()); }, window, [](ROIDisplay* display) {
        EXPECT_EQ(display->GetSpin()->GetValue(), 2);
        return CloseBrowser(display);
    });

    const std::string afterSeries = NewLog();
    Drag(window->GetTestPane(), kCentreFirst, kCentreLast);
    EXPECT_EQ(NewLog(), afterSeries) << "both regions must be drawn again";
    EXPECT_FALSE(window->GetCycleButton()->IsEnabled());

    DescribeObjects(window);
    EXPECT_TRUE(SameImages(window->GetQueryPane()->GetImage(), QueryImage()));
    EXPECT_TRUE(SameImages(window->GetTestPane()->GetImage(), TestImage()));
}

// With no step the series still ends as a complete one: the overall line
// with the start value, an empty values file, an empty plot and the browser
// at "of 0".
TEST_F(NbdWindowTest, ASeriesOfNoStepEndsWithAnEmptyFile)
{
    MdiNbdChild* window = OpenWithObjects(SeriesRun("0"));
    const std::string before = NewLog();
    std::string countText;
    DrawBothRegions(window, [&](ROIDisplay* display) {
        countText = display->GetCountText()->GetLabel().utf8_string();
        EXPECT_FALSE(display->GetSpin()->IsEnabled());
        return CloseBrowser(display);
    });
    EXPECT_EQ(countText, "of 0");
    EXPECT_TRUE(Exists(InWorkDir("Cech_values.txt")));
    EXPECT_EQ(FileText(InWorkDir("Cech_values.txt")), "");
    const std::string log = NewLog().substr(before.size());
    // The overall minimum before any pair: the largest double.
    const std::string overall =
        wxString::Format("**** Over all iterations, ROIq is strongly sufficiently near ROIt with Cech distance %f. ****\n",
                         std::numeric_limits<double>::max())
            .utf8_string();
    EXPECT_NE(log.find("for 0 iterations.\n" + overall + "Cech values written to file "), std::string::npos) << log;
    ASSERT_EQ(PlotWindows(window).size(), 1u);
    EXPECT_TRUE(PlotWindows(window)[0]->GetPlotCtrl()->Model().Curve().empty());
    EXPECT_TRUE(window->GetCycleButton()->IsEnabled());
}

// A file that cannot be written (a directory stands in its way here) is an
// error line naming it, and the series goes on; without its values file it
// shows no plot. The step browser says in the log which image it could not
// load and leaves that pane as it was.
TEST_F(NbdWindowTest, FilesThatCannotBeWrittenAreErrorLinesAndTheSeriesGoesOn)
{
    for (const char* name : {"ROIq_i1.bmp", "Cech_values.txt"})
        ASSERT_TRUE(std::filesystem::create_directory(InWorkDir(name)));
    MdiNbdChild* window = OpenWithObjects(SeriesRun("2"));
    const std::string before = NewLog();
    bool testPaneLoaded = false;
    bool queryPaneKept = false;
    DrawBothRegions(window, [&](ROIDisplay* display) {
        const wxImage shown = window->GetQueryPane()->GetImage();
        SpinTo(display->GetSpin(), 1);
        queryPaneKept = SameImages(window->GetQueryPane()->GetImage(), shown);
        testPaneLoaded = SameImages(window->GetTestPane()->GetImage(), ReadBmp(InWorkDir("ROIt_i1.bmp")));
        return CloseBrowser(display);
    });
    const std::string log = NewLog().substr(before.size());
    for (const std::string& line :
         {"Error: \t ROIq image could not be saved to:\t'" + InWorkDir("ROIq_i1.bmp") + "': Is a directory.\n",
          "\t ROIt image saved to:\t'" + InWorkDir("ROIt_i1.bmp") + "'.\n",
          "\t ROIq image saved to:\t'" + InWorkDir("ROIq_i2.bmp") + "'.\n",
          "Error: Cech values could not be written to file " + InWorkDir("Cech_values.txt"),
          "Error: Can't load image \"" + InWorkDir("ROIq_i1.bmp") + "\""})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\nin\n" << log;
    EXPECT_TRUE(queryPaneKept);
    EXPECT_TRUE(testPaneLoaded);
    EXPECT_TRUE(PlotWindows(window).empty());
    EXPECT_TRUE(window->GetCycleButton()->IsEnabled());
}

// Cancel in the first step ends the series with both regions still chosen,
// so the next release starts a new one; cancel in a later step needs both
// drawn again, and the test region keeps the dilations of the finished steps.
// Neither leaves a values file, a plot or the browser.
TEST_F(NbdWindowTest, CancelEndsTheSeriesAndKeepsTheRegionsOfAFirstStep)
{
    struct Case {
        const char* step;  // the title part of the step cancelled
        bool regionsChosen;
        ROIRect testRegion;
        int stepFilesLeft;
    };
    const Case cases[] = {
        {"(iteration: 1 of 2)", true, ROIRect{4, 4, 7, 7}, 0},
        {"(iteration: 2 of 2)", false, ROIRect{0, 0, 11, 11}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.step);
        MdiNbdChild* window = OpenWithObjects();
        const std::string before = NewLog();
        {
            ProgressDialogWatch* seen = nullptr;
            ProgressDialogWatch watch([&](int) { return seen->title.find(c.step) != std::string::npos; });
            seen = &watch;
            Drag(window->GetQueryPane(), kCentreFirst, kCentreLast);
            Drag(window->GetTestPane(), kCentreFirst, kCentreLast);
            EXPECT_TRUE(watch.cancelled);
        }
        const std::string log = NewLog().substr(before.size());
        EXPECT_NE(log.find("User terminated calculations\n"), std::string::npos);
        EXPECT_EQ(log.find("Over all iterations"), std::string::npos);
        EXPECT_EQ(log.find("iteration 3"), std::string::npos);
        EXPECT_FALSE(Exists(InWorkDir("Cech_values.txt")));
        EXPECT_EQ(Exists(InWorkDir("ROIt_i1.bmp")), c.stepFilesLeft > 0);
        EXPECT_FALSE(Exists(InWorkDir("ROIt_i2.bmp")));
        EXPECT_TRUE(PlotWindows(window).empty());
        EXPECT_FALSE(window->GetCycleButton()->IsEnabled());
        EXPECT_EQ(window->QueryRegionChosen(), c.regionsChosen);
        EXPECT_EQ(window->TestRegionChosen(), c.regionsChosen);
        EXPECT_EQ(window->TestRegion(), c.testRegion);
        EXPECT_TRUE(window->ObjectsReady()) << "a series leaves the objects";

        const std::string afterCancel = NewLog();
        if (c.regionsChosen) {
            // One release starts the series again, from the region as drawn.
            Mouse(window->GetQueryPane(), wxEVT_LEFT_DOWN, kCentreFirst.x, kCentreFirst.y);
            Browse<ROIDisplay>([&] { Mouse(window->GetQueryPane(), wxEVT_LEFT_UP, kCentreLast.x, kCentreLast.y); },
                               window, &NbdWindowTest::CloseBrowser);
            EXPECT_NE(NewLog().find("(4,4) and (7,7) on iteration 1.\n", afterCancel.size()), std::string::npos);
            EXPECT_TRUE(Exists(InWorkDir("Cech_values.txt")));
        } else {
            Drag(window->GetQueryPane(), kCentreFirst, kCentreLast);
            EXPECT_EQ(NewLog(), afterCancel);
        }
        SendMenuCommand(window, ID_CLOSE_WINDOW);
        std::filesystem::remove(InWorkDir("Cech_values.txt"));
        for (int i = 1; i <= 3; ++i) {
            std::filesystem::remove(InWorkDir(RoiImageFileName(1, i)));
            std::filesystem::remove(InWorkDir(RoiImageFileName(2, i)));
        }
    }
}

// A cancelled object step leaves no objects: presses draw nothing.
TEST_F(NbdWindowTest, CancelledObjectStepLeavesNoRegionsToDraw)
{
    MdiNbdChild* window = Open();
    Load(window, query, test);
    {
        ProgressDialogWatch watch(AtProgress(0));
        DescribeObjects(window);
        EXPECT_TRUE(watch.cancelled);
    }
    EXPECT_NE(NewLog().find("User terminated calculations\n"), std::string::npos);
    EXPECT_FALSE(window->ObjectsReady());
    Drag(window->GetQueryPane(), kCentreFirst, kCentreLast);
    EXPECT_FALSE(window->QueryRegionChosen());
    EXPECT_TRUE(SameImages(window->GetQueryPane()->GetImage(), QueryImage()));
}

// Save writes both panes, marked as they are shown, with "_NI1" and "_NI2";
// the extension typed decides the format.
TEST_F(NbdWindowTest, SavesBothPanesWithTheirSuffixes)
{
    MdiNbdChild* window = OpenWithObjects();
    DrawBothRegions(window, &NbdWindowTest::CloseBrowser);
    const std::string before = NewLog();
    wxTEST_DIALOG(SendMenuCommand(window, ID_SAVE_RESULT), ExpectFileDialog(dir.Path("regions.png"), 0));
    const std::string first = dir.Path("regions_NI1.png");
    const std::string second = dir.Path("regions_NI2.png");
    EXPECT_EQ(NewLog().substr(before.size()),
              "Image 1 saved to:\t'" + first + "'.\n" + "Image 2 saved to:\t'" + second + "'.\n");
    wxImage saved;
    ASSERT_TRUE(saved.LoadFile(first, wxBITMAP_TYPE_PNG));
    EXPECT_TRUE(SameImages(saved, window->GetQueryPane()->GetImage()));
    ASSERT_TRUE(saved.LoadFile(second, wxBITMAP_TYPE_PNG));
    EXPECT_TRUE(SameImages(saved, window->GetTestPane()->GetImage()));
    EXPECT_FALSE(SameImages(saved, TestImage())) << "the marked image, as shown";
}

// A close that cannot be vetoed during the first step of a series ends it
// there: no further step, no file, no browser; the window goes once the
// handler that ran the series has returned.
TEST_F(NbdWindowTest, ClosedDuringASeriesStopsItAtOnce)
{
    MdiNbdChild* window = OpenWithObjects();
    wxWeakRef<wxWindow> alive(window);
    Drag(window->GetQueryPane(), kCentreFirst, kCentreLast);
    const std::string before = NewLog();
    bool closed = false;
    {
        ProgressDialogWatch watch([&](int) {
            if (!closed) {
                closed = true;
                window->Close(true);
            }
            return false;
        });
        Drag(window->GetTestPane(), kCentreFirst, kCentreLast);
    }
    ASSERT_TRUE(closed);
    EXPECT_EQ(AnalysisWindowCount, 0);
    const std::string log = NewLog().substr(before.size());
    EXPECT_NE(log.find("on iteration 1.\n"), std::string::npos);
    EXPECT_NE(log.find("User terminated calculations\n"), std::string::npos);
    EXPECT_EQ(log.find("on iteration 2.\n"), std::string::npos) << log;
    EXPECT_FALSE(Exists(InWorkDir("ROIq_i1.bmp")));
    EXPECT_FALSE(Exists(InWorkDir("Cech_values.txt")));
    ASSERT_TRUE(alive) << "destroyed while its handler still ran";
    EXPECT_TRUE(WaitUntil([&] { return !alive; }));
}

} // namespace
