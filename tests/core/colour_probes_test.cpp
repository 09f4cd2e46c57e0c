// Grey, colour, entropy and u*v* probe functions.
#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "core/probes/colour_probes.h"
#include "core/probes/feature_evaluator.h"
#include "test_planes.h"

using namespace rarure;

TEST(ColourProbesTest, GreyValuesOneAndTwoInEqualNumbers)
{
    // Two rows of three pixels. The sum is 9, the mean 1.5, and the floored average 1. Each level
    // has share 0.5, so the Shannon entropy in bits is 1, and the other is 2 * 0.5 * exp(1 - 0.5)
    // = 1.6487213. The arguments after the width are first row, end row, first column and end
    // column, the ends excluded.
    const std::vector<std::uint8_t> grey = {1, 2, 2, 1, 1, 2};
    EXPECT_EQ(AverageGrey(grey.data(), 3, 0, 2, 0, 3), 1.0);
    EXPECT_DOUBLE_EQ(ShannonEntropy(grey.data(), 3, 0, 2, 0, 3), 1.0);
    EXPECT_NEAR(PalEntropy(grey.data(), 3, 0, 2, 0, 3), 1.6487213, 1e-7);
}

TEST(ColourProbesTest, AveragesAreFlooredNeverRounded)
{
    // 99 pixels of 201 and one of 200: mean 200.99.
    std::vector<std::uint8_t> grey(100, 201);
    grey[37] = 200;
    const PixelPlanes planes = GreyPlanes(10, 10, grey);
    EXPECT_EQ(AverageGrey(planes.grey.data(), 10, 0, 10, 0, 10), 200.0);
    for (int channel = 1; channel <= 3; ++channel)
        EXPECT_EQ(AverageColour(planes.colour.data(), 10, 0, 10, 0, 10, channel, false), 200.0);
}

TEST(ColourProbesTest, NormalisedColourIsTheChannelsShare)
{
    // The channels add up to 180, so channel 1 has 30 / 180 and channel 3 has 90 / 180. Channels
    // are numbered from 1.
    const PixelPlanes planes = UniformPlanes(2, 2, 30, 60, 90);
    EXPECT_DOUBLE_EQ(AverageColour(planes.colour.data(), 2, 0, 2, 0, 2, 1, true), 30.0 / 180.0);
    EXPECT_DOUBLE_EQ(AverageColour(planes.colour.data(), 2, 0, 2, 0, 2, 3, true), 0.5);
    const PixelPlanes red = UniformPlanes(3, 1, 255, 0, 0);
    EXPECT_EQ(AverageColour(red.colour.data(), 3, 0, 1, 0, 3, 1, true), 1.0);
}

TEST(ColourProbesTest, AllBlackRectangle)
{
    const PixelPlanes black = UniformPlanes(4, 4, 0, 0, 0);
    for (int channel = 1; channel <= 3; ++channel) {
        EXPECT_EQ(AverageColour(black.colour.data(), 4, 0, 4, 0, 4, channel, false), 0.0);
        // The channel sum is 0 here, so dividing by it would give 0 / 0; the share is defined as 0
        // instead.
        EXPECT_EQ(AverageColour(black.colour.data(), 4, 0, 4, 0, 4, channel, true), 0.0);  // not a NaN
    }
    FeatureEvaluator evaluator;
    evaluator.ComputeColourStats(black.colour.data(), 4, 0, 4, 0, 4);
    // Black has u* = v* = 0, yet the evaluator reports 134 and 140: its averages are offset,
    // unlike the means of ColourStats, which are compared with PixelUV directly below.
    EXPECT_EQ(evaluator.AverageU(), 134.0);
    EXPECT_EQ(evaluator.AverageV(), 140.0);
    EXPECT_EQ(evaluator.UVariance(), 0.0);
    EXPECT_EQ(evaluator.VVariance(), 0.0);
}

TEST(ColourProbesTest, AverageUVOfKnownColours)
{
    struct Case {
        std::uint8_t red, green, blue;
        double averageU, averageV;
    };
    // A NaN marks a component that the case leaves unchecked. It has to be skipped before the
    // comparison, because no value is near a NaN.
    const Case cases[] = {
        {255, 255, 255, 125.7605, 110.2497},  // white
        {128, 128, 128, 125.7605, 110.2497},  // any neutral grey
        {0, 255, 0, -37.3414, std::nan("")},
        {0, 0, 255, std::nan(""), -240.8247},
    };
    // One evaluator serves all cases, so each computation must fully replace the results of the
    // one before.
    FeatureEvaluator evaluator;
    for (const Case& c : cases) {
        const PixelPlanes planes = UniformPlanes(3, 3, c.red, c.green, c.blue);
        evaluator.ComputeColourStats(planes.colour.data(), 3, 0, 3, 0, 3);
        if (!std::isnan(c.averageU)) {
            EXPECT_NEAR(evaluator.AverageU(), c.averageU, 1e-4) << int(c.red) << "," << int(c.green);
        }
        if (!std::isnan(c.averageV)) {
            EXPECT_NEAR(evaluator.AverageV(), c.averageV, 1e-4) << int(c.red) << "," << int(c.green);
        }
    }
}

