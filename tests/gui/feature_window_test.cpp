// The feature display window: the feature value map, its equivalence
// classes, clicks, saving and cancelling.
#include <cstdlib>

#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/filefn.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include "widgets/im_win.h"
#include "gui_test.h"
#include "window_test_images.h"
#include "windows/mdi_dis_child.h"

using namespace rarure;

namespace {

// 10 by 7 pixels cut at size 4: 3 by 2 subimages, the right column 2 pixels
// wide and the bottom row 3 pixels high, each of one grey level.
const int kGreys[] = {40, 80, 160, 0, 200, 100};
// Row by row, so subimage k is column k % 3 of row k / 3, and the same k picks its grey in kGreys:
// k = 4 is the one at (4, 4) with grey 200.
const wxRect kSubimages[] = {{0, 0, 4, 4}, {4, 0, 4, 4}, {8, 0, 2, 4}, {0, 4, 4, 3}, {4, 4, 4, 3}, {8, 4, 2, 3}};

// The six rectangles cover all 70 pixels (16 + 16 + 8 + 12 + 12 + 6), so no pixel keeps the black
// of a new wxImage.
wxImage SixGreys()
{
    wxImage image(10, 7);
    for (int k = 0; k < 6; ++k)
        image.SetRGB(kSubimages[k], kGreys[k], kGreys[k], kGreys[k]);
    return image;
}

// Each test gets a feature display window opened through the main frame's menu command, and the
// six greys as a PNG in a scratch directory. The window belongs to the frame, so `window` must not
// be used once TearDown has closed that frame.
class FeatureWindowTest : public MainFrameTest {
protected:
    void SetUp() override
    {
        // The base builds `frame`, which the menu command below is sent to.
        MainFrameTest::SetUp();
        greys = dir.Path("greys.png");
        ASSERT_TRUE(SixGreys().SaveFile(greys, wxBITMAP_TYPE_PNG));
        SendMenuCommand(frame, ID_NEW_FEATURE_DISPLAY_WINDOW);
        window = dynamic_cast<MdiDisChild*>(frame->GetActiveChild());
        // Null means that the command opened no window or one of another type; the fatal assertion
        // keeps the test body from using the pointer.
        ASSERT_NE(window, nullptr);
    }

    void Load(const std::string& path)
    {
        // The expectation is in force only while the button's handler runs, so the file dialog has
        // to open within that call; if it does not, the test fails.
        wxTEST_DIALOG(SendButton(window->GetLoadButton()), ExpectFileDialog(path));
    }

    void ChooseFeature(const char* name) { ChooseEntry(window->GetFeatureBox(), name); }

    // Loads the six greys, chooses Average Grey at size 4.
    void Prepare(const char* size = "4")
    {
        // The image comes first, as it must for a user: the feature box and the size field are
        // disabled until one is loaded.
        Load(greys);
        ChooseFeature("Average Grey");
        // SetValue also sends the text event, as typing would; ChangeValue would not.
        window->GetSizeText()->SetValue(size);
    }


