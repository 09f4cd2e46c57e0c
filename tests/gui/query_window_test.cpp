// The image query window: opening through the question of the main frame,
// choosing the query image and the directory, ranking the directory (ties,
// values alike to four decimals, which files are taken, images that do not
// load), the values files and the plots, the results dialog, saving, and
// cancelling during the second image.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/radiobox.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "widgets/im_win.h"
#include "app/sel_ni.h"
#include "gui_test.h"
#include "plot/plot_model.h"
#include "tolerance_test_helpers.h"
#include "window_test_images.h"
#include "windows/cbir_display.h"
#include "windows/output_folder.h"
#include "windows/feat_dialog.h"
#include "windows/mdi_tol_ni_child_cbir.h"
#include "windows/plot_ctrl.h"
#include "windows/plot_dialog.h"

using namespace rarure;
using namespace rarure::plot;

namespace {

namespace fs = std::filesystem;

// 10 x 10 pixels, one object each at size 1: 98 of grey 100, then `second`
// and 255 (so every image's largest level is 255).
wxImage Pixels(int second)
{
    std::vector<int> greys(100, 100);
    greys[98] = second;
    greys[99] = 255;
    return GreyObjects(10, 10, 1, greys);
}

// With Average Grey, size 1 and epsilon 0.005 (one grey level is 1/255,
// about 0.0039), compared with the query Pixels(200):
//   a.png, Pixels(201): every class even, so tNM 0; the class {200, 201}
//     has Hausdorff distance 1/255 and weighs 2 of 200, so tHD 0.99996,
//     printed "1.0000"; its means differ, so tHM 2/200 = 0.01;
//   b.png, the query itself: tNM 0, tHD 1, tHM 0;
//   c.png, all grey 30: no class shared, tNM 1, tHD 1 (every class in one
//     image), tHM 1.
// So tNM ranks a, b, c (a tie at 0), tHD b, c, a (a tie at 1, and a apart
// though it prints alike) and tHM b, a, c.
RunChoices QueryRun()
{
    return RunChoices{"1", {"Average Grey"}, "0.005", ""};
}

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The question before a run whose values files would replace an earlier run's.
std::string EarlierRunQuestion(const std::string& folder)
{
    return "The output folder \"" + folder +
           "\" holds files of an earlier run:\ntNM_values.txt\ntHD_values.txt\ntHM_values.txt\n\n"
           "Replace them, or write this run's files into a new sub-folder?";
}

wxImage Loaded(const std::string& path)
{
    wxImage image;
    EXPECT_TRUE(image.LoadFile(path)) << path;
    return image;
}

class QueryWindowTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        query = dir.Path("query.png");
        ASSERT_TRUE(Pixels(200).SaveFile(query, wxBITMAP_TYPE_PNG));
        images = dir.Path("images");
        fs::create_directories(images);
        ASSERT_TRUE(Pixels(201).SaveFile(images + "/a.png", wxBITMAP_TYPE_PNG));
        ASSERT_TRUE(Pixels(200).SaveFile(images + "/b.png", wxBITMAP_TYPE_PNG));
        ASSERT_TRUE(GreyObjects(10, 10, 1, std::vector<int>(100, 30)).SaveFile(images + "/c.png", wxBITMAP_TYPE_PNG));
        // The values files go to the working directory.
        previousDirectory_ = fs::current_path();
        fs::create_directories(dir.Path("work"));
        fs::current_path(dir.Path("work"));
        work = fs::current_path().string();
    }

    void TearDown() override
    {
        fs::current_path(previousDirectory_);
        MainFrameTest::TearDown();
    }

    MdiTolNIChildCBIR* Open()
    {
        return frame->OpenAnalysisWindow<MdiTolNIChildCBIR>(kNearImageQueryWindowTitles);
    }

    // "Load Query Image + Dir." with the two answers; an empty text cancels that dialog.
    static void Load(MdiTolNIChildCBIR* window, const std::string& file, const std::string& directory)
    {
        wxTEST_DIALOG(SendButton(window->GetLoadButton()),
                      file.empty() ? ExpectFileDialog("", -1, wxID_CANCEL) : ExpectFileDialog(file),
                      directory.empty() ? ExpectDirDialog("", wxID_CANCEL) : ExpectDirDialog(directory));
    }

    static void Run(MdiTolNIChildCBIR* window)
    {
        wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(QueryRun()));
    }

    std::string ValuesFile(const char* name) const { return ReadText(work + "/" + name); }
    bool AnyValuesFile() const { return fs::exists(work + "/tNM_values.txt"); }

    ScratchDir dir;
    std::string query;
    std::string images;
    std::string work;

