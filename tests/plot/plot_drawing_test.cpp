// The drawn chart: the curve's pixels where its data put them (found from the
// frame drawn around the plot area, not from the layout's own sums), gaps and
// deep zooms, tick steps that follow the zoom, and the files of each format.
#include <cmath>
#include <cstring>
#include <vector>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>
#include "core/image/image.h"

#include "core/image/image_files.h"
#include "plot/plot_drawing.h"

using namespace rarure;
using namespace rarure::plot;

namespace {

bool IsCurve(const Image& image, int x, int y)
{
    // The curve is blue; grid, frame, text and background are grey or white.
    const int r = image.Pixel(x, y)[0], g = image.Pixel(x, y)[1], b = image.Pixel(x, y)[2];
    return b > 120 && b - r > 60 && b - g > 40;
}

bool IsFrame(const Image& image, int x, int y)
{
    const int r = image.Pixel(x, y)[0], g = image.Pixel(x, y)[1], b = image.Pixel(x, y)[2];
    return r < 100 && g < 100 && b < 100;
}

// Whether a curve pixel lies within `reach` pixels of (x, y).
bool CurveNear(const Image& image, double x, double y, int reach = 1)
{
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx) {
            const int px = static_cast<int>(std::lround(x)) + dx, py = static_cast<int>(std::lround(y)) + dy;
            if (px >= 0 && py >= 0 && px < image.Width() && py < image.Height() && IsCurve(image, px, py))
                return true;
        }
    return false;
}

// The plot area as the picture shows it: its frame is the only thing drawn
// in dark lines that run across more than half of the picture.
PlotRect FrameOf(const Image& image)
{
    const int width = image.Width(), height = image.Height();
    std::vector<int> columns(width), rows(height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (IsFrame(image, x, y)) {
                ++columns[x];
                ++rows[y];
            }
    int left = 0, right = width - 1, top = 0, bottom = height - 1;
    while (left < width - 1 && columns[left] < height / 2)
        ++left;
    while (right > 0 && columns[right] < height / 2)
        --right;
    while (top < height - 1 && rows[top] < width / 2)
        ++top;
    while (bottom > 0 && rows[bottom] < width / 2)
        --bottom;
    return {double(left), double(top), double(right - left + 1), double(bottom - top + 1)};
}

class PlotDrawingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir = std::filesystem::temp_directory_path() / ("rarure-plot-test-" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    std::string Path(const std::string& name) const { return (dir / name).string(); }

    static std::string FileStart(const std::string& path, size_t count)
    {
        std::ifstream file(path, std::ios::binary);
        std::string bytes(count, '\0');
        file.read(bytes.data(), static_cast<std::streamsize>(count));
        bytes.resize(static_cast<size_t>(file.gcount()));
        return bytes;
    }

    std::filesystem::path dir;
};

TEST_F(PlotDrawingTest, WrittenPngHasTheCurveWhereTheDataPutIt)
{
    // A step: y = 2 from x = 0 to 5, then y = 8 up to x = 10.
    PlotModel model;
    model.SetCurve({{0, 2}, {5, 2}, {5, 8}, {10, 8}});
    ASSERT_TRUE(model.SetView({0, 10, 0, 10}));
    const std::string path = Path("step.png");
    std::string reason;
    ASSERT_TRUE(WritePlotFile(model, 400, 300, path, PlotFileFormat::Png, &reason)) << reason;
    EXPECT_EQ(FileStart(path, 4), "\x89PNG");
    Image image;
    ASSERT_TRUE(ReadImageFile(path, image));
    ASSERT_EQ(image.Width(), 400);
    ASSERT_EQ(image.Height(), 300);

    const PlotRect frame = FrameOf(image);
    ASSERT_GT(frame.width, 200);
    ASSERT_GT(frame.height, 150);
    // Data x in [0, 10] spans the frame's width; y in [0, 10] its height, upwards.
    const auto px = [&](double x) { return frame.left + x / 10 * frame.width; };
    const auto py = [&](double y) { return frame.top + (10 - y) / 10 * frame.height; };
    for (const double x : {1.0, 2.5, 4.0})
        EXPECT_TRUE(CurveNear(image, px(x), py(2))) << "x " << x;
    for (const double x : {6.0, 7.5, 9.0})
        EXPECT_TRUE(CurveNear(image, px(x), py(8))) << "x " << x;
    for (const double y : {3.0, 5.0, 7.0})
        EXPECT_TRUE(CurveNear(image, px(5), py(y))) << "y " << y;
    // And nowhere else: not at the other level, not outside the frame.
    EXPECT_FALSE(CurveNear(image, px(2.5), py(8), 3));
    EXPECT_FALSE(CurveNear(image, px(7.5), py(2), 3));
    EXPECT_FALSE(CurveNear(image, px(2.5), py(5), 3));
    int outside = 0;
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x)
            outside += !frame.Contains(x, y) && IsCurve(image, x, y);
    EXPECT_EQ(outside, 0) << "curve pixels outside the plot area";
}

