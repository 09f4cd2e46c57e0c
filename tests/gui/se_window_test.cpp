// The segmentation evaluation window: loading an image with its segmentation,
// "Erode" and "Dilate", the NSI field, reruns on the segmentation loaded
// rather than the view shown, clicks, saving, cancelling, and the refusals.
#include <fstream>
#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/textctrl.h>

#include "widgets/im_win.h"
#include "gui_test.h"
#include "window_test_dialogs.h"
#include "window_test_images.h"
#include "windows/feat_dialog.h"
#include "windows/mdi_se_child.h"

using namespace rarure;

namespace {

// Black with white blocks (GreyBlocks' grid); pixel (x, y) white too when given.
wxImage SegmentationOf(const std::vector<int>& blocks, wxPoint extra = wxPoint(-1, -1))
{
    wxImage white(kBlocksWidth, kBlocksHeight);
    white.SetRGB(wxRect(0, 0, kBlocksWidth, kBlocksHeight), 255, 255, 255);
    wxImage segmentation = BlocksOf(white, blocks);
    if (extra.x >= 0)
        segmentation.SetRGB(extra.x, extra.y, 255, 255, 255);
    return segmentation;
}

// GreyBlocks' classes: grey 50, 120, 200.
const std::vector<EquivalenceClass> kBlockClasses{{0, 2, 4}, {5}, {1, 3}};

class SeWindowTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        blocks = dir.Path("blocks.png");
        ASSERT_TRUE(GreyBlocks().SaveFile(blocks, wxBITMAP_TYPE_PNG));
        // The top row of objects (0, 1, 2): two of grey 50, one of 200.
        top = dir.Path("top.png");
        ASSERT_TRUE(SegmentationOf({0, 1, 2}).SaveFile(top, wxBITMAP_TYPE_PNG));
        // The two left columns (0, 1, 3, 4): two and two.
        left = dir.Path("left.png");
        ASSERT_TRUE(SegmentationOf({0, 1, 3, 4}).SaveFile(left, wxBITMAP_TYPE_PNG));
    }

    MdiSEChild* Open() { return frame->OpenAnalysisWindow<MdiSEChild>(kSegEvalWindowTitles); }

    // "Load Image && Segment" with the two answers; an empty path cancels that dialog.
    void Load(MdiSEChild* window, const std::string& image, const std::string& segmentation)
    {
        const auto answer = [](const std::string& path) {
            return path.empty() ? ExpectFileDialog("", -1, wxID_CANCEL) : ExpectFileDialog(path);
        };
        wxTEST_DIALOG(SendButton(window->GetLoadButton()), answer(image), answer(segmentation));
    }

    // "Erode" or "Dilate" with Average Grey at size 4.
    static void Run(wxButton* button) { wxTEST_DIALOG(SendButton(button), RunWith("4", {"Average Grey"})); }

    MdiSEChild* OpenWithResults()
    {
        MdiSEChild* window = Open();
        Load(window, blocks, top);
        Run(window->GetErodeButton());
        return window;
    }

    static std::string Nsi(MdiSEChild* window) { return window->GetNsiField()->GetValue().utf8_string(); }

    static bool RunEnabled(MdiSEChild* window)
    {
        EXPECT_EQ(window->GetErodeButton()->IsEnabled(), window->GetDilateButton()->IsEnabled());
        return window->GetErodeButton()->IsEnabled();
    }

    static wxImage Read(const std::string& path)
    {
        wxImage image;
        EXPECT_TRUE(image.LoadFile(path)) << path;
        return image;
    }

    ScratchDir dir;
    std::string blocks, top, left;
};

