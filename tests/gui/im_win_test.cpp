// The image pane: loading, showing, and turning presses and drags into
// ImageClickEvents with image pixel positions.
#include <cstdio>
#include <fstream>
#include <string>
#include <optional>
#include <vector>

#include <wx/frame.h>
#include <wx/mstream.h>
#include <wx/uiaction.h>

#include "widgets/im_win.h"
#include "widgets/image_conversion.h"
#include "gui_test.h"

using namespace rarure;

namespace {

// A plain copy of what an ImageClickEvent carries, taken inside the handler, so that whole
// sequences can be compared after the events are gone.
struct Click {
    int id;
    bool down;
    int x;
    int y;
    bool operator==(const Click& o) const { return id == o.id && down == o.down && x == o.x && y == o.y; }
};

// GoogleTest prints values through this operator when a comparison fails. It has to stay in
// Click's namespace, where argument-dependent lookup finds it.
std::ostream& operator<<(std::ostream& out, const Click& c)
{
    return out << "{id " << c.id << ", " << (c.down ? "down" : "up") << ", " << c.x << ", " << c.y << "}";
}

// The drag pane takes this id plus 3, so the id in a recorded Click tells which pane reported it.
constexpr int kPaneId = 125;

// A pane of 300 by 200 client pixels in a frame of its own, with the main
// frame behind it for the log. The frame records the clicks that reach it,
// as an analysis window would.
class ImWinTest : public MainFrameTest {
protected:
    // The base fixture comes first, as the main frame must exist before the panes. The outer size
    // of 302 by 202 leaves 300 by 200 client pixels, a border of one pixel on each side.
    void SetUp() override
    {
        MainFrameTest::SetUp();
        host = new wxFrame(nullptr, wxID_ANY, "Panes", wxPoint(20, 20), wxSize(700, 300));
        pane = new ImWin(host, wxPoint(0, 0), wxSize(302, 202), kPaneId, false);
        dragPane = new ImWin(host, wxPoint(320, 0), wxSize(302, 202), kPaneId + 3, true);
        // The handler sits on the frame, not on the panes, so a click is recorded only when its
        // event propagates from the pane to its parent.
        host->Bind(EVT_IMAGE_CLICK, [this](ImageClickEvent& e) {
            clicks.push_back({e.GetId(), e.IsButtonDown(), e.GetX(), e.GetY()});
        });
        host->Show();
        // The window may get its final size only while events are processed. The offsets the tests
        // expect hold for exactly this client size, so no test should start earlier.
        WaitUntil([&] { return pane->GetClientSize() == wxSize(300, 200); });
    }

    // Destroying the frame takes both panes with it, as they are its children; the pointers must
    // not be used after this.
    void TearDown() override
    {
        host->Destroy();
        MainFrameTest::TearDown();
    }

    // One flat colour is enough, since most tests look at positions. The red value of 200 is what
    // the file loading test looks for.
    static wxImage Picture(int width, int height)
    {
        wxImage image(width, height);
        image.SetRGB(wxRect(0, 0, width, height), 200, 40, 40);
        return image;
    }

    static void ShowClickable(ImWin* target, int width, int height)
    {
        target->ShowImage(FromWxImage(Picture(width, height)));
        target->SetClickable(true);
    }

    // Hands the event straight to the window's handlers, so its effects are there on return and no
    // event loop has to run. The position is in client pixels and may lie outside the window, as
    // it can during a drag.
    static void Mouse(ImWin* target, wxEventType type, int x, int y)
    {
        wxMouseEvent event(type);
        event.SetPosition(wxPoint(x, y));
        event.m_x = x;
        event.m_y = y;
        event.SetEventObject(target);
        target->ProcessWindowEvent(event);
    }