TEST(ColourProbesTest, UniformRectanglesHaveExactlyZeroVarianceAndTheirOwnMean)
{
    // A naive sum leaves about 1e-29 here, which normalisation would blow up.
    const std::uint8_t colours[][3] = {{255, 255, 255}, {128, 128, 128}, {200, 30, 77}, {1, 2, 3}, {0, 90, 255}};
    const int sides[] = {1, 3, 7, 20, 33, 64};
    // Shared by all sizes and colours, so nothing may carry over from one rectangle to the next.
    ColourStatsKernel kernel;
    for (const auto& colour : colours) {
        double u, v;
        // The value of a single pixel is the mean the whole rectangle must give, bit for bit, even
        // when 64 * 64 = 4096 equal values are averaged.
        PixelUV(colour[0], colour[1], colour[2], u, v);
        for (int side : sides) {
            const PixelPlanes planes = UniformPlanes(side, side, colour[0], colour[1], colour[2]);
            const ColourStats stats = kernel.Compute(planes.colour.data(), side, 0, side, 0, side);
            EXPECT_EQ(stats.varianceU, 0.0) << int(colour[0]) << " side " << side;
            EXPECT_EQ(stats.varianceV, 0.0) << int(colour[0]) << " side " << side;
            EXPECT_EQ(stats.meanU, u);
            EXPECT_EQ(stats.meanV, v);
        }
    }
}