TEST_F(PlotDrawingTest, PointsThatCannotBeDrawnBreakTheLine)
{
    PlotModel model;
    model.SetCurve({{0, 5}, {1, 5}, {2, std::nan("")}, {3, 5}, {4, 5}});
    ASSERT_TRUE(model.SetView({0, 4, 0, 10}));
    const Image image = RenderPlotImage(model, 400, 300);
    const PlotRect frame = FrameOf(image);
    const double y = frame.top + frame.height / 2.0;
    const auto px = [&](double x) { return frame.left + x / 4 * frame.width; };
    EXPECT_TRUE(CurveNear(image, px(0.5), y));
    EXPECT_TRUE(CurveNear(image, px(3.5), y));
    EXPECT_FALSE(CurveNear(image, px(2), y, 3));
}

TEST_F(PlotDrawingTest, DeepZoomStillDrawsTheLineThroughTheView)
{
    // Far outside the view the line's ends would overflow the drawing's
    // coordinates; the part inside must still show, through the middle.
    PlotModel model;
    model.SetCurve({{0, 0}, {1e6, 1e6}});
    ASSERT_TRUE(model.SetView({5e5 - 1e-3, 5e5 + 1e-3, 5e5 - 1e-3, 5e5 + 1e-3}));
    const Image image = RenderPlotImage(model, 400, 300);
    const PlotRect frame = FrameOf(image);
    EXPECT_TRUE(CurveNear(image, frame.left + frame.width / 2, frame.top + frame.height / 2));
    EXPECT_TRUE(CurveNear(image, frame.left + frame.width / 4, frame.top + frame.height * 3 / 4));
}

TEST_F(PlotDrawingTest, ManyPointsDrawTheirEnvelope)
{
    // 200,000 points of a fast oscillation between 2 and 8: far more than
    // the columns of the plot area, so each column is cut down, yet every
    // column still spans both extremes.
    std::vector<PlotPoint> points;
    for (int i = 0; i < 200000; ++i)
        points.push_back({i / 20000.0, i % 2 ? 8.0 : 2.0});
    PlotModel model;
    model.SetCurve(std::move(points));
    ASSERT_TRUE(model.SetView({0, 10, 0, 10}));
    const Image image = RenderPlotImage(model, 400, 300);
    const PlotRect frame = FrameOf(image);
    const auto py = [&](double y) { return frame.top + (10 - y) / 10 * frame.height; };
    for (const double x : {0.5, 3.3, 6.1, 9.4}) {
        const double column = frame.left + x / 10 * frame.width;
        EXPECT_TRUE(CurveNear(image, column, py(2))) << x;
        EXPECT_TRUE(CurveNear(image, column, py(5))) << x;
        EXPECT_TRUE(CurveNear(image, column, py(8))) << x;
    }
}

TEST_F(PlotDrawingTest, TickStepsFollowTheZoom)
{
    PlotModel model;
    model.SetCurve({{0, 0}, {10, 1}});
    ASSERT_TRUE(model.SetView({0, 10, 0, 1}));
    const auto step = [](const std::vector<PlotTick>& ticks) { return ticks[1].value - ticks[0].value; };
    const PlotLayout wide = LayoutPlot(model, 560, 420);
    ASSERT_GE(wide.xTicks.size(), 3u);
    ASSERT_GE(wide.yTicks.size(), 3u);
    EXPECT_LE(wide.xTicks.size(), 11u);
    const double xStep = step(wide.xTicks);
    const double yStep = step(wide.yTicks);

    ASSERT_TRUE(model.SetView({0, 1, 0, 0.1}));
    const PlotLayout zoomed = LayoutPlot(model, 560, 420);
    ASSERT_GE(zoomed.xTicks.size(), 3u);
    EXPECT_NEAR(step(zoomed.xTicks), xStep / 10, xStep * 1e-9);
    EXPECT_NEAR(step(zoomed.yTicks), yStep / 10, yStep * 1e-9);
    EXPECT_EQ(zoomed.xTicks.front().label, "0");

    // A narrower picture has fewer x ticks, their values never overlapping.
    const PlotLayout narrow = LayoutPlot(model, 200, 420);
    EXPECT_LT(narrow.xTicks.size(), zoomed.xTicks.size());
    EXPECT_GE(narrow.xTicks.size(), 2u);
}