    wxFrame* host = nullptr;
    ImWin* pane = nullptr;
    ImWin* dragPane = nullptr;
    std::vector<Click> clicks;
};

// The margins are (300 - 100) / 2 = 100 and (200 - 50) / 2 = 75, so the image covers columns 100
// to 199 and rows 75 to 124. The cases press on both sides of these edges.
TEST_F(ImWinTest, PressesOnACentredImageGiveImagePixels)
{
    ShowClickable(pane, 100, 50);
    ASSERT_EQ(pane->GetClientSize(), wxSize(300, 200));
    ASSERT_EQ(pane->ImageOffset(), wxPoint(100, 75));

    // An empty click means that the press must report nothing at all.
    struct Case {
        const char* what;
        wxPoint at;
        std::optional<Click> click;
    };
    const Case cases[] = {
        {"first pixel", {100, 75}, Click{kPaneId, true, 0, 0}},
        {"inside", {150, 100}, Click{kPaneId, true, 50, 25}},
        {"last column and row", {199, 124}, Click{kPaneId, true, 99, 49}},
        {"left margin", {99, 80}, std::nullopt},
        {"right margin", {200, 80}, std::nullopt},
        {"top margin", {150, 74}, std::nullopt},
        {"bottom margin", {150, 125}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        clicks.clear();
        Mouse(pane, wxEVT_LEFT_DOWN, c.at.x, c.at.y);
        if (c.click) {
            ASSERT_EQ(clicks.size(), 1u);
            EXPECT_EQ(clicks[0], *c.click);
        }
        else {
            EXPECT_TRUE(clicks.empty());
        }
    }
}

// The same press is sent twice, so SetClickable is the only difference between no click and one
// click.
TEST_F(ImWinTest, NothingHappensUntilThePaneIsClickable)
{
    pane->ShowImage(FromWxImage(Picture(100, 50)));
    Mouse(pane, wxEVT_LEFT_DOWN, 150, 100);
    EXPECT_TRUE(clicks.empty());
    pane->SetClickable(true);
    Mouse(pane, wxEVT_LEFT_DOWN, 150, 100);
    EXPECT_EQ(clicks.size(), 1u);
}

// Goes through the display's real pointer, unlike Mouse(), and so needs screen coordinates and a
// running event loop. Client position (110, 80) less the offset (100, 75) gives pixel (10, 5).
TEST_F(ImWinTest, ARealMouseClickReachesTheWindow)
{
    ShowClickable(pane, 100, 50);
    PumpEvents();
    wxUIActionSimulator mouse;
    mouse.MouseMove(pane->ClientToScreen(wxPoint(110, 80)));
    // Lets the move be handled before the button goes down.
    PumpEvents();
    mouse.MouseClick();
    WaitUntil([&] { return !clicks.empty(); });
    // The wait can end without a click; stopping here keeps the next line from reading an empty
    // vector.
    ASSERT_FALSE(clicks.empty());
    EXPECT_EQ(clicks[0], (Click{kPaneId, true, 10, 5}));
}

// Positions lose the offset (100, 75) and are then clamped to 0..99 and 0..49. For example (130,
// 300) becomes (30, 225) and then (30, 49), and the release at (400, 90) becomes (300, 15) and
// then (99, 15). Motion counts as button down; only the release reports up.
TEST_F(ImWinTest, DragReportsClampedPositionsUntilRelease)
{
    ShowClickable(dragPane, 100, 50);
    const int id = kPaneId + 3;
    Mouse(dragPane, wxEVT_LEFT_DOWN, 110, 80);     // on the image: (10, 5)
    Mouse(dragPane, wxEVT_MOTION, 500, 500);       // beyond the bottom-right corner
    Mouse(dragPane, wxEVT_MOTION, -40, -40);       // beyond the top-left corner
    Mouse(dragPane, wxEVT_MOTION, 130, 300);       // below the image
    Mouse(dragPane, wxEVT_LEFT_UP, 400, 90);       // released right of it
    EXPECT_FALSE(dragPane->IsDragging());
    Mouse(dragPane, wxEVT_MOTION, 120, 90);        // the drag has ended
    Mouse(dragPane, wxEVT_LEFT_UP, 120, 90);
    const std::vector<Click> expected = {
        {id, true, 10, 5}, {id, true, 99, 49}, {id, true, 0, 0}, {id, true, 30, 49}, {id, false, 99, 15},
    };
    EXPECT_EQ(clicks, expected);
}

// The press at (10, 10) lies left of and above the image. The later motion and release are over
// the image, yet must stay silent, because a drag has to begin on it.
TEST_F(ImWinTest, APressInTheMarginStartsNoDrag)
{
    ShowClickable(dragPane, 100, 50);
    Mouse(dragPane, wxEVT_LEFT_DOWN, 10, 10);
    Mouse(dragPane, wxEVT_MOTION, 150, 100);
    Mouse(dragPane, wxEVT_LEFT_UP, 150, 100);
    EXPECT_TRUE(clicks.empty());
    EXPECT_FALSE(dragPane->IsDragging());
}

// This pane was built with its last argument false, so the motion and the release add nothing to
// the one press.
TEST_F(ImWinTest, AnImageWithoutDragReportsOnlyPresses)
{
    ShowClickable(pane, 100, 50);
    Mouse(pane, wxEVT_LEFT_DOWN, 110, 80);
    Mouse(pane, wxEVT_MOTION, 150, 90);
    Mouse(pane, wxEVT_LEFT_UP, 150, 90);
    EXPECT_EQ(clicks, (std::vector<Click>{{kPaneId, true, 10, 5}}));
}

// An image larger than the pane has no margin, so the scroll position is added instead: (10, 20) +
// (120, 70) = (130, 90). The motion gives (1120, 75), clamped to column 599, and the release gives
// (150, 110).
TEST_F(ImWinTest, PressesOnAScrolledImageFollowTheScrollPosition)
{
    ShowClickable(dragPane, 600, 400);
    EXPECT_EQ(dragPane->GetVirtualSize(), wxSize(600, 400));
    int unitX = 0, unitY = 0;
    // Scroll() counts in scroll units, so its arguments below are pixels only while a unit is one
    // pixel.
    dragPane->GetScrollPixelsPerUnit(&unitX, &unitY);
    EXPECT_EQ(unitX, 1);
    EXPECT_EQ(unitY, 1);
    EXPECT_EQ(dragPane->ImageOffset(), wxPoint(0, 0));

    dragPane->Scroll(120, 70);
    PumpEvents();
    const int id = kPaneId + 3;
    Mouse(dragPane, wxEVT_LEFT_DOWN, 10, 20);
    Mouse(dragPane, wxEVT_MOTION, 1000, 5);
    Mouse(dragPane, wxEVT_LEFT_UP, 30, 40);
    const std::vector<Click> expected = {{id, true, 130, 90}, {id, true, 599, 75}, {id, false, 150, 110}};
    EXPECT_EQ(clicks, expected);
}

TEST_F(ImWinTest, AFileThatIsNoImageKeepsWhatThePaneShowedAndLogsTheError)
{
    pane->ShowImage(FromWxImage(Picture(100, 50)));
    const ScratchDir dir;
    // The percent sign would garble the log line if the name were ever used as a format string.
    const wxString path = wxString::FromUTF8(dir.Path("not an image 100%"));
    FILE* file = fopen(path.utf8_str(), "w");
    ASSERT_NE(file, nullptr);
    fputs("This is text, not a picture.\n", file);
    fclose(file);

    EXPECT_FALSE(pane->LoadImageFile(path));
    ASSERT_TRUE(pane->HasImage());
    EXPECT_EQ(pane->ImageWidth(), 100);
    EXPECT_EQ(pane->ImageHeight(), 50);
    // rfind with start position 0 matches only at the beginning, so this is a prefix test;
    // whatever follows the sentence in the log is left open.
    EXPECT_EQ(NewLog().rfind("Error: Can't load image \"" + path.utf8_string() + "\".", 0), 0u);
}

// A file of zero bytes must fail like any other unreadable one, with no earlier image to fall back
// on.
TEST_F(ImWinTest, AFileThatIsNoImageLeavesAnEmptyPaneEmpty)
{
    const ScratchDir dir;
    const wxString path = wxString::FromUTF8(dir.Path("empty.png"));
    FILE* file = fopen(path.utf8_str(), "w");
    ASSERT_NE(file, nullptr);
    fclose(file);

    EXPECT_FALSE(pane->LoadImageFile(path));
    EXPECT_FALSE(pane->HasImage());
    // A press on the empty pane is nothing.
    pane->SetClickable(true);
    Mouse(pane, wxEVT_LEFT_DOWN, 150, 100);
    EXPECT_TRUE(clicks.empty());
}

// PNG is lossless, so the red value comes back exactly. The empty log shows that loading gave no
// message either.
TEST_F(ImWinTest, AnImageFileLoadsAtItsSize)
{
    const ScratchDir dir;
    const wxString path = wxString::FromUTF8(dir.Path("pane.png"));
    ASSERT_TRUE(Picture(64, 32).SaveFile(path, wxBITMAP_TYPE_PNG));
    EXPECT_TRUE(pane->LoadImageFile(path));
    EXPECT_TRUE(pane->HasImage());
    EXPECT_EQ(pane->ImageWidth(), 64);
    EXPECT_EQ(pane->ImageHeight(), 32);
    EXPECT_EQ(pane->GetImage().GetRed(5, 5), 200);
    EXPECT_EQ(NewLog(), "");
}

TEST_F(ImWinTest, AFileNamedOutsideAsciiLoadsWhateverTheLocale)
{
    // The name's UTF-8 bytes are the file's name on disk, as the command-line
    // program takes it; the test runs in whatever locale ctest gives it.
    const ScratchDir dir;
    const std::string path = dir.Path("pane \xc3\xa9t\xc3\xa9 100%.png");
    // The picture is encoded in memory and written through a standard stream, so the toolkit's own
    // file name conversion plays no part in creating the file.
    wxMemoryOutputStream png;
    ASSERT_TRUE(Picture(8, 4).SaveFile(png, wxBITMAP_TYPE_PNG));
    std::vector<char> bytes(png.GetLength());
    png.CopyTo(bytes.data(), bytes.size());
    {
        // The inner block closes the stream, which flushes the bytes to disk before the pane reads
        // them.
        std::ofstream file(path, std::ios::binary);
        file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    EXPECT_TRUE(pane->LoadImageFile(wxString::FromUTF8(path)));
    EXPECT_TRUE(pane->HasImage());
    EXPECT_EQ(pane->ImageWidth(), 8);
    EXPECT_EQ(NewLog(), "");
}

// The address of the pixels is noted before the move; finding the same address in the pane proves
// that the buffer was handed over.
TEST_F(ImWinTest, ShownImagesMovedInAreNotCopied)
{
    Image picture = FromWxImage(Picture(40, 30));
    const std::uint8_t* pixels = picture.Rgb();
    pane->ShowImage(std::move(picture));
    EXPECT_EQ(pane->HeldImage().Rgb(), pixels);
    pane->ClearImage();
    EXPECT_FALSE(pane->HasImage());
}

TEST_F(ImWinTest, ThePlaceholderHoldsABlackImageOfItsSize)
{
    pane->ShowResultsPlaceholder();
    ASSERT_TRUE(pane->HasImage());
    EXPECT_EQ(pane->ImageWidth(), 437);
    EXPECT_EQ(pane->ImageHeight(), 299);
    EXPECT_EQ(pane->GetVirtualSize(), wxSize(437, 299));
    const wxImage held = pane->GetImage();
    // The channels are unsigned bytes, so their sum is 0 only when each of them is 0.
    EXPECT_EQ(held.GetRed(200, 150) + held.GetGreen(200, 150) + held.GetBlue(200, 150), 0);
}

} // namespace