private:
    fs::path previousDirectory_;
};

TEST_F(QueryWindowTest, OpensWhenTheQueryWithADirectoryIsChosen)
{
    wxTEST_DIALOG(SendMenuCommand(frame, ID_NEW_NEAR_IMAGE_WINDOW), ExpectModalDo<SelNI>([](SelNI* selNI) {
                      dynamic_cast<wxRadioBox*>(selNI->FindWindow("radioBox"))->SetSelection(1);
                      return wxID_OK;
                  }));
    auto* window = dynamic_cast<MdiTolNIChildCBIR*>(frame->GetActiveChild());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetId(), ID_WINDOW_NEAR_IMAGE);
    EXPECT_EQ(window->GetTitle(), "Near Image Frame 1 (Query image with directory)");
    EXPECT_EQ(window->GetQueryPane()->GetId(), ID_PANE_NI_LEFT);
    EXPECT_EQ(window->GetTestPane()->GetId(), ID_PANE_NI_RIGHT);
    EXPECT_EQ(window->GetLoadButton()->GetId(), ID_NI_LOAD_IMAGES);
    EXPECT_EQ(window->GetLoadButton()->GetLabel(), "Load Query Image + Dir.");
    EXPECT_EQ(window->GetSetParametersButton()->GetId(), ID_NI_SET_PARAMETERS);
    EXPECT_FALSE(window->GetSetParametersButton()->IsEnabled());
    EXPECT_EQ(window->GetParameterDialog()->GetName(), "TOLNIparaDialog");
    EXPECT_EQ(window->GetParameterDialog()->GetTitle(), "Tolerance Class Parameter Selection");
    EXPECT_TRUE(window->GetParameterDialog()->HasSearchPage());
    EXPECT_EQ(AnalysisWindowCount, 1);
}