    ScratchDir dir;
    std::string greys;
    MdiDisChild* window = nullptr;
};

// Walks through the states in the order a user meets them: no image, an image without a probe
// function, then both. The two buttons need both, while the feature box and the size field need
// the image alone.
TEST_F(FeatureWindowTest, ControlsWaitForAnImageAndAProbeFunction)
{
    EXPECT_EQ(window->GetId(), ID_WINDOW_FEATURE_DISPLAY);
    EXPECT_EQ(window->GetTitle(), "Feature Display Frame 1");
    EXPECT_EQ(window->GetFeatureBox()->GetCount(), 29u);
    EXPECT_EQ(window->GetSizeText()->GetValue(), "5");
    // The list's type is spelled out because the controls have different pointer types, from which
    // no common one could be deduced.
    for (wxWindow* control : std::initializer_list<wxWindow*>{window->GetFeatureBox(), window->GetSizeText(),
                                                              window->GetDisplayFeatureButton(),
                                                              window->GetCalcEqClassButton()})
        EXPECT_FALSE(control->IsEnabled()) << control->GetLabel();

    Load(greys);
    EXPECT_EQ(NewLog(), "Image \"" + greys + "\" loaded in Feature Display Frame.\n");
    EXPECT_TRUE(window->GetFeatureBox()->IsEnabled());
    EXPECT_TRUE(window->GetSizeText()->IsEnabled());
    EXPECT_FALSE(window->GetDisplayFeatureButton()->IsEnabled());
    ChooseFeature("GLCM Contrast");
    EXPECT_TRUE(window->GetDisplayFeatureButton()->IsEnabled());
    EXPECT_TRUE(window->GetCalcEqClassButton()->IsEnabled());
    ChooseFeature("");
    EXPECT_FALSE(window->GetDisplayFeatureButton()->IsEnabled());
    EXPECT_FALSE(window->GetCalcEqClassButton()->IsEnabled());
    // The box shows whole names, the longest included, beside its drop
    // button, which is about as wide as the box is high.
    ChooseFeature("GLCM Homogeneity");
    // Lets pending layout finish, so that the size measured below is the one on the screen.
    PumpEvents();
    const wxComboBox* box = window->GetFeatureBox();
    EXPECT_GE(box->GetSize().x, box->GetTextExtent("GLCM Homogeneity").x + box->GetSize().y);
}

// A file that is no image changes nothing but the log: the image, both maps,
// the chosen probe function and "Save result" stay.
TEST_F(FeatureWindowTest, FileThatIsNoImageKeepsTheImageAndItsResults)
{
    Prepare();
    // The map was not asked for beforehand: this one button fills both the value pane and the
    // class pane.
    SendButton(window->GetCalcEqClassButton());
    const wxImage map = window->GetValuePane()->GetImage();
    const wxImage classes = window->GetClassPane()->GetImage();
    const std::string bad = std::string(RARURE_FIXTURES) + "/not_an_image.png";
    const std::string before = NewLog();
    Load(bad);
    // Searching from the old length and expecting the hit exactly there proves that the error is
    // the first thing logged after the old text.
    EXPECT_EQ(NewLog().find("Error: Can't load image \"" + bad + "\".", before.size()), before.size());
    EXPECT_TRUE(SameImages(window->GetImagePane()->GetImage(), SixGreys()));
    EXPECT_TRUE(SameImages(window->GetValuePane()->GetImage(), map));
    EXPECT_TRUE(SameImages(window->GetClassPane()->GetImage(), classes));
    EXPECT_EQ(window->GetFeatureBox()->GetValue(), "Average Grey");
    EXPECT_TRUE(window->GetFeatureBox()->IsEnabled());
    EXPECT_TRUE(window->GetDisplayFeatureButton()->IsEnabled());
    // No window manager moves the focus here, so the focus handler is driven by hand before the
    // state of the main frame's tool is read.
    FocusWindow(window);
    EXPECT_TRUE(SaveToolEnabled());
    // The classes still answer clicks, and both maps are saved.
    const std::string loaded = NewLog();
    ClickPane(window->GetImagePane(), 1, 1);
    EXPECT_EQ(NewLog().substr(loaded.size()),
              "Colouring equivalence class for subimage located at (x,y): (1,1) ...\nDone.\n");
    // One chosen name gives two files: _FV and _EQ are put before the extension. Filter index 2 is
    // the third filter, since wx counts from 0.
    wxTEST_DIALOG(SendMenuCommand(window, ID_SAVE_RESULT), ExpectFileDialog(dir.Path("kept.png"), 2));
    EXPECT_TRUE(wxFileExists(dir.Path("kept_FV.png")));
    EXPECT_TRUE(wxFileExists(dir.Path("kept_EQ.png")));
}

TEST_F(FeatureWindowTest, DisplayFeaturePaintsEachSubimageInProportionToItsValue)
{
    Prepare();
    // Has to exist before the button is pressed, because the calculation and its progress dialog
    // run inside SendButton.
    ProgressDialogWatch watch;
    SendButton(window->GetDisplayFeatureButton());
    EXPECT_EQ(watch.title, "Feature Value Calculation Progress");
    EXPECT_EQ(watch.message, "Calculating Feature Values ...");
    // Loading logs no "Done.", so the first one found belongs to this calculation.
    WaitUntil([&] { return NewLog().find("Done.\n") != std::string::npos; });
    EXPECT_EQ(NewLog(), "Image \"" + greys + "\" loaded in Feature Display Frame.\n"
                        "Calculating values using subimage size 4 for feature: \tAverage Grey\n"
                        "Done.\n");
    const wxImage map = window->GetValuePane()->GetImage();
    // Fatal, so that the loops below cannot read outside a map of the wrong size.
    ASSERT_EQ(map.GetSize(), wxSize(10, 7));
    for (int k = 0; k < 6; ++k) {
        // The integer division gives 51, 102, 204, 0, 255 and 127 for the six greys. The last is
        // 127.5 cut down, which is why a difference of 1 is accepted below.
        const int expected = kGreys[k] * 255 / 200;  // the largest value, 200, is white
        const wxRect r = kSubimages[k];
        for (int y = r.y; y < r.y + r.height; ++y) {
            for (int x = r.x; x < r.x + r.width; ++x) {
                ASSERT_LE(std::abs(map.GetRed(x, y) - expected), 1) << "subimage " << k;
                ASSERT_EQ(map.GetRed(x, y), map.GetGreen(x, y));
                ASSERT_EQ(map.GetRed(x, y), map.GetBlue(x, y));
            }
        }
    }
    // The two ends of the scale are checked without tolerance: (4, 4) lies in the subimage of grey
    // 200, (0, 4) in that of grey 0.
    EXPECT_EQ(map.GetRed(4, 4), 255);
    EXPECT_EQ(map.GetRed(0, 4), 0);
    EXPECT_TRUE(SaveToolEnabled());

    // Pane 117 is not clickable yet; pane 119 asks for the classes first.
    const std::string before = NewLog();
    ClickPane(window->GetImagePane(), 1, 1);
    EXPECT_EQ(NewLog(), before);
    ClickPane(window->GetValuePane(), 1, 1);
    EXPECT_EQ(NewLog().substr(before.size()), "Image must be processed before subimages can be coloured\n");
}

TEST_F(FeatureWindowTest, SizeThatIsNoWholeNumberOfAtLeastOneStartsNothing)
{
    Prepare();
    const std::string before = NewLog();
    // "4x" is there for the parser: one that stops at the first character that is no digit would
    // accept it as 4.
    for (const char* text : {"abc", "", "4x"}) {
        window->GetSizeText()->SetValue(text);
        wxTEST_DIALOG(SendButton(window->GetDisplayFeatureButton()),
                      ExpectMessageBox(wxOK, "Could not convert subimage size to integer.", "Error"));
        wxTEST_DIALOG(SendButton(window->GetCalcEqClassButton()),
                      ExpectMessageBox(wxOK, "Could not convert subimage size to integer.", "Error"));
    }
    // Converts to an integer but is out of range, hence the other message, which names the value.
    window->GetSizeText()->SetValue("0");
    wxTEST_DIALOG(SendButton(window->GetDisplayFeatureButton()),
                  ExpectMessageBox(wxOK, "Subimage size must be at least 1 (it is 0).", "Error"));
    wxTEST_DIALOG(SendButton(window->GetCalcEqClassButton()),
                  ExpectMessageBox(wxOK, "Subimage size must be at least 1 (it is 0).", "Error"));
    // A calculation logs a line as it starts, so an unchanged log shows that neither button
    // started one.
    EXPECT_EQ(NewLog(), before);
    EXPECT_FALSE(window->GetValuePane()->HasImage());
}

TEST_F(FeatureWindowTest, ClassesAfterTheMapThenClicksAndSave)
{
    Prepare();
    SendButton(window->GetDisplayFeatureButton());
    const wxImage map = window->GetValuePane()->GetImage();
    const std::string before = NewLog();
    ProgressDialogWatch watch;
    SendButton(window->GetCalcEqClassButton());
    EXPECT_EQ(watch.title, "Equivalence Class Calculation Progress");
    EXPECT_EQ(watch.message, "Calculating Equivalence Classes ...");
    PumpEvents();
    // The six greys all differ, so each subimage is a class by itself. There is no "Calculating
    // values" line, because the map painted before is used again.
    EXPECT_EQ(NewLog().substr(before.size()),
              "Starting equivalence class calculations with subimage size 4, and features:\n\tAverage Grey\n"
              "Creating objects from subimages ... \n"
              "Calculating equivalence classes ... \n"
              "Colouring equivalence class ... \n"
              "Done.\n"
              "6 equivalence classes, the largest with 1 object.\n");
    EXPECT_TRUE(SameImages(window->GetValuePane()->GetImage(), map)) << "the map is reused";
    const wxImage grey = window->GetClassPane()->GetImage();
    ASSERT_EQ(grey.GetSize(), wxSize(10, 7));
    // Before any click the class pane shows the loaded image in grey: (5, 5) has its own grey 200,
    // where the value map has 255.
    EXPECT_EQ(grey.GetRed(5, 5), 200);

    // Six values, six classes: a click tints only the clicked subimage.
    const std::string clicked = NewLog();
    // The bottom right pixel, inside the cut-off subimage 5 (2 by 3 pixels at (8, 4)); a position
    // worked out from full 4 by 4 subimages alone would reach beyond the image.
    ClickPane(window->GetImagePane(), 9, 6);
    EXPECT_EQ(NewLog().substr(clicked.size()),
              "Colouring equivalence class for subimage located at (x,y): (9,6) ...\nDone.\n");
    const wxImage shown = window->GetClassPane()->GetImage();
    // Eight columns wide, the rectangle holds subimages 0, 1, 3 and 4, which must look as they did
    // before the click.
    EXPECT_TRUE(SameImages(shown.GetSubImage(wxRect(0, 0, 8, 7)), grey.GetSubImage(wxRect(0, 0, 8, 7))));
    EXPECT_FALSE(SameImages(shown.GetSubImage(kSubimages[5]), grey.GetSubImage(kSubimages[5])));

    wxTEST_DIALOG(SendMenuCommand(window, ID_SAVE_RESULT), ExpectFileDialog(dir.Path("out.png"), 2));
    // The first four bytes of the PNG signature. The hex escape ends after 89 because P is no hex
    // digit.
    EXPECT_EQ(FileStart(dir.Path("out_FV.png"), 4), "\x89PNG");
    EXPECT_EQ(FileStart(dir.Path("out_EQ.png"), 4), "\x89PNG");
    wxImage written;
    ASSERT_TRUE(written.LoadFile(dir.Path("out_EQ.png")));
    // PNG loses nothing, so the file can be compared pixel by pixel; it must hold the tinted image
    // that is shown, not the grey one from before the click.
    EXPECT_TRUE(SameImages(written, shown));
    const std::string saved = "Saving feature value image to:\t'" + dir.Path("out_FV.png") + "'.\n" +
                              "Saving equivalence class image to:\t'" + dir.Path("out_EQ.png") + "'.\n";
    const std::string log = NewLog();
    // Compares the end of the log. The min keeps the unsigned subtraction from wrapping around
    // when the log is shorter than the expected text; then the whole log is compared and the test
    // fails normally.
    EXPECT_EQ(log.substr(log.size() - std::min(log.size(), saved.size())), saved);
}

// Calculating the classes first paints both panes. Choosing another probe function then drops the
// results for clicking and saving, although the panes go on showing the old images.
TEST_F(FeatureWindowTest, ClassesWithoutAMapPaintTheMapToo)
{
    Prepare();
    SendButton(window->GetCalcEqClassButton());
    ASSERT_TRUE(window->GetValuePane()->HasImage());
    EXPECT_EQ(window->GetValuePane()->GetImage().GetRed(4, 4), 255);
    EXPECT_TRUE(window->GetClassPane()->HasImage());

    // Another probe function: no results until a calculation, panes kept.
    ChooseFeature("Average R");
    const std::string before = NewLog();
    ClickPane(window->GetClassPane(), 1, 1);
    EXPECT_EQ(NewLog().substr(before.size()), "Image must be processed before subimages can be coloured\n");
    // No file dialog is expected: with nothing to save the command must end at the log line, and a
    // dialog that appeared would fail the test.
    SendMenuCommand(window, ID_SAVE_RESULT);
    EXPECT_EQ(NewLog().substr(before.size()),
              "Image must be processed before subimages can be coloured\nNo result to save.\n");
    FocusWindow(window);
    EXPECT_FALSE(SaveToolEnabled());
}

// Cancels twice, once while the map is calculated and once while the classes are, and checks after
// each what the panes show and what can still be saved.
TEST_F(FeatureWindowTest, CancelLeavesThePanesAsTheyWere)
{
    Prepare("1");
    const std::string before = NewLog();
    {
        // Progress 0 is reached in the first round, so the cancel wins even if the worker is
        // already done. The braces end the watch, so that the later calculations are not cancelled
        // by it.
        ProgressDialogWatch watch(AtProgress(0));
        SendButton(window->GetDisplayFeatureButton());
        EXPECT_TRUE(watch.cancelled);
    }
    EXPECT_EQ(NewLog().substr(before.size()),
              "Calculating values using subimage size 1 for feature: \tAverage Grey\nUser terminated calculations\n");
    EXPECT_FALSE(window->GetValuePane()->HasImage());
    SendMenuCommand(window, ID_SAVE_RESULT);
    EXPECT_EQ(NewLog().substr(before.size()),
              "Calculating values using subimage size 1 for feature: \tAverage Grey\nUser terminated calculations\n"
              "No result to save.\n");

    // Cancelling the classes after a completed map keeps the map in its
    // pane but leaves nothing to save or click.
    window->GetSizeText()->SetValue("4");
    SendButton(window->GetDisplayFeatureButton());
    const wxImage map = window->GetValuePane()->GetImage();
    const std::string classes = NewLog();
    {
        // Declared before the watch, whose functions refer to it, so that it is destroyed after
        // the watch. The worker stops at its first log line, Cancel is pressed while it is held,
        // and the release comes once the cancel has been passed on, so the worker finds the cancel
        // when it goes on.
        HoldFirstWorkerLine hold;
        ProgressDialogWatch watch(hold.WhileHeld(), [&] { hold.Release(); });
        SendButton(window->GetCalcEqClassButton());
        EXPECT_TRUE(watch.cancelled);
    }
    EXPECT_EQ(NewLog().substr(classes.size()),
              "Starting equivalence class calculations with subimage size 4, and features:\n\tAverage Grey\n"
              "Creating objects from subimages ... \nUser terminated calculations\n");
    // The earlier map is still shown, but the click and the save below find no results behind it.
    EXPECT_TRUE(SameImages(window->GetValuePane()->GetImage(), map));
    EXPECT_FALSE(window->GetClassPane()->HasImage());
    const std::string after = NewLog();
    ClickPane(window->GetValuePane(), 1, 1);
    SendMenuCommand(window, ID_SAVE_RESULT);
    EXPECT_EQ(NewLog().substr(after.size()),
              "Image must be processed before subimages can be coloured\nNo result to save.\n");
}

} // namespace