TEST_F(SeWindowTest, OpensFromTheMainFrameWithItsPanesAndControls)
{
    SendMenuCommand(frame, ID_NEW_SEG_EVAL_WINDOW);
    auto* window = dynamic_cast<MdiSEChild*>(frame->GetActiveChild());
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->GetId(), ID_WINDOW_SEG_EVAL);
    EXPECT_EQ(window->GetTitle(), "Segmentation Evaluation Frame 1");
    EXPECT_EQ(window->GetImagePane()->GetId(), ID_PANE_SE_TOP);
    EXPECT_EQ(window->GetQuotientPane()->GetId(), ID_PANE_SE_BOTTOM_LEFT);
    EXPECT_EQ(window->GetSegmentPane()->GetId(), ID_PANE_SE_BOTTOM_RIGHT);
    EXPECT_EQ(window->GetLoadButton()->GetId(), ID_SE_LOAD_IMAGE_AND_SEGMENT);
    EXPECT_EQ(window->GetLoadButton()->GetLabel(), "Load Image && Segment");
    EXPECT_TRUE(window->GetLoadButton()->IsEnabled());
    EXPECT_EQ(window->GetErodeButton()->GetId(), ID_SE_ERODE);
    EXPECT_EQ(window->GetErodeButton()->GetLabel(), "Erode");
    EXPECT_EQ(window->GetDilateButton()->GetId(), ID_SE_DILATE);
    EXPECT_EQ(window->GetDilateButton()->GetLabel(), "Dilate");
    EXPECT_FALSE(RunEnabled(window));
    EXPECT_EQ(window->GetNsiField()->GetId(), ID_SE_NSI_VALUE);
    EXPECT_EQ(Nsi(window), "");
    EXPECT_FALSE(window->GetNsiField()->IsEnabled());
    FeatDialog* dialog = window->GetParameterDialog();
    EXPECT_EQ(dialog->GetName(), "SEparaDialog");
    EXPECT_EQ(dialog->GetTitle(), "Segmentation Evaluation Parameter Selection");
    EXPECT_FALSE(dialog->HasSearchPage());
    EXPECT_FALSE(window->GetMenuBar()->IsEnabled(ID_SAVE_RESULT));
    EXPECT_EQ(AnalysisWindowCount, 1);
    window->GetNsiField()->ChangeValue("0.0000");
    PumpEvents();
    ExpectControlsFit(window->GetLoadButton()->GetParent());
}

// The same calculation twice: the classes and the index agree, the view and
// the text differ. The second run evaluates the segmentation loaded, not the
// view the first one left in the segment pane.
TEST_F(SeWindowTest, ErodeAndDilateDifferOnlyInTheViewAndTheText)
{
    MdiSEChild* window = Open();
    Load(window, blocks, top);
    EXPECT_EQ(NewLog(), "Image \"" + blocks + "\" loaded in Segmentation Evaluation Frame.\n"
                        "Image segmentation \"" + top + "\" loaded in Segmentation Evaluation Frame.\n");
    EXPECT_TRUE(RunEnabled(window));

    ProgressDialogWatch watch;
    std::string before = NewLog();
    Run(window->GetErodeButton());
    EXPECT_EQ(watch.title, "Equivalence Class Calculation Progress");
    EXPECT_EQ(watch.message, "Calculating Equivalence Classes ...");
    EXPECT_EQ(NewLog().substr(before.size()),
              "Starting equivalence class calculations with subimage size 4 and features:\n"
              "\tAverage Grey\n"
              "Creating objects from subimages ... \n"
              "Calculating equivalence classes ... \n"
              "Calculating Near Set Index (NSI) of given segment ... \n"
              "Colouring equivalence class ... \n"
              "Done.\n"
              "3 equivalence classes, the largest with 3 objects.\n"
              "NSI of the segment: 0.9183 (3 objects inside it, in 2 classes).\n");
    EXPECT_EQ(Nsi(window), "0.9183");  // two thirds and one third
    EXPECT_TRUE(window->GetNsiField()->IsEnabled());
    EXPECT_EQ(window->GetEngine().Classes(), kBlockClasses);
    const wxImage erodeQuotient = window->GetQuotientPane()->GetImage();
    EXPECT_TRUE(BlocksPaintedByClass(erodeQuotient, kBlockClasses));
    EXPECT_TRUE(SameImages(window->GetSegmentPane()->GetImage(), BlocksOf(erodeQuotient, {0, 1, 2})));
    for (ImWin* pane : {window->GetImagePane(), window->GetQuotientPane(), window->GetSegmentPane()})
        EXPECT_TRUE(pane->IsClickable());
    EXPECT_TRUE(window->GetMenuBar()->IsEnabled(ID_SAVE_RESULT));
    EXPECT_TRUE(SaveToolEnabled());
    const double erodeNsi = window->GetNsi();

    before = NewLog();
    Run(window->GetDilateButton());
    EXPECT_NE(NewLog().find("Calculating Near Set Index (NSI) of given segment ... \n", before.size()),
              std::string::npos);
    EXPECT_EQ(Nsi(window), "NA");
    EXPECT_EQ(window->GetNsi(), erodeNsi);
    EXPECT_EQ(window->GetEngine().Classes(), kBlockClasses);
    EXPECT_EQ(window->GetEngine().ObjectsInside(), 3);
    EXPECT_TRUE(SameImages(window->GetEngine().SegmentImage(), SegmentationOf({0, 1, 2})));
    const wxImage dilateQuotient = window->GetQuotientPane()->GetImage();
    EXPECT_TRUE(BlocksPaintedByClass(dilateQuotient, kBlockClasses));
    // Classes {0, 2, 4} and {1, 3} touch the segment; {5} does not.
    EXPECT_TRUE(SameImages(window->GetSegmentPane()->GetImage(), BlocksOf(dilateQuotient, {0, 1, 2, 3, 4})));

    Run(window->GetErodeButton());
    EXPECT_EQ(Nsi(window), "0.9183");
    EXPECT_TRUE(SameImages(window->GetEngine().SegmentImage(), SegmentationOf({0, 1, 2})));
}