// The whole road: the inputs, the run over the directory in name order, the
// three files and plots, the results dialog under each measure, and saving.
TEST_F(QueryWindowTest, RanksTheDirectoryNearestFirstUnderEachMeasure)
{
    MdiTolNIChildCBIR* window = Open();
    const std::string before = NewLog();
    Load(window, query, images);
    EXPECT_EQ(NewLog().substr(before.size()), "Query image \"" + query + "\" loaded in Near Image Frame.\n" +
                                                  "Directory \"" + images + "\" successfully selected.\n");
    EXPECT_TRUE(window->GetSetParametersButton()->IsEnabled());

    const std::string started = NewLog();
    {
        ProgressDialogWatch watch;
        Run(window);
        EXPECT_EQ(watch.title, "Near Image Calculation Progress");
        // The first line follows the image being compared, in listing order,
        // from the first image on (these images take so little time that the
        // dialog may not show each).
        ASSERT_FALSE(watch.messages.empty());
        EXPECT_EQ(watch.messages.front(), "Calculating nearness of query image with image a.png");
        const std::vector<std::string> shown = watch.messages;
        for (std::size_t i = 0; i < shown.size(); ++i) {
            const std::string prefix = "Calculating nearness of query image with image ";
            ASSERT_EQ(shown[i].rfind(prefix, 0), 0u) << shown[i];
            if (i > 0) {
                EXPECT_LT(shown[i - 1], shown[i]) << "in listing order";
            }
        }
        // One bar over the whole directory: it never falls back between
        // images and shows 100 only once the run has finished. The stage
        // line says which image of how many is being compared, whenever the
        // dialog reads it during a comparison (these images take so little
        // time that it may not; the run's own test follows every image).
        EXPECT_TRUE(std::is_sorted(watch.values.begin(), watch.values.end()));
        ASSERT_FALSE(watch.values.empty());
        EXPECT_EQ(watch.values.back(), 100);
        EXPECT_EQ(std::count(watch.values.begin(), watch.values.end(), 100), 1);
        int last = 0;
        for (const std::string& status : watch.statuses) {
            const std::string stage = "Comparing images: image ";
            if (status.rfind(stage, 0) != 0)
                continue;
            const int k = status[stage.size()] - '0';
            ASSERT_TRUE(k >= 1 && k <= 3) << status;
            EXPECT_EQ(status.substr(stage.size(), 13), std::to_string(k) + " of 3: " + "abc"[k - 1] + ".png") << status;
            EXPECT_GE(k, last) << status;
            last = k;
        }
    }
    const std::string log = NewLog().substr(started.size());
    std::string::size_type at = log.find(
        "Starting tolerance class calculations with subimage size 1, epsilon 0.005000, and features:\n\tAverage Grey\n");
    EXPECT_EQ(at, 0u) << log;
    for (const std::string& line : std::vector<std::string>{
             "Comparing query image with image a.png\n", "Calculating Hamming distance ... \nDone.\n",
          "Comparing query image with image b.png\n", "Comparing query image with image c.png\n",
          "Calculating Hamming distance ... \nDone.\n", "tNM values written to file " + work + "/tNM_values.txt\n" +
                                                            "Hausdorff values written to file " + work +
                                                            "/tHD_values.txt\n" + "Hamming values written to file " +
                                                            work + "/tHM_values.txt\n"}) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << " in\n" << log;
    }

    // Ties on consecutive lines in comparison order; values alike to four
    // decimals on lines of their own.
    EXPECT_EQ(ValuesFile("tNM_values.txt"), "0.0000 a.png\r\n0.0000 b.png\r\n1.0000 c.png\r\n");
    EXPECT_EQ(ValuesFile("tHD_values.txt"), "1.0000 a.png\r\n1.0000 b.png\r\n1.0000 c.png\r\n");
    EXPECT_EQ(ValuesFile("tHM_values.txt"), "0.0000 b.png\r\n0.0100 a.png\r\n1.0000 c.png\r\n");
    EXPECT_EQ(window->GetRankings().Map(QueryMeasure::kTNM).size(), 2u);
    EXPECT_EQ(window->GetRankings().Map(QueryMeasure::kTHD).size(), 2u);

    // One plot window per file, each showing its file's three values.
    const std::vector<PlotDialog*> plots = window->GetPlots();
    ASSERT_EQ(plots.size(), 3u);
    const char* const titles[] = {"tNM Results (window 1, run 1)", "HD Results (window 1, run 1)",
                                  "HM Results (window 1, run 1)"};
    const char* const yLabels[] = {"tNM values", "HD values", "HM values"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(plots[i]->GetTitle(), titles[i]);
        EXPECT_EQ(plots[i]->GetName(), "Plot_frame");
        EXPECT_EQ(plots[i]->GetParent(), window);
        EXPECT_TRUE(plots[i]->IsShown());
        const PlotModel& model = plots[i]->GetPlotCtrl()->Model();
        EXPECT_EQ(model.YLabel(), yLabels[i]);
        EXPECT_EQ(model.XLabel(), "Images by ascending value (line of the values file, from 0)");
        EXPECT_TRUE(model.XWholeSteps());
        ASSERT_EQ(model.Curve().size(), 3u);
        EXPECT_EQ(model.Curve()[2].x, 2.0);
    }
    EXPECT_EQ(plots[2]->GetPlotCtrl()->Model().Curve()[1].y, 0.01);

    // The log gives each image's values and the nearest image, which the
    // test pane shows; both panes answer clicks.
    EXPECT_NE(log.find("Comparing query image with image c.png\n"), std::string::npos);
    EXPECT_NE(log.find("tNM = 1.0000, tHD = 1.0000, tHM = 1.0000\n"), std::string::npos) << log;
    EXPECT_NE(log.find("Nearest image under tNM: a.png (tNM = 0.0000).\n"), std::string::npos) << log;
    EXPECT_TRUE(SameImages(window->GetTestPane()->GetImage(), Loaded(images + "/a.png")));
    EXPECT_TRUE(window->GetQueryPane()->IsClickable());
    EXPECT_TRUE(window->GetTestPane()->IsClickable());
    FocusWindow(window);
    EXPECT_TRUE(SaveToolEnabled());

    ImWin* test = window->GetTestPane();
    const auto shows = [&](const char* name) { return SameImages(test->GetImage(), Loaded(images + "/" + name)); };
    const std::string clicked = NewLog();
    // The browser opens beside the window, which stays usable.
    ClickPane(window->GetQueryPane(), 3, 3);
    CBIRDisplay* display = BrowserDialog::Find<CBIRDisplay>(window);
    ASSERT_NE(display, nullptr);
    EXPECT_TRUE(display->IsShown());
    EXPECT_FALSE(display->IsModal());
    ExpectDialogStyle(display);
    EXPECT_EQ(display->GetName(), "CBIRD_Dialog");
    EXPECT_EQ(display->GetTitle(), "Results of image query");
    // Every image has a rank of its own, the tie included.
    EXPECT_EQ(display->GetCountText()->GetLabel(), "of 3");
    EXPECT_EQ(display->GetSpin()->GetMax(), 3);
    EXPECT_EQ(display->GetSpin()->GetValue(), 1);
    EXPECT_EQ(display->GetMeasureBox()->GetValue(), "tNM");
    EXPECT_TRUE(shows("a.png"));
    EXPECT_EQ(display->GetImageText()->GetLabel(), "a.png   tNM 0.0000");
    SpinTo(display->GetSpin(), 2);
    EXPECT_TRUE(shows("b.png"));
    SpinTo(display->GetSpin(), 3);
    EXPECT_TRUE(shows("c.png"));
    EXPECT_EQ(display->GetImageText()->GetLabel(), "c.png   tNM 1.0000");
    EXPECT_EQ(display->GetSlider()->GetValue(), 3);

    ChooseEntry(display->GetMeasureBox(), "Hausdorff");
    EXPECT_EQ(display->GetSpin()->GetValue(), 1);
    EXPECT_TRUE(shows("b.png")) << "the largest tHD first";
    EXPECT_EQ(display->GetImageText()->GetLabel(), "b.png   tHD 1.0000");
    // The slider moves through the ranks as the arrows do.
    display->GetSlider()->SetValue(2);
    wxCommandEvent slid(wxEVT_SLIDER, display->GetSlider()->GetId());
    slid.SetEventObject(display->GetSlider());
    slid.SetInt(2);
    display->GetSlider()->ProcessWindowEvent(slid);
    EXPECT_EQ(display->GetSpin()->GetValue(), 2);
    EXPECT_TRUE(shows("c.png"));
    SpinTo(display->GetSpin(), 3);
    EXPECT_TRUE(shows("a.png"));

    ChooseEntry(display->GetMeasureBox(), "Hamming");
    EXPECT_EQ(display->GetSpin()->GetValue(), 1);
    EXPECT_TRUE(shows("b.png"));
    SpinTo(display->GetSpin(), 2);
    EXPECT_TRUE(shows("a.png"));
    EXPECT_EQ(display->GetImageText()->GetLabel(), "a.png   tHM 0.0100");
    // A second click brings the same browser to the front.
    ClickPane(window->GetTestPane(), 1, 1);
    EXPECT_EQ(BrowserDialog::Find<CBIRDisplay>(window), display);
    SendButton(display->GetCloseButton());
    PumpEvents();
    EXPECT_EQ(BrowserDialog::Find<CBIRDisplay>(window), nullptr);
    EXPECT_TRUE(shows("a.png")) << "the pane keeps the last image";
    EXPECT_EQ(NewLog(), clicked);

    wxTEST_DIALOG(SendMenuCommand(window, ID_SAVE_RESULT), ExpectFileDialog(dir.Path("ranked"), 2));
    EXPECT_EQ(NewLog().substr(clicked.size()), "Image 2 saved to:\t'" + dir.Path("ranked_NI2.png") + "'.\n");
    EXPECT_TRUE(SameImages(Loaded(dir.Path("ranked_NI2.png")), Loaded(images + "/a.png")));

    // A second complete run asks before it replaces the files, closes the
    // plots of the first and opens plots of its own.
    const wxWeakRef<PlotDialog> firstPlot(plots[0]);
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(QueryRun()),
                  ExpectMessageBox(wxYES, EarlierRunQuestion(work), "Please confirm"));
    PumpEvents();
    EXPECT_FALSE(firstPlot) << "the plots of the run before are closed";
    EXPECT_EQ(window->GetPlots().size(), 3u);
    EXPECT_EQ(window->GetPlots()[0]->GetTitle(), "tNM Results (window 1, run 2)");
    EXPECT_EQ(ValuesFile("tNM_values.txt"), "0.0000 a.png\r\n0.0000 b.png\r\n1.0000 c.png\r\n");
}

