// The results plot window: its tools and mouse modes, loading the result
// files of the image query and neighbourhood windows (and files it cannot
// read), zooming and panning with the mouse, and saving what it shows.
#include <fstream>

#include <wx/toolbar.h>

#include "widgets/image_conversion.h"
#include "widgets/ids.h"
#include "core/image/image_files.h"
#include "gui_test.h"
#include "windows/plot_ctrl.h"
#include "windows/plot_dialog.h"

using namespace rarure;
using namespace rarure::plot;

namespace {

// Drives a plot dialog through synthetic mouse events and toolbar commands, then checks the
// model's visible range, the log and the saved files. Create makes the hidden dialog and sets
// `plot` and `chart`; OpenValues also loads three points and shows the window. Tests that use
// pixel positions start with OpenValues, because the plot area must be laid out before a pixel can
// be mapped to data. `chart` comes from `plot` and must not be used once the dialog is destroyed.
// Tests that make several dialogs destroy each one and set `plot` to null before the next.
class PlotWindowTest : public MainFrameTest {
protected:
    void TearDown() override
    {
        // Null when the test made no dialog or already destroyed its last one; a second Destroy
        // would act on a deleted window.
        if (plot)
            plot->Destroy();
        // Destroy on a top-level window merely queues the deletion. Pumping events carries it out
        // while the parent frame still exists.
        PumpEvents();
        MainFrameTest::TearDown();
    }