// A new segmentation alone (the image dialog cancelled) is evaluated on the
// next run, and so is a new image alone with the segmentation kept.
TEST_F(SeWindowTest, NewSegmentationOrNewImageAloneIsEvaluatedNext)
{
    MdiSEChild* window = OpenWithResults();
    const wxImage quotient = window->GetQuotientPane()->GetImage();

    std::string before = NewLog();
    Load(window, "", left);
    EXPECT_EQ(NewLog().substr(before.size()),
              "Image segmentation \"" + left + "\" loaded in Segmentation Evaluation Frame.\n");
    EXPECT_TRUE(SameImages(window->GetSegmentPane()->GetImage(), SegmentationOf({0, 1, 3, 4})));
    EXPECT_TRUE(SameImages(window->GetQuotientPane()->GetImage(), quotient));
    EXPECT_EQ(Nsi(window), "") << "the index of the old segment";
    EXPECT_FALSE(window->GetNsiField()->IsEnabled());
    EXPECT_TRUE(RunEnabled(window));
    // Results no longer ready: clicks do nothing, there is nothing to save.
    before = NewLog();
    ClickPane(window->GetSegmentPane(), 5, 5);
    SendMenuCommand(window, ID_SAVE_RESULT);
    EXPECT_EQ(NewLog().substr(before.size()), "No result to save. Run algorithm.\n");

    Run(window->GetErodeButton());
    EXPECT_EQ(Nsi(window), "1.0000");  // two and two
    EXPECT_TRUE(SameImages(window->GetEngine().SegmentImage(), SegmentationOf({0, 1, 3, 4})));
    EXPECT_TRUE(SameImages(window->GetSegmentPane()->GetImage(),
                           BlocksOf(window->GetQuotientPane()->GetImage(), {0, 1, 3, 4})));

    // Six objects of six greys: four classes inside the segment kept.
    const std::string six = dir.Path("six.png");
    ASSERT_TRUE(GreyObjects(3, 2, kBlockSize, {10, 20, 30, 40, 50, 60}).SaveFile(six, wxBITMAP_TYPE_PNG));
    Load(window, six, "");
    EXPECT_FALSE(window->GetQuotientPane()->HasImage());
    EXPECT_EQ(Nsi(window), "");
    EXPECT_TRUE(RunEnabled(window));
    Run(window->GetErodeButton());
    EXPECT_EQ(Nsi(window), "2.0000");
    EXPECT_EQ(window->GetEngine().Classes().size(), 6u);
}