// Which files are compared: upper-case extensions are, hidden names, names
// with "..", text files and subdirectories are not; an image that does not
// load has its error line and the run goes on without it.
TEST_F(QueryWindowTest, TakesImageFilesByNameAndPassesOverWhatDoesNotLoad)
{
    const std::string mixed = dir.Path("mixed");
    fs::create_directories(mixed + "/x.png");
    ASSERT_TRUE(Pixels(200).SaveFile(mixed + "/IMAGE.JPG", wxBITMAP_TYPE_JPEG));
    for (const char* name : {".hidden.png", "a..png"})
        ASSERT_TRUE(Pixels(200).SaveFile(mixed + "/" + name, wxBITMAP_TYPE_PNG));
    std::ofstream(mixed + "/notes.txt") << "text";
    fs::copy_file(std::string(RARURE_FIXTURES) + "/not_an_image.png", mixed + "/broken.png");

    MdiTolNIChildCBIR* window = Open();
    Load(window, query, mixed);
    const std::string before = NewLog();
    Run(window);
    const std::string log = NewLog().substr(before.size());
    const std::string::size_type jpeg = log.find("Comparing query image with image IMAGE.JPG\n");
    const std::string::size_type broken =
        log.find("Comparing query image with image broken.png\nError: Can't load image \"" + mixed + "/broken.png\"");
    EXPECT_NE(jpeg, std::string::npos) << log;
    EXPECT_NE(broken, std::string::npos) << log;
    EXPECT_LT(jpeg, broken);
    for (const char* passedOver : {".hidden.png", "a..png", "x.png", "notes.txt"})
        EXPECT_EQ(log.find(passedOver), std::string::npos) << passedOver;
    EXPECT_NE(log.find("tNM values written to file"), std::string::npos);
    const std::string tNM = ValuesFile("tNM_values.txt");
    EXPECT_EQ(tNM.substr(tNM.find(' ')), " IMAGE.JPG\r\n");
    EXPECT_EQ(window->GetPlots().size(), 3u);
}