    // A file of the scratch directory holding `text`; its full path.
    std::string WriteFile(const std::string& name, const std::string& text)
    {
        const std::string path = dir.Path(name);
        // The temporary stream closes at the end of this statement, so the text is on disk before
        // the path is handed to a loader. Binary mode keeps "\r\n" and "\n" exactly as the test
        // wrote them.
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    // A plot window as the image query window makes one, hidden.
    void Create(const wxString& title = "tNM Results")
    {
        plot = new PlotDialog(frame, wxID_ANY, title, wxDefaultPosition, kPlotFrameSize, wxDEFAULT_FRAME_STYLE,
                              "Plot_frame");
        chart = plot->GetPlotCtrl();
    }

    // Created, loaded with the values of a query over three images, shown.
    void OpenValues()
    {
        Create();
        // ASSERT_TRUE returns from the function it stands in, so this helper has to return void;
        // it does not end the calling test by itself.
        ASSERT_TRUE(plot->LoadCurveFile(WriteFile("tNM_values.txt", kValues), "tNM values", "Output file line number"));
        Show();
    }

    void Show()
    {
        plot->Show();
        // The final size arrives through events after Show returns. Waiting for a client height
        // above 100 pixels keeps later layout queries from seeing a chart that has not been sized
        // yet.
        WaitUntil([&] { return chart->IsShownOnScreen() && chart->GetClientSize().y > 100; });
    }

    void Mouse(wxEventType type, wxPoint at, bool leftDown)
    {
        wxMouseEvent event(type);
        event.SetPosition(at);
        event.SetLeftDown(leftDown);
        event.SetEventObject(chart);
        // The handlers run before this call returns, so a test can read the model on its next
        // line. The real pointer and button are not involved, which is why position and button
        // state are set by hand.
        chart->ProcessWindowEvent(event);
    }
    void Click(wxPoint at)
    {
        // Press and release share one point with no motion between them, which is what sets a
        // click apart from Drag.
        Mouse(wxEVT_LEFT_DOWN, at, true);
        Mouse(wxEVT_LEFT_UP, at, false);
    }
    void Drag(wxPoint from, wxPoint to)
    {
        Mouse(wxEVT_LEFT_DOWN, from, true);
        // A halfway step makes the chart handle an intermediate position as well as the last one:
        // from (0, 0) to (100, 80) it sees (50, 40), then (100, 80). The release carries leftDown
        // false because the button is already up by then.
        Mouse(wxEVT_MOTION, (from + to) / 2, true);
        Mouse(wxEVT_MOTION, to, true);
        Mouse(wxEVT_LEFT_UP, to, false);
    }

    // A tool clicked: the toolbar's own state first, then its command.
    void ClickTool(int id)
    {
        wxToolBar* toolbar = plot->GetToolBar();
        // ToggleTool changes the state without sending a command, and OnLeftClick sends the
        // command without a real click having set the state, so radio tools need both. The save
        // tool is a normal item and gets just the command. Its dialog opens inside OnLeftClick,
        // hence the wxTEST_DIALOG around such calls.
        if (toolbar->FindById(id)->CanBeToggled())
            toolbar->ToggleTool(id, true);
        toolbar->OnLeftClick(id, true);
    }

    // One number per line, followed by a name that is not part of the curve. The repeated 0.1000
    // must still give two points, since x comes from the line index: 0, 1, 2.
    static constexpr char kValues[] = "0.1000 b.png\r\n0.1000 a.png\r\n0.7500 c.png\r\n";

    ScratchDir dir;
    PlotDialog* plot = nullptr;
    PlotCtrl* chart = nullptr;
};

TEST_F(PlotWindowTest, OpensHiddenWithItsToolsAndZoomInSelected)
{
    Create("HD Results");
    EXPECT_FALSE(plot->IsShown());
    EXPECT_EQ(plot->GetTitle(), "HD Results");
    EXPECT_EQ(plot->GetName(), "Plot_frame");
    EXPECT_EQ(plot->GetParent(), frame);
    // The search starts at the dialog, so this also proves that the chart lies inside it under
    // that name.
    EXPECT_EQ(wxWindow::FindWindowByName("wxPlotCtrl", plot), chart);
    wxToolBar* toolbar = plot->GetToolBar();
    ASSERT_NE(toolbar, nullptr);
    EXPECT_EQ(toolbar->GetName(), "toolbar");

    struct ToolCase {
        int id;
        wxItemKind kind;
        const char* label;
        const char* tooltip;
    };
    // Listed in toolbar order, because the loop below pairs entry i with the tool at position i.
    const ToolCase tools[] = {
        {ID_PLOT_ZOOM_IN, wxITEM_RADIO, "ZoomTool", "Plot zoom in"},
        {ID_PLOT_ZOOM_OUT, wxITEM_RADIO, "ZoomOutTool", "Plot zoom out"},
        {ID_PLOT_PAN, wxITEM_RADIO, "GrabTool", "Plot pan (offset origin)"},
        {ID_PLOT_SAVE, wxITEM_NORMAL, "", "Save plot"},
    };
    ASSERT_EQ(toolbar->GetToolsCount(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const wxToolBarToolBase* tool = toolbar->GetToolByPos(static_cast<int>(i));
        EXPECT_EQ(tool->GetId(), tools[i].id);
        EXPECT_EQ(tool->GetKind(), tools[i].kind) << tools[i].label;
        EXPECT_EQ(tool->GetLabel(), tools[i].label);
        EXPECT_EQ(tool->GetShortHelp(), tools[i].tooltip);
        EXPECT_EQ(tool->GetNormalBitmap().GetSize(), wxSize(48, 48)) << tools[i].label;
    }
    EXPECT_TRUE(toolbar->GetToolState(ID_PLOT_ZOOM_IN));
    EXPECT_EQ(chart->GetMouseMode(), PlotMouseMode::ZoomIn);
}

TEST_F(PlotWindowTest, ToolsSwitchTheMouseMode)
{
    OpenValues();
    // The window starts in zoom in, so each step asks for a mode other than the current one; a
    // click that did nothing would fail the check.
    const std::pair<int, PlotMouseMode> steps[] = {{ID_PLOT_PAN, PlotMouseMode::Pan},
                                                   {ID_PLOT_ZOOM_OUT, PlotMouseMode::ZoomOut},
                                                   {ID_PLOT_ZOOM_IN, PlotMouseMode::ZoomIn},
                                                   {ID_PLOT_PAN, PlotMouseMode::Pan}};
    for (const auto& [tool, mode] : steps) {
        ClickTool(tool);
        EXPECT_EQ(chart->GetMouseMode(), mode) << "tool " << tool;
        EXPECT_TRUE(plot->GetToolBar()->GetToolState(tool));
    }
    EXPECT_EQ(NewLog(), "");
}

TEST_F(PlotWindowTest, LoadsTheResultFilesOfBothOwners)
{
    struct LoadCase {
        const char* name;
        std::string text;
        const char* yLabel;
        const char* xLabel;
        std::vector<double> xs;
    };
    // The two layouts a loader must tell apart: with one number per line x is the line index from
    // 0, with two the first number is x. So "1 0.9" gives x = 1, while the first line of the other
    // file gives x = 0.
    const LoadCase cases[] = {
        {"tNM_values.txt", kValues, "tNM values", "Output file line number", {0, 1, 2}},
        {"Cech_values.txt", "1 0.9\n2 0.8\n3 0.8\n4 0.6\n5 0.5\n6 0.5\n7 0.4\n8 0.3\n9 0.3\n10 0.1\n", "Cech values",
         "ROI Iteration Number", {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
    };
    for (const LoadCase& c : cases) {
        Create();
        EXPECT_TRUE(plot->LoadCurveFile(WriteFile(c.name, c.text), c.yLabel, c.xLabel));
        const PlotModel& model = chart->Model();
        std::vector<double> xs;
        for (const PlotPoint& point : model.Curve())
            xs.push_back(point.x);
        EXPECT_EQ(xs, c.xs) << c.name;
        EXPECT_EQ(model.YLabel(), c.yLabel);
        EXPECT_EQ(model.XLabel(), c.xLabel);
        // All of it is shown.
        EXPECT_LT(model.View().xMin, c.xs.front());
        // The comparisons are strict: the range must reach beyond the first and last points, so
        // for x from 0 to 2 it starts below 0 and ends above 2.
        EXPECT_GT(model.View().xMax, c.xs.back());
        plot->Destroy();
        // Cleared so that TearDown does not destroy the last case's dialog again.
        plot = nullptr;
        PumpEvents();
    }
}

TEST_F(PlotWindowTest, FileItCannotReadGivesTheBoxAndAnEmptyChart)
{
    struct BadCase {
        const char* name;
        const char* text;  // nullptr: no such file
        std::string reason;
    };
    // The first line fixes how many numbers each line needs: after "1 0.5", the lone "2" is one
    // short. Lines are counted from 1 in these messages, unlike the x values.
    const BadCase cases[] = {
        {"header.txt", "value name\n0.5 a.png\n", "Line 1 does not begin with a number: \"value name\"."},
        {"short.txt", "1 0.5\n2\n", "Line 2 does not begin with 2 numbers as the lines before it do: \"2\"."},
        {"missing.txt", nullptr, "The file cannot be opened: No such file or directory."},
    };
    for (const BadCase& c : cases) {
        const std::string path = c.text ? WriteFile(c.name, c.text) : dir.Path(c.name);
        Create();
        // Starts true, so the check below passes only if the call really returned false.
        bool read = true;
        // The message box is modal and opens inside LoadCurveFile, so the load has to run within
        // wxTEST_DIALOG, with its result carried out through `read`.
        wxTEST_DIALOG(read = plot->LoadCurveFile(path, "HM values", ""),
                      ExpectMessageBox(wxOK, "Error loading " + path + "\n" + c.reason, "Error"));
        EXPECT_FALSE(read) << c.name;
        EXPECT_TRUE(chart->Model().Curve().empty()) << c.name;
        EXPECT_EQ(chart->Model().YLabel(), "HM values");
        // The labels are set even though the load failed, and the empty x label passed in is
        // replaced by this default.
        EXPECT_EQ(chart->Model().XLabel(), "X - Axis");
        // Showing the window after the failure checks that a chart without points can still be
        // drawn.
        Show();
        EXPECT_TRUE(chart->ChartImage().IsOk());
        plot->Destroy();
        plot = nullptr;
        PumpEvents();
    }
}

TEST_F(PlotWindowTest, ZoomAndPanChangeTheRangeShown)
{
    OpenValues();
    const PlotRect area = chart->ChartLayout().area;
    const wxPoint centre(static_cast<int>(area.left + area.width / 2), static_cast<int>(area.top + area.height / 2));
    const auto span = [&] {
        const PlotRange& view = chart->Model().View();
        return std::make_pair(view.xMax - view.xMin, view.yMax - view.yMin);
    };
    // The data at a pixel of the plot area as it was laid out when a mouse
    // action began (the area's edges move a little when the tick values
    // change width).
    const auto dataAt = [&](wxPoint at, const PlotRect& laidOut) {
        // Uses the current view but the area passed in, so calls before and after an action differ
        // by the change of view alone.
        const PlotMapping mapping{chart->Model().View(), laidOut};
        return std::make_pair(mapping.DataX(at.x), mapping.DataY(at.y));
    };

    // Zoom in, click: twice as large, the clicked data staying under the pointer.
    const auto [width, height] = span();
    // Off the centre on purpose: a zoom that recentred the view instead of holding the clicked
    // data in place would fail here.
    const wxPoint point = centre + wxPoint(40, -30);
    const auto clicked = dataAt(point, area);
    Click(point);
    EXPECT_DOUBLE_EQ(span().first, width / 2);
    EXPECT_DOUBLE_EQ(span().second, height / 2);
    // The tolerance is a billionth of the original span, so it scales with the data and allows for
    // rounding alone.
    EXPECT_NEAR(dataAt(point, area).first, clicked.first, width * 1e-9);
    EXPECT_NEAR(dataAt(point, area).second, clicked.second, height * 1e-9);

    // Zoom in, drag: the rectangle dragged over.
    PlotRect laidOut = chart->ChartLayout().area;
    const wxPoint corner = centre + wxPoint(-60, -50);
    const wxPoint opposite = centre + wxPoint(40, 30);
    const auto from = dataAt(corner, laidOut);
    const auto to = dataAt(opposite, laidOut);
    Drag(corner, opposite);
    EXPECT_NEAR(chart->Model().View().xMin, from.first, width * 1e-9);
    EXPECT_NEAR(chart->Model().View().xMax, to.first, width * 1e-9);
    // Pixel y grows downwards while data y grows upwards, so the lower corner, `opposite`, gives
    // yMin and the upper one gives yMax.
    EXPECT_NEAR(chart->Model().View().yMin, to.second, height * 1e-9);
    EXPECT_NEAR(chart->Model().View().yMax, from.second, height * 1e-9);

    // Zoom out, click: half as large.
    ClickTool(ID_PLOT_ZOOM_OUT);
    const auto before = span();
    Click(centre);
    EXPECT_DOUBLE_EQ(span().first, before.first * 2);
    EXPECT_DOUBLE_EQ(span().second, before.second * 2);

    // Pan, drag: the data move with the pointer; the spans stay.
    ClickTool(ID_PLOT_PAN);
    // Fetched again because the zoom out changed the tick values and may have moved the area's
    // edges.
    laidOut = chart->ChartLayout().area;
    const auto grabbed = dataAt(centre, laidOut);
    const auto spans = span();
    const wxPoint dropped = centre + wxPoint(50, 40);
    Drag(centre, dropped);
    EXPECT_NEAR(dataAt(dropped, laidOut).first, grabbed.first, spans.first * 1e-9);
    EXPECT_NEAR(dataAt(dropped, laidOut).second, grabbed.second, spans.second * 1e-9);
    EXPECT_DOUBLE_EQ(span().first, spans.first);

    // A press outside the plot area (on the axes) changes nothing.
    const PlotRange kept = chart->Model().View();
    // The drag ends inside the plot area with the pan tool still active, so it is the place of the
    // press that decides whether anything happens.
    Drag(wxPoint(2, 2), centre);
    EXPECT_EQ(chart->Model().View().xMin, kept.xMin);
    EXPECT_EQ(chart->Model().View().yMax, kept.yMax);
}

TEST_F(PlotWindowTest, SaveWritesWhatIsShown)
{
    OpenValues();
    // Taken before any zoom or pan, as the picture the saved file must differ from.
    const wxImage full = chart->ChartImage();
    const PlotRect area = chart->ChartLayout().area;
    const wxPoint centre(static_cast<int>(area.left + area.width / 2), static_cast<int>(area.top + area.height / 2));
    Click(centre + wxPoint(30, 20));
    ClickTool(ID_PLOT_PAN);
    Drag(centre, centre + wxPoint(-70, 25));

    wxTEST_DIALOG(ClickTool(ID_PLOT_SAVE), ExpectFileDialog(dir.Path("shown"), 2));
    const std::string path = dir.Path("shown.png");
    EXPECT_EQ(NewLog(), "Plot saved to :\t'" + path + "'.\n");
    Image read;
    ASSERT_TRUE(ReadImageFile(path, read));
    const wxImage saved = ToWxImage(read);
    const wxImage shown = chart->ChartImage();
    // Must hold before the comparison below, which reads 3 bytes (red, green, blue) per pixel from
    // both buffers: 200 x 100 pixels would be 60000 bytes.
    ASSERT_EQ(saved.GetSize(), chart->GetClientSize());
    EXPECT_TRUE(memcmp(saved.GetData(), shown.GetData(), 3 * shown.GetWidth() * shown.GetHeight()) == 0)
        << "the file is not the chart as shown";
    EXPECT_FALSE(memcmp(saved.GetData(), full.GetData(), 3 * full.GetWidth() * full.GetHeight()) == 0)
        << "the zoom and pan are not in the file";
}

TEST_F(PlotWindowTest, SavedFormatFollowsTheExtensionRule)
{
    OpenValues();
    struct SaveCase {
        const char* typed;
        int filter;
        const char* written;
        std::string start;
    };
    // `filter` is the index chosen in the file dialog and `start` the first bytes that identify
    // the written format. "c.JPEG" with the PNG filter is still a JPEG and keeps its capitals;
    // "g.txt" has the extension added, not replaced.
    const SaveCase cases[] = {
        {"a", 0, "a.bmp", "BM"},
        {"b.jpg", 0, "b.jpg", "\xFF\xD8\xFF"},     // a typed extension decides
        {"c.JPEG", 2, "c.JPEG", "\xFF\xD8\xFF"},
        {"d", 2, "d.png", "\x89PNG"},
        {"e", 3, "e.svg", "<?xml"},
        {"f.pdf", 0, "f.pdf", "%PDF-"},
        {"g.txt", 4, "g.txt.pdf", "%PDF-"},       // an unknown one gets the filter's
    };
    std::string expectedLog;
    for (const SaveCase& c : cases) {
        wxTEST_DIALOG(ClickTool(ID_PLOT_SAVE), ExpectFileDialog(dir.Path(c.typed), c.filter));
        // GTK's file chooser finishes its own clean-up from the event loop,
        // as it does between a user's saves.
        PumpEvents();
        EXPECT_EQ(FileStart(dir.Path(c.written), c.start.size()), c.start) << c.typed;
        expectedLog += "Plot saved to :\t'" + dir.Path(c.written) + "'.\n";
    }
    EXPECT_EQ(NewLog(), expectedLog);
}

// The file chooser asks about the name as typed; the name with the filter's
// extension added is asked about before an existing file is replaced.
TEST_F(PlotWindowTest, AnExistingFileUnderTheCompletedNameIsReplacedOnlyWhenTheUserSaysSo)
{
    OpenValues();
    const std::string path = dir.Path("kept.png");
    {
        std::ofstream old(path);
        old << "old";
    }
    // Names the completed path, "kept.png", although "kept" was typed; the file chooser could not
    // have asked about it.
    const std::string question = "A file named \"" + path + "\" already exists. Replace it?";
    // The dialogs are expected in this order: the file name first, then the question. Answering No
    // must leave the old bytes and log nothing.
    wxTEST_DIALOG(ClickTool(ID_PLOT_SAVE), ExpectFileDialog(dir.Path("kept"), 2),
                  ExpectMessageBox(wxNO, question, "Please confirm"));
    PumpEvents();
    EXPECT_EQ(FileStart(path, 3), "old");
    EXPECT_EQ(NewLog(), "");
    wxTEST_DIALOG(ClickTool(ID_PLOT_SAVE), ExpectFileDialog(dir.Path("kept"), 2),
                  ExpectMessageBox(wxYES, question, "Please confirm"));
    EXPECT_EQ(FileStart(path, 4), "\x89PNG");
    EXPECT_EQ(NewLog(), "Plot saved to :\t'" + path + "'.\n");
}

TEST_F(PlotWindowTest, FailedOrCancelledSaveSavesNothing)
{
    OpenValues();
    wxTEST_DIALOG(ClickTool(ID_PLOT_SAVE), ExpectFileDialog(dir.Path("p.png"), 2, wxID_CANCEL));
    EXPECT_EQ(NewLog(), "");
    EXPECT_EQ(FileStart(dir.Path("p.png"), 1), "");

    // The parent directory does not exist, so the write fails after the dialog was accepted. The
    // failure is expected in the log alone; an unexpected message box would fail the wxTEST_DIALOG
    // call.
    const std::string path = dir.Path("no-such-dir/p.png");
    wxTEST_DIALOG(ClickTool(ID_PLOT_SAVE), ExpectFileDialog(path, 2));
    EXPECT_EQ(NewLog(), "Error: Can't save plot to '" + path +
                            "'. The file could not be written: No such file or directory.\n");
}

} // namespace