// Grey pixels of different levels share u* and v* in exact arithmetic; in
// floating point they differ by rounding only, and their variances are exactly
// 0 whatever the levels, their number and their order. A black pixel among
// them (u* = v* = 0) or a faint tint is a real spread.
TEST(ColourProbesTest, GreyPixelsOfManyLevelsHaveExactlyZeroUAndVVariance)
{
    // The seed is fixed and the raw generator output is used with a remainder, so the same pixels
    // are drawn on each platform.
    std::mt19937 random(19);
    ColourStatsKernel kernel;
    const struct {
        const char* name;
        std::vector<std::uint8_t> levels;
    } cases[] = {
        {"every level from 1 to 255", [] {
             std::vector<std::uint8_t> all;
             // The counter is an int because a std::uint8_t wraps from 255 to 0 and the loop would
             // never end.
             for (int level = 1; level <= 255; ++level)
                 all.push_back(static_cast<std::uint8_t>(level));
             return all;
         }()},
        {"two levels far apart", {1, 254}},
        {"dark levels", {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {"light levels", {250, 251, 252, 253, 254, 255}},
    };
    for (const auto& c : cases) {
        for (int side : {2, 5, 16, 31}) {
            std::vector<std::uint8_t> grey(static_cast<size_t>(side) * side);
            for (std::uint8_t& g : grey)
                g = c.levels[random() % c.levels.size()];
            const PixelPlanes planes = GreyPlanes(side, side, grey);
            const ColourStats stats = kernel.Compute(planes.colour.data(), side, 0, side, 0, side);
            EXPECT_EQ(stats.varianceU, 0.0) << c.name << ", side " << side;
            EXPECT_EQ(stats.varianceV, 0.0) << c.name << ", side " << side;
        }
    }
    // Not grey: one black pixel, or one pixel one step off grey.
    for (const auto& odd : {std::array<std::uint8_t, 3>{0, 0, 0}, std::array<std::uint8_t, 3>{100, 100, 101}}) {
        PixelPlanes planes = GreyPlanes(4, 4, std::vector<std::uint8_t>(16, 100));
        // Overwrites the three channel bytes of pixel 5, which is row 1, column 1 of the 4 by 4
        // image. The grey plane keeps its old value, which does not matter as only the colour
        // plane is passed on.
        std::copy(odd.begin(), odd.end(), planes.colour.begin() + 3 * 5);
        const ColourStats stats = kernel.Compute(planes.colour.data(), 4, 0, 4, 0, 4);
        // Either component may carry the spread, so the sum is tested. The bound lies far above
        // rounding noise: treating nearly equal values as equal must not swallow one faintly
        // tinted pixel among sixteen.
        EXPECT_GT(stats.varianceU + stats.varianceV, 1e-9) << int(odd[2]);
    }
}

TEST(ColourProbesTest, VariancesOfMixedColoursMatchTheTwoPassDefinition)
{
    const PixelPlanes planes = RandomPlanes(23, 17, 5);
    ColourStatsKernel kernel;
    // Rows 2 to 14 and columns 3 to 19 make 221 pixels inside the image, touching no edge, so a
    // mistake in the row or column offset would change the result.
    const ColourStats stats = kernel.Compute(planes.colour.data(), 23, 2, 15, 3, 20);
    std::vector<double> us, vs;
    for (int r = 2; r < 15; ++r) {
        for (int c = 3; c < 20; ++c) {
            const std::uint8_t* p = &planes.colour[3 * (c + r * 23)];
            double u, v;
            PixelUV(p[0], p[1], p[2], u, v);
            us.push_back(u);
            vs.push_back(v);
        }
    }
    auto meanOf = [](const std::vector<double>& x) {
        double sum = 0;
        for (double value : x)
            sum += value;
        return sum / x.size();
    };
    // Divides by the number of pixels, not by one less: the rectangle is the whole population, not
    // a sample.
    auto varianceOf = [&](const std::vector<double>& x) {
        const double mean = meanOf(x);
        double sum = 0;
        for (double value : x)
            sum += (value - mean) * (value - mean);
        return sum / x.size();
    };
    // Tolerances are relative to the expected value; the mean needs std::abs because u* and v* can
    // be negative, and a negative tolerance could never be met.
    EXPECT_NEAR(stats.meanU, meanOf(us), 1e-12 * std::abs(meanOf(us)));
    EXPECT_NEAR(stats.meanV, meanOf(vs), 1e-12 * std::abs(meanOf(vs)));
    EXPECT_NEAR(stats.varianceU, varianceOf(us), 1e-10 * varianceOf(us));
    EXPECT_NEAR(stats.varianceV, varianceOf(vs), 1e-10 * varianceOf(vs));
    EXPECT_GT(stats.varianceU, 0.0);
}

TEST(ColourProbesTest, UniformRectangleEntropies)
{
    // A single level has share 1: the Shannon term is 1 * log 1 = 0 and the other is 1 * exp(0) =
    // 1, both exact.
    const std::vector<std::uint8_t> grey(25, 77);
    EXPECT_EQ(ShannonEntropy(grey.data(), 5, 0, 5, 0, 5), 0.0);
    EXPECT_EQ(PalEntropy(grey.data(), 5, 0, 5, 0, 5), 1.0);
}

TEST(ColourProbesTest, EmptyRectangle)
{
    // Rectangles are empty through equal row bounds in the first two calls and equal column bounds
    // in the last. The average falls back to 0, while the entropies give -1, which no real
    // histogram can produce as neither measure is ever negative.
    const std::vector<std::uint8_t> grey(4, 9);
    EXPECT_EQ(AverageGrey(grey.data(), 2, 1, 1, 0, 2), 0.0);
    EXPECT_EQ(ShannonEntropy(grey.data(), 2, 1, 1, 0, 2), -1.0);
    EXPECT_EQ(PalEntropy(grey.data(), 2, 0, 2, 1, 1), -1.0);
}

TEST(ColourProbesTest, EntropyKernelEqualsTheHistogramPassExactly)
{
    // Sizes on both sides of the pixel count whose terms are kept.
    const PixelPlanes planes = RandomPlanes(300, 260, 11);
    struct Rect {
        int r0, r1, c0, c1;
    };
    // The rectangles hold 1, 25, 400, 2100, 78000 and 1600 pixels; a small one after a large one
    // shows whether counts left behind leak into the next result.
    const Rect rects[] = {{0, 1, 0, 1}, {3, 8, 4, 9}, {10, 30, 20, 40}, {0, 7, 0, 300}, {0, 260, 0, 300}, {5, 45, 5, 45}};
    EntropyKernel kernel;
    for (int pass = 0; pass < 2; ++pass) {  // the second pass reuses kept terms and cleared counts
        for (const Rect& r : rects) {
            double shannon, pal;
            kernel.Compute(planes.grey.data(), 300, r.r0, r.r1, r.c0, r.c1, shannon, pal);
            // Compared without tolerance: adding the terms in another order could change the last
            // bits, so the kernel has to reproduce the plain functions' rounding as well.
            EXPECT_EQ(shannon, ShannonEntropy(planes.grey.data(), 300, r.r0, r.r1, r.c0, r.c1));
            EXPECT_EQ(pal, PalEntropy(planes.grey.data(), 300, r.r0, r.r1, r.c0, r.c1));
        }
    }
}