// Nothing to compare: a directory of text files is refused when it is chosen
// (a "Message" box and an error line naming the folder and the extensions);
// one whose only image does not load gives an error line at the run; neither
// writes a file. A directory emptied after a complete run refuses the next
// run, which loses nothing of the last one.
TEST_F(QueryWindowTest, NothingToCompareWritesNothing)
{
    const std::string text = dir.Path("text");
    fs::create_directories(text);
    std::ofstream(text + "/readme.txt") << "text";
    const std::string broken = dir.Path("broken");
    fs::create_directories(broken);
    fs::copy_file(std::string(RARURE_FIXTURES) + "/not_an_image.png", broken + "/only.png");
    const auto refusal = [](const std::string& folder) {
        return "The folder \"" + folder +
               "\" holds no image file to compare: a query takes the files whose names end in .png, .bmp, .gif, "
               ".tif, .tiff, .jpg, .jpeg, .pnm, .pgm or .ppm (in any case)";
    };

    MdiTolNIChildCBIR* window = Open();
    std::string before = NewLog();
    wxTEST_DIALOG(SendButton(window->GetLoadButton()), ExpectFileDialog(query), ExpectDirDialog(text),
                  ExpectMessageBox(wxOK, refusal(text) + ".", "Message"));
    EXPECT_NE(NewLog().find("Error: " + refusal(text) + ".\n", before.size()), std::string::npos) << NewLog();
    EXPECT_EQ(window->GetImageDirectory(), "");

    Load(window, query, broken);
    before = NewLog();
    Run(window);
    EXPECT_NE(NewLog().find("Error: No image of directory \"" + broken + "\" could be compared with the query image.\n",
                            before.size()),
              std::string::npos)
        << NewLog().substr(before.size());
    EXPECT_FALSE(AnyValuesFile());
    EXPECT_TRUE(window->GetPlots().empty());

    Load(window, query, images);
    Run(window);
    ASSERT_TRUE(AnyValuesFile());
    const std::string emptied = dir.Path("emptied");
    fs::create_directories(emptied);
    ASSERT_TRUE(Pixels(1).SaveFile(emptied + "/only.png", wxBITMAP_TYPE_PNG));
    Load(window, query, emptied);
    fs::remove(emptied + "/only.png");
    before = NewLog();
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(QueryRun()),
                  ExpectMessageBox(wxOK, refusal(emptied) + ".", "Message"));
    EXPECT_EQ(NewLog().find("Starting", before.size()), std::string::npos) << "nothing runs";
    EXPECT_EQ(ValuesFile("tNM_values.txt"), "0.0000 a.png\r\n0.0000 b.png\r\n1.0000 c.png\r\n");
    EXPECT_EQ(window->GetPlots().size(), 3u) << "the last run's plots stay";
}