// An axis of whole steps (lines of a values file, iterations) keeps its ticks
// on whole numbers when zoomed in; the other axis still follows the zoom.
TEST_F(PlotDrawingTest, WholeStepAxisTicksStayOnWholeNumbers)
{
    PlotModel model;
    model.SetCurve({{0, 0.2}, {1, 0.5}, {2, 0.4}});
    model.SetXWholeSteps(true);
    for (const PlotRange& view : {PlotRange{-0.1, 2.1, 0, 1}, PlotRange{0.9, 1.6, 0.3, 0.31}}) {
        ASSERT_TRUE(model.SetView(view));
        const PlotLayout layout = LayoutPlot(model, 560, 420);
        for (const PlotTick& tick : layout.xTicks) {
            EXPECT_EQ(tick.value, std::floor(tick.value)) << tick.label;
            EXPECT_EQ(tick.label.find('.'), std::string::npos) << tick.label;
        }
        EXPECT_FALSE(layout.xTicks.empty());
    }
    // Without the setting the same zoom ticks between the whole numbers.
    model.SetXWholeSteps(false);
    const PlotLayout free = LayoutPlot(model, 560, 420);
    EXPECT_GT(free.xTicks.size(), 2u);
    EXPECT_NE(free.xTicks[1].value, std::floor(free.xTicks[1].value));
}

TEST_F(PlotDrawingTest, EveryFormatIsWrittenAtTheSizeAsked)
{
    PlotModel model;
    model.SetCurve({{0, 1}, {1, 3}, {2, 2}});
    model.SetXLabel("ROI Iteration Number");
    model.SetYLabel("Cech values");
    struct FormatCase {
        PlotFileFormat format;
        const char* name;
        std::string start;
    };
    const FormatCase cases[] = {
        {PlotFileFormat::Bmp, "p.bmp", "BM"},
        {PlotFileFormat::Jpeg, "p.jpg", "\xFF\xD8\xFF"},
        {PlotFileFormat::Png, "p.png", "\x89PNG"},
        {PlotFileFormat::Svg, "p.svg", "<?xml"},
        {PlotFileFormat::Pdf, "p.pdf", "%PDF-"},
    };
    for (const FormatCase& c : cases) {
        std::string reason;
        ASSERT_TRUE(WritePlotFile(model, 300, 200, Path(c.name), c.format, &reason)) << c.name << ": " << reason;
        EXPECT_EQ(FileStart(Path(c.name), c.start.size()), c.start) << c.name;
    }
    // The pixel formats hold the picture RenderPlotImage draws.
    const Image drawn = RenderPlotImage(model, 300, 200);
    for (const char* name : {"p.bmp", "p.png"}) {
        Image read;
        ASSERT_TRUE(ReadImageFile(Path(name), read)) << name;
        ASSERT_EQ(read.Width(), drawn.Width()); ASSERT_EQ(read.Height(), drawn.Height()) << name;
        EXPECT_EQ(0, memcmp(read.Rgb(), drawn.Rgb(), 300 * 200 * 3)) << name;
    }
    std::ifstream svg(Path("p.svg"));
    const std::string text((std::istreambuf_iterator<char>(svg)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("width=\"300pt\" height=\"200pt\""), std::string::npos);
}

TEST_F(PlotDrawingTest, FailedWriteSaysSoAndKeepsNothingHalfWritten)
{
    PlotModel model;
    model.SetCurve({{0, 1}, {1, 2}});
    for (const PlotFileFormat format : {PlotFileFormat::Png, PlotFileFormat::Svg, PlotFileFormat::Pdf}) {
        std::string reason;
        EXPECT_FALSE(WritePlotFile(model, 300, 200, Path("missing/p"), format, &reason));
        EXPECT_EQ(reason.rfind("The file could not be written", 0), 0u) << reason;
    }
    std::string reason;
    EXPECT_FALSE(WritePlotFile(model, 0, 200, Path("empty.png"), PlotFileFormat::Png, &reason));
    EXPECT_NE(reason.find("0 by 200"), std::string::npos) << reason;
    EXPECT_FALSE(std::filesystem::exists(Path("empty.png")));
}

} // namespace
