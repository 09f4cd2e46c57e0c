// The chart's maths: tick steps and values, tick labels, the range that shows
// a whole curve, and how zoom and pan change the range shown.
#include <cmath>

#include <gtest/gtest.h>

#include "plot/plot_model.h"

using namespace rarure;
using namespace rarure::plot;

namespace {

struct StepCase {
    double span;
    int maxTicks;
    double step;
};

TEST(PlotTicksTest, NiceStepIsTheSmallestOneTwoFiveStepThatFits)
{
    const StepCase cases[] = {
        {10, 5, 2},      {10, 10, 1},   {9.9, 10, 1},      {10.1, 10, 2},   {7, 5, 2},
        {0.37, 4, 0.1},  {1, 10, 0.1},  {1e6, 4, 5e5},     {3e-7, 3, 1e-7}, {100, 3, 50},
        {1, 1, 1},       {0.8, 1, 1},   {2.1, 2, 2},       {4.5e12, 9, 5e11},
    };
    for (const StepCase& c : cases)
        EXPECT_NEAR(NiceTickStep(c.span, c.maxTicks), c.step, c.step * 1e-12) << c.span << " in " << c.maxTicks;
}

TEST(PlotTicksTest, ValuesAreTheStepsMultiplesInsideTheRange)
{
    const std::vector<double> tenths = TickValues(-0.05, 1.05, 0.2);
    ASSERT_EQ(tenths.size(), 6u);
    EXPECT_EQ(tenths.front(), 0.0);
    EXPECT_FALSE(std::signbit(tenths.front()));
    EXPECT_NEAR(tenths.back(), 1.0, 1e-15);

    // Ends that are multiples, up to rounding, are included.
    EXPECT_EQ(TickValues(0.1, 0.3, 0.1).size(), 3u);
    EXPECT_EQ(TickValues(-1, 1, 0.5), (std::vector<double>{-1, -0.5, 0, 0.5, 1}));
    EXPECT_TRUE(TickValues(0.1, 0.15, 1).empty());
}

TEST(PlotTicksTest, LabelsShowWhatTheStepNeeds)
{
    struct LabelCase {
        double value;
        double step;
        const char* label;
    };
    const LabelCase cases[] = {
        {0.2, 0.2, "0.2"},          {0.30000000000000004, 0.1, "0.3"}, {1500, 500, "1500"},
        {-3, 1, "-3"},              {0.0, 0.01, "0"},                    {0.05, 0.05, "0.05"},
        {2.5e-7, 5e-8, "2.5e-07"},  {1.5e12, 5e11, "1.5e+12"},          {2e7, 1e7, "2e+07"},
        {0.00012, 0.00001, "0.00012"},
    };
    for (const LabelCase& c : cases)
        EXPECT_EQ(FormatTickValue(c.value, c.step), c.label) << c.value << " step " << c.step;
}

TEST(PlotModelTest, EmptyLabelsFallBack)
{
    PlotModel model;
    EXPECT_EQ(model.XLabel(), "X - Axis");
    EXPECT_EQ(model.YLabel(), "Y - Axis");
    model.SetXLabel("Output file line number");
    model.SetYLabel("tNM values");
    EXPECT_EQ(model.XLabel(), "Output file line number");
    EXPECT_EQ(model.YLabel(), "tNM values");
}

TEST(PlotModelTest, FullViewShowsEveryDrawablePointWithAMargin)
{
    PlotModel model;
    model.SetCurve({{0, 0.1}, {1, 0.2}, {2, 0.3}, {3, std::nan("")}});
    EXPECT_NEAR(model.View().xMin, -0.1, 1e-12);
    EXPECT_NEAR(model.View().xMax, 2.1, 1e-12);
    EXPECT_NEAR(model.View().yMin, 0.09, 1e-12);
    EXPECT_NEAR(model.View().yMax, 0.31, 1e-12);

    // One value: a range around it; nothing drawable: 0 to 1.
    model.SetCurve({{0, 0.5}, {1, 0.5}});
    EXPECT_LT(model.View().yMin, 0.5);
    EXPECT_GT(model.View().yMax, 0.5);
    model.SetCurve({{0, INFINITY}});
    EXPECT_EQ(model.View().xMin, 0.0);
    EXPECT_EQ(model.View().yMax, 1.0);
    model.SetCurve({});
    EXPECT_EQ(model.View().xMax, 1.0);

    // Values too close together for the doubles between them still get a
    // range that can be drawn.
    model.SetCurve({{1e15, 1}, {1e15 + 1, 2}});
    EXPECT_LT(model.View().xMin, 1e15);
    EXPECT_GT(model.View().xMax, 1e15 + 1);
}

class PlotZoomTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(model.SetView({0, 10, 0, 10})); }

    void ExpectView(double xMin, double xMax, double yMin, double yMax)
    {
        EXPECT_NEAR(model.View().xMin, xMin, 1e-9);
        EXPECT_NEAR(model.View().xMax, xMax, 1e-9);
        EXPECT_NEAR(model.View().yMin, yMin, 1e-9);
        EXPECT_NEAR(model.View().yMax, yMax, 1e-9);
    }

    PlotModel model;
    // 100 by 100 pixels at (20, 10): pixel (45, 85) shows the data (2.5, 2.5).
    const PlotRect area{20, 10, 100, 100};
};