// Each window has an output folder (the working directory until one is
// chosen, remembered for the next window). A run whose files would replace
// those of an earlier run asks: a new sub-folder leaves the earlier files as
// they were, Cancel runs nothing.
TEST_F(QueryWindowTest, AnOutputFolderAndAQuestionBeforeReplacing)
{
    const std::string out = dir.Path("out");
    fs::create_directories(out);
    MdiTolNIChildCBIR* window = Open();
    EXPECT_EQ(window->GetOutputFolder().Folder().utf8_string(), work) << "the working directory at first";
    wxTEST_DIALOG(SendButton(window->GetOutputFolder().GetButton()), ExpectDirDialog(out));
    EXPECT_EQ(window->GetOutputFolder().GetLabel()->GetLabel().utf8_string(), out);
    Load(window, query, images);
    Run(window);
    ASSERT_TRUE(fs::exists(out + "/tHM_values.txt"));
    EXPECT_FALSE(AnyValuesFile()) << "nothing in the working directory";
    std::ofstream(out + "/tNM_values.txt", std::ios::binary) << "kept\r\n";

    std::string before = NewLog();
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(QueryRun()),
                  ExpectMessageBox(wxNO, EarlierRunQuestion(out), "Please confirm"));
    EXPECT_EQ(NewLog().find("This run writes its files into the new folder \"" + out + "/run-1\".\n", before.size()),
              before.size())
        << NewLog().substr(before.size());
    EXPECT_EQ(ReadText(out + "/tNM_values.txt"), "kept\r\n");
    EXPECT_EQ(ReadText(out + "/run-1/tNM_values.txt"), "0.0000 a.png\r\n0.0000 b.png\r\n1.0000 c.png\r\n");

    before = NewLog();
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(QueryRun()),
                  ExpectMessageBox(wxCANCEL, EarlierRunQuestion(out), "Please confirm"));
    EXPECT_EQ(NewLog(), before) << "nothing runs";
    EXPECT_FALSE(fs::exists(out + "/run-2"));
    EXPECT_EQ(window->GetPlots().size(), 3u);

    MdiTolNIChildCBIR* next = Open();
    EXPECT_EQ(next->GetOutputFolder().Folder().utf8_string(), out) << "remembered";
}