// "Erode" and "Dilate" wait for both inputs; a file that does not load counts
// for nothing and changes nothing.
TEST_F(SeWindowTest, RunsNeedTheImageAndASegmentation)
{
    const std::string bad = std::string(RARURE_FIXTURES) + "/not_an_image.png";
    struct Step {
        std::string image, segmentation;
        bool enabled;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"image first, then the segmentation alone", {{blocks, "", false}, {"", top, true}}},
        {"segmentation first, then the image alone", {{"", top, false}, {blocks, "", true}}},
        {"a segmentation that does not load", {{blocks, bad, false}, {blocks, top, true}}},
        {"an image that does not load", {{bad, top, false}, {blocks, top, true}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MdiSEChild* window = Open();
        for (const Step& step : c.steps) {
            Load(window, step.image, step.segmentation);
            EXPECT_EQ(RunEnabled(window), step.enabled);
        }
    }
}

// A file that is not an image keeps what the window had: as the image, its
// results too, and the segmentation answer goes unused; as the segmentation,
// the segment pane keeps its view.
TEST_F(SeWindowTest, FileThatIsNoImageKeepsTheWindowAsItWas)
{
    const std::string bad = std::string(RARURE_FIXTURES) + "/not_an_image.png";
    MdiSEChild* window = OpenWithResults();
    const wxImage quotient = window->GetQuotientPane()->GetImage();
    const wxImage view = window->GetSegmentPane()->GetImage();

    std::string before = NewLog();
    Load(window, bad, left);
    EXPECT_NE(NewLog().find("Error: Can't load image \"" + bad + "\".", before.size()), std::string::npos);
    EXPECT_EQ(NewLog().find("Image segmentation", before.size()), std::string::npos);
    EXPECT_TRUE(SameImages(window->GetImagePane()->GetImage(), GreyBlocks()));
    EXPECT_TRUE(SameImages(window->GetQuotientPane()->GetImage(), quotient));
    EXPECT_TRUE(SameImages(window->GetSegmentPane()->GetImage(), view));
    EXPECT_EQ(Nsi(window), "0.9183");
    wxTEST_DIALOG(SendMenuCommand(window, ID_SAVE_RESULT), ExpectFileDialog(dir.Path("kept.png"), 2));
    EXPECT_TRUE(wxFileExists(dir.Path("kept_SEG.png")));

    Load(window, blocks, bad);
    EXPECT_TRUE(SameImages(window->GetSegmentPane()->GetImage(), view));
    Run(window->GetErodeButton());
    EXPECT_EQ(Nsi(window), "0.9183") << "the segmentation kept";
}

// A click tints the clicked object's class on the segment view, whichever
// pane is clicked; one in the first pixel row or column shows the plain
// view. Saving writes the view as shown, highlight included.
TEST_F(SeWindowTest, ClickHighlightsTheClassOnTheViewAndSaveWritesIt)
{
    MdiSEChild* window = Open();
    Load(window, blocks, top);
    std::string before = NewLog();
    ClickPane(window->GetImagePane(), 5, 5);
    EXPECT_EQ(NewLog(), before) << "no results yet";

    Run(window->GetErodeButton());
    const wxImage quotient = window->GetQuotientPane()->GetImage();
    const wxImage view = window->GetSegmentPane()->GetImage();
    before = NewLog();
    ClickPane(window->GetQuotientPane(), 5, 1);  // object 1, class {1, 3}
    EXPECT_EQ(NewLog().substr(before.size()),
              "Colouring equivalence class for subimage located at (x,y): (5,1) ...\nDone.\n");
    const wxImage highlighted = window->GetSegmentPane()->GetImage();
    EXPECT_TRUE(OnlyClassTinted(highlighted, quotient, {1, 3}, view));
    EXPECT_FALSE(SameImages(highlighted, view)) << "object 3 lies outside: its tint shows over black";
    ClickPane(window->GetImagePane(), 1, 5);  // object 3: the same class
    EXPECT_TRUE(SameImages(window->GetSegmentPane()->GetImage(), highlighted));

    for (const wxPoint& edge : {wxPoint(5, 0), wxPoint(0, 5)}) {
        ClickPane(window->GetSegmentPane(), edge.x, edge.y);
        EXPECT_TRUE(SameImages(window->GetSegmentPane()->GetImage(), view)) << edge.x << "," << edge.y;
    }

    ClickPane(window->GetSegmentPane(), 9, 5);  // object 5, class {5}
    const wxImage shown = window->GetSegmentPane()->GetImage();
    EXPECT_TRUE(OnlyClassTinted(shown, quotient, {5}, view));
    before = NewLog();
    wxTEST_DIALOG(SendMenuCommand(window, ID_SAVE_RESULT), ExpectFileDialog(dir.Path("result"), 2));
    EXPECT_EQ(NewLog().substr(before.size()),
              "Saving quotient set image to:\t'" + dir.Path("result_QUO.png") + "'.\n"
              "Saving segmentation image to:\t'" + dir.Path("result_SEG.png") + "'.\n");
    EXPECT_TRUE(SameImages(Read(dir.Path("result_QUO.png")), quotient));
    EXPECT_TRUE(SameImages(Read(dir.Path("result_SEG.png")), shown));
}

// A segmentation of another size than the image's is reported when the
// second of the two is loaded, in an "Error" box and an error line naming
// both sizes, and nothing can run on them; so is the kept one when a new
// image of another size comes alone. A segmentation of the right size mends it.
TEST_F(SeWindowTest, SegmentationOfAnotherSizeIsReportedWhenLoaded)
{
    const std::string small = dir.Path("small.png");
    ASSERT_TRUE(wxImage(8, 8).SaveFile(small, wxBITMAP_TYPE_PNG));
    const std::string wide = dir.Path("wide.png");
    ASSERT_TRUE(wxImage(16, 8).SaveFile(wide, wxBITMAP_TYPE_PNG));
    const std::string smallText =
        "The segmentation image is 8 x 8 pixels but the image is 12 x 8 pixels; a segmentation must have the size "
        "of its image";
    const std::string wideText =
        "The segmentation image is 12 x 8 pixels but the image is 16 x 8 pixels; a segmentation must have the size "
        "of its image";

    MdiSEChild* window = Open();
    std::string before = NewLog();
    wxTEST_DIALOG(SendButton(window->GetLoadButton()), ExpectFileDialog(blocks), ExpectFileDialog(small),
                  ExpectMessageBox(wxOK, smallText + ".", "Error"));
    EXPECT_NE(NewLog().find("Error: " + smallText + ".\n", before.size()), std::string::npos) << NewLog();
    EXPECT_FALSE(window->GetErodeButton()->IsEnabled());
    EXPECT_FALSE(window->GetDilateButton()->IsEnabled());
    Load(window, "", top);
    EXPECT_TRUE(window->GetErodeButton()->IsEnabled()) << "a segmentation of the image's size";

    window = OpenWithResults();
    before = NewLog();
    wxTEST_DIALOG(SendButton(window->GetLoadButton()), ExpectFileDialog(wide), ExpectFileDialog("", -1, wxID_CANCEL),
                  ExpectMessageBox(wxOK, wideText + ".", "Error"));
    EXPECT_NE(NewLog().find("Error: " + wideText + ".\n", before.size()), std::string::npos) << NewLog();
    EXPECT_FALSE(window->GetDilateButton()->IsEnabled());
}

// A segmentation read from a grey, palette or transparent file counts by its
// red channel as an RGB one does: grey 255 is in the segment.
TEST_F(SeWindowTest, SegmentationsThatAreNotRgbCountByTheirRedChannel)
{
    const wxImage plain = SegmentationOf({0, 1, 2});
    const std::string grey = dir.Path("grey.png");
    wxImage greyImage = plain.Copy();
    // Grey from the red channel: wx's own luminance writes white as 6.
    greyImage.SetOption(wxIMAGE_OPTION_PNG_FORMAT, wxPNG_TYPE_GREY_RED);
    ASSERT_TRUE(greyImage.SaveFile(grey, wxBITMAP_TYPE_PNG));
    // The PNG colour type: 0 grey, 3 palette, 6 RGB with alpha.
    ASSERT_EQ(FileStart(grey, 26).substr(25), std::string(1, '\0'));
    const std::string pgm = dir.Path("grey.pgm");
    {
        std::ofstream file(pgm, std::ios::binary);
        file << "P5\n" << kBlocksWidth << " " << kBlocksHeight << "\n255\n";
        for (int y = 0; y < kBlocksHeight; ++y) {
            for (int x = 0; x < kBlocksWidth; ++x)
                file.put(static_cast<char>(plain.GetRed(x, y)));
        }
    }
    const std::string palette = dir.Path("palette.png");
    wxImage paletteImage = plain.Copy();
    paletteImage.SetOption(wxIMAGE_OPTION_PNG_FORMAT, wxPNG_TYPE_PALETTE);
    ASSERT_TRUE(paletteImage.SaveFile(palette, wxBITMAP_TYPE_PNG));
    ASSERT_EQ(FileStart(palette, 26).substr(25), "\x03");
    const std::string alpha = dir.Path("alpha.png");
    wxImage alphaImage = plain.Copy();
    alphaImage.InitAlpha();
    for (int x = 0; x < kBlocksWidth; ++x)
        alphaImage.SetAlpha(x, 0, 128);
    ASSERT_TRUE(alphaImage.SaveFile(alpha, wxBITMAP_TYPE_PNG));
    ASSERT_EQ(FileStart(alpha, 26).substr(25), "\x06");

    for (const std::string& segmentation : {grey, pgm, palette, alpha}) {
        SCOPED_TRACE(segmentation);
        MdiSEChild* window = Open();
        Load(window, blocks, segmentation);
        Run(window->GetErodeButton());
        EXPECT_EQ(Nsi(window), "0.9183");
        EXPECT_EQ(window->GetEngine().ObjectsInside(), 3);
    }
}

// Cancelling a run keeps the results of the last completed one: the panes,
// clicks on them and "Save result"; only the index text is emptied.
TEST_F(SeWindowTest, CancelKeepsTheLastResults)
{
    MdiSEChild* window = OpenWithResults();
    const wxImage quotient = window->GetQuotientPane()->GetImage();
    const wxImage view = window->GetSegmentPane()->GetImage();

    const std::string before = NewLog();
    {
        HoldFirstWorkerLine hold;
        ProgressDialogWatch watch(hold.WhileHeld(), [&] { hold.Release(); });
        wxTEST_DIALOG(SendButton(window->GetDilateButton()), RunWith("1", {"Average Grey"}));
        EXPECT_TRUE(watch.cancelled);
    }
    EXPECT_EQ(NewLog().substr(before.size()),
              "Starting equivalence class calculations with subimage size 1 and features:\n"
              "\tAverage Grey\nCreating objects from subimages ... \nUser terminated calculations\n");
    EXPECT_TRUE(SameImages(window->GetQuotientPane()->GetImage(), quotient));
    EXPECT_TRUE(SameImages(window->GetSegmentPane()->GetImage(), view));
    EXPECT_EQ(Nsi(window), "");
    EXPECT_EQ(window->GetEngine().Classes(), kBlockClasses);

    ClickPane(window->GetSegmentPane(), 5, 1);
    EXPECT_TRUE(OnlyClassTinted(window->GetSegmentPane()->GetImage(), quotient, {1, 3}, view));
    FocusWindow(window);
    EXPECT_TRUE(SaveToolEnabled());
    wxTEST_DIALOG(SendMenuCommand(window, ID_SAVE_RESULT), ExpectFileDialog(dir.Path("after.bmp"), 0));
    EXPECT_TRUE(SameImages(Read(dir.Path("after_QUO.bmp")), quotient));

    // The next run still evaluates the segmentation loaded.
    Run(window->GetErodeButton());
    EXPECT_EQ(Nsi(window), "0.9183");
}

} // namespace