TEST_F(PlotZoomTest, ClickZoomKeepsThePointUnderThePointer)
{
    ASSERT_TRUE(model.ZoomAt(area, 45, 85, 2.0));
    ExpectView(1.25, 6.25, 1.25, 6.25);
    const PlotMapping mapping{model.View(), area};
    EXPECT_NEAR(mapping.DataX(45), 2.5, 1e-12);
    EXPECT_NEAR(mapping.DataY(85), 2.5, 1e-12);

    ASSERT_TRUE(model.ZoomAt(area, 45, 85, 0.5));
    ExpectView(0, 10, 0, 10);
    ASSERT_TRUE(model.ZoomAt(area, 70, 60, 0.5));
    ExpectView(-5, 15, -5, 15);
}

TEST_F(PlotZoomTest, DragZoomShowsTheRectangle)
{
    // From (3, 9) down to (8, 6) in data, dragged either way.
    ASSERT_TRUE(model.ZoomToPixels(area, 100, 70, 50, 20, 5));
    ExpectView(3, 8, 4, 9);

    // A flat drag zooms x only; one that is too small does nothing; a drag
    // out of the plot area stops at its edge.
    ASSERT_TRUE(model.SetView({0, 10, 0, 10}));
    ASSERT_TRUE(model.ZoomToPixels(area, 30, 50, 70, 52, 5));
    ExpectView(1, 5, 0, 10);
    EXPECT_FALSE(model.ZoomToPixels(area, 30, 50, 33, 53, 5));
    ExpectView(1, 5, 0, 10);
    ASSERT_TRUE(model.SetView({0, 10, 0, 10}));
    ASSERT_TRUE(model.ZoomToPixels(area, 70, 60, 500, -300, 5));
    ExpectView(5, 10, 5, 10);
}

TEST_F(PlotZoomTest, PanMovesTheDataWithThePointer)
{
    const PlotRange from = model.View();
    // 10 pixels right and 20 down: the data follow, so smaller x and larger y show.
    ASSERT_TRUE(model.PanFrom(from, area, 10, 20));
    ExpectView(-1, 9, 2, 12);
    // Measured from where the drag started, not added up.
    ASSERT_TRUE(model.PanFrom(from, area, 10, 20));
    ExpectView(-1, 9, 2, 12);
}

TEST_F(PlotZoomTest, ZoomStopsWhereDoublesRunOut)
{
    int zooms = 0;
    while (model.ZoomAt(area, 45, 85, 2.0) && zooms < 2000)
        ++zooms;
    EXPECT_GT(zooms, 30);
    EXPECT_LT(zooms, 2000);
    EXPECT_GT(model.View().xMax, model.View().xMin);

    zooms = 0;
    while (model.ZoomAt(area, 45, 85, 0.5) && zooms < 5000)
        ++zooms;
    EXPECT_LT(zooms, 5000);
    EXPECT_TRUE(std::isfinite(model.View().xMax - model.View().xMin));

    EXPECT_FALSE(model.SetView({1, 1, 0, 1}));
    EXPECT_FALSE(model.SetView({0, 1, 0, std::nan("")}));
}

} // namespace