// Cancel during the second image: the files hold the first image's line,
// no plot appears, and the results dialog shows the first image.
TEST_F(QueryWindowTest, CancelDuringTheSecondImageKeepsTheFirst)
{
    MdiTolNIChildCBIR* window = Open();
    Load(window, query, images);
    const std::string before = NewLog();
    {
        // One image after the other, held as the second begins.
        HoldWorkerLine hold("Comparing query image with image b.png");
        ProgressDialogWatch watch(hold.WhileHeld(), [&] { hold.Release(); });
        RunChoices oneThread = QueryRun();
        oneThread.threads = "1";
        wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(oneThread));
        EXPECT_TRUE(watch.cancelled);
    }
    const std::string log = NewLog().substr(before.size());
    EXPECT_NE(log.find("Comparing query image with image b.png\n"), std::string::npos);
    EXPECT_NE(log.find("Terminating worker threads ...\nDone.\nWriting measures calculated thus far.\n"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Comparing query image with image c.png"), std::string::npos);
    EXPECT_EQ(log.find("written to file"), std::string::npos);
    EXPECT_EQ(ValuesFile("tNM_values.txt"), "0.0000 a.png\r\n");
    EXPECT_EQ(ValuesFile("tHD_values.txt"), "1.0000 a.png\r\n");
    EXPECT_EQ(ValuesFile("tHM_values.txt"), "0.0100 a.png\r\n");
    EXPECT_TRUE(window->GetPlots().empty());

    ImWin* test = window->GetTestPane();
    ClickPane(test, 1, 1);
    CBIRDisplay* display = BrowserDialog::Find<CBIRDisplay>(window);
    ASSERT_NE(display, nullptr);
    EXPECT_EQ(display->GetCountText()->GetLabel(), "of 1");
    EXPECT_TRUE(SameImages(test->GetImage(), Loaded(images + "/a.png")));
    SendButton(display->GetCloseButton());
    FocusWindow(window);
    EXPECT_TRUE(SaveToolEnabled());
}

// A run stopped before any image was compared: the earlier run's results,
// browser and plots go as the run begins, and the files it was told to
// replace hold what was compared, nothing. An output folder that is gone is
// said, not swapped for the working directory.
TEST_F(QueryWindowTest, ARunThatRanksNothingAndAFolderThatIsGone)
{
    MdiTolNIChildCBIR* window = Open();
    Load(window, query, images);
    Run(window);
    ASSERT_EQ(ValuesFile("tNM_values.txt"), "0.0000 a.png\r\n0.0000 b.png\r\n1.0000 c.png\r\n");
    ASSERT_EQ(window->GetPlots().size(), 3u);
    const std::string before = NewLog();
    {
        HoldWorkerLine hold("Comparing query image with image a.png");
        ProgressDialogWatch watch(hold.WhileHeld(), [&] { hold.Release(); });
        RunChoices oneThread = QueryRun();
        oneThread.threads = "1";
        wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(oneThread),
                      ExpectMessageBox(wxYES, EarlierRunQuestion(work), "Please confirm"));
        EXPECT_TRUE(watch.cancelled);
    }
    const std::string log = NewLog().substr(before.size());
    EXPECT_NE(log.find("Writing measures calculated thus far.\n"), std::string::npos) << log;
    for (const char* file : {"tNM_values.txt", "tHD_values.txt", "tHM_values.txt"})
        EXPECT_EQ(ValuesFile(file), "") << file;
    EXPECT_TRUE(window->GetRankings().Empty());
    EXPECT_TRUE(window->GetPlots().empty()) << "the earlier run's plots went as the run began";

    const std::string out = dir.Path("out");
    fs::create_directories(out);
    wxTEST_DIALOG(SendButton(window->GetOutputFolder().GetButton()), ExpectDirDialog(out));
    fs::remove(out);
    wxTEST_DIALOG(SendButton(window->GetSetParametersButton()), RunWith(QueryRun()),
                  ExpectMessageBox(wxOK,
                                   "The output folder \"" + out +
                                       "\" does not exist any more; choose another with \"Output Folder...\".",
                                   "Error"));
    EXPECT_EQ(ValuesFile("tNM_values.txt"), "") << "nothing ran";
}

// Choosing the inputs: a query file that does not load changes nothing; a
// directory chooser left without an answer makes Save wait for new inputs.
TEST_F(QueryWindowTest, ChoosingTheInputsAgain)
{
    MdiTolNIChildCBIR* window = Open();
    Load(window, query, images);
    Run(window);
    const std::string bad = std::string(RARURE_FIXTURES) + "/not_an_image.png";
    const std::string before = NewLog();
    Load(window, bad, dir.Path("work"));
    const std::string logged = NewLog().substr(before.size());
    EXPECT_EQ(logged.rfind("Error: Can't load image \"" + bad + "\". It is not an image", 0), 0u) << logged;
    EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 1) << logged;
    EXPECT_EQ(window->GetImageDirectory(), images) << "the directory answer is not used";
    EXPECT_TRUE(SameImages(window->GetQueryPane()->GetImage(), Pixels(200)));
    FocusWindow(window);
    EXPECT_TRUE(SaveToolEnabled()) << "the results stay";

    Load(window, query, "");
    EXPECT_EQ(window->GetImageDirectory(), images);
    FocusWindow(window);
    EXPECT_FALSE(SaveToolEnabled());
    ClickPane(window->GetTestPane(), 1, 1);  // results no longer ready: no dialog
}

} // namespace
