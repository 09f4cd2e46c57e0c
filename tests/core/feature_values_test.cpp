// The feature value image: values as the descriptions hold them, one grey
// level per subimage, the edge map for "Edge Present", progress and cancel.
#include "core/probes/feature_values.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include <gtest/gtest.h>

#include "core/probes/edge_map.h"
#include "core/probes/image_description.h"
#include "core/util/progress.h"
#include "test_images.h"
#include "test_planes.h"

using namespace rarure;

namespace {

// The column of `bit` in a description of all 28 probe functions.
std::vector<float> DescribedValues(const Image& image, int bit, int size, const EdgeParameters& edges)
{
    // With kAllFeatures selected, the column number equals the bit number; a smaller selection
    // would shift the columns and break the index below. The six subimages of a 10 x 7 image at
    // size 4 give 6 * 28 = 168 floats.
    const DescribedPlanes d = DescribePlanes(BuildPixelPlanes(image), size, kAllFeatures, edges);
    std::vector<float> values;
    for (size_t k = 0; k < d.rows.size() / kProbeFunctionCount; ++k)
        values.push_back(d.rows[k * kProbeFunctionCount + bit]);
    return values;
}

// Every pixel of each subimage holds one grey level; returns them in raster order.
std::vector<int> SubimageLevels(const Image& image, int size)
{
    const SubimageGrid grid(image.Width(), image.Height(), size);
    std::vector<int> levels;
    for (int k = 0; k < grid.Count(); ++k) {
        const ObjectBounds b = grid.Bounds(k);
        // The red value of the top left pixel stands for the subimage, and the loops hold the
        // other pixels and channels to it. They use EXPECT, because ASSERT returns without a value
        // and does not compile in a function that returns one.
        const int level = image.Pixel(b.c0, b.r0)[0];
        for (int r = b.r0; r < b.r1; ++r)
            for (int c = b.c0; c < b.c1; ++c) {
                EXPECT_EQ(image.Pixel(c, r)[0], level) << "subimage " << k << " at " << c << "," << r;
                EXPECT_EQ(image.Pixel(c, r)[1], level);
                EXPECT_EQ(image.Pixel(c, r)[2], level);
            }
        levels.push_back(level);
    }
    return levels;
}

TEST(FeatureValuesTest, EachSubimageIsPaintedInProportionToItsValue)
{
    // 10 x 7 with size 4: 3 x 2 subimages, the right column 2 pixels wide and
    // the bottom row 3 high. Every probe function that is never negative.
    const Image image = NoiseImage(10, 7, 3);
    const EdgeParameters edges{1, 40};
    for (int bit = 0; bit < kProbeFunctionCount; ++bit) {
        // Left out are the edge map, painted pixel by pixel, and two averages that are not bound
        // to stay at 0 or above; the formula below fits neither.
        if (bit == kEdgePresentBit || bit == kAverageUBit || bit == kAverageVBit)
            continue;
        const FeatureValueImage result =
            ComputeFeatureValueImage(image, FeatureMask{1} << bit, 4, edges, false, nullptr);
        ASSERT_TRUE(result.completed) << bit;
        const std::vector<float> expected = DescribedValues(image, bit, 4, edges);
        EXPECT_EQ(result.values, expected) << bit;
        const float maximum = std::max(0.0f, *std::max_element(expected.begin(), expected.end()));
        EXPECT_EQ(result.maximum, maximum) << bit;
        const std::vector<int> levels = SubimageLevels(result.image, 4);
        ASSERT_EQ(levels.size(), 6u);
        for (size_t k = 0; k < levels.size(); ++k) {
            // A value of 50 under a maximum of 200 gives 50 * 1.275 = 63.75, cut to 63. The
            // product is rounded to float before the cut: in double the largest value may come to
            // just under 255 and would be cut to 254. A maximum of 0 is kept away from the
            // division.
            const int level = maximum > 0 ? static_cast<int>(static_cast<float>(expected[k] * (255.0 / maximum))) : 0;
            EXPECT_EQ(levels[k], level) << "bit " << bit << " subimage " << k;
            if (expected[k] == maximum && maximum > 0) {
                EXPECT_EQ(levels[k], 255) << bit;
            }
        }
    }
}

TEST(FeatureValuesTest, AllZeroValuesGiveABlackImage)
{
    const Image black = ObjectsImage(9, 9, 3, [](int) { return 0; });
    const FeatureValueImage result = ComputeFeatureValueImage(black, 0x1, 3, EdgeParameters{}, false, nullptr);
    ASSERT_TRUE(result.completed);
    EXPECT_EQ(result.maximum, 0.0f);
    EXPECT_EQ(SubimageLevels(result.image, 3), std::vector<int>(9, 0));
}

TEST(FeatureValuesTest, EdgePresentPaintsTheEdgeMapItself)
{
    // A bright disc on a dark ground: edges along its rim.
    Image image(23, 17);
    for (int r = 0; r < 17; ++r)
        for (int c = 0; c < 23; ++c) {
            const unsigned char v = std::hypot(c - 11, r - 8) < 6 ? 220 : 30;
            image.SetPixel(c, r, v, v, v);
        }
    const EdgeParameters edges{1, 20};
    const PixelPlanes planes = BuildPixelPlanes(image);
    // Rows come before columns here, the reverse of Image(23, 17).
    const EdgeMaps maps = ComputeEdgeMaps(planes.grey.data(), edges.scale, edges.threshold, 17, 23);
    ASSERT_TRUE(std::count(maps.edge.begin(), maps.edge.end(), 0) > 0);
    // The painted image is the same for both sizes; only result.values goes by subimage. Neither 4
    // nor 7 divides 23 or 17, so partial subimages are covered too.
    for (int size : {4, 7}) {
        const FeatureValueImage result =
            ComputeFeatureValueImage(image, FeatureMask{1} << kEdgePresentBit, size, edges, false, nullptr);
        ASSERT_TRUE(result.completed);
        for (int i = 0; i < 23 * 17; ++i)
            for (int channel = 0; channel < 3; ++channel)
                ASSERT_EQ(result.image.Rgb()[3 * i + channel], maps.edge[i]) << "pixel " << i << " size " << size;
        EXPECT_EQ(result.values, DescribedValues(image, kEdgePresentBit, size, edges));
    }
}

TEST(FeatureValuesTest, NegativeValuesAreMappedFromTheSmallest)
{
    // "Average V" of dark blue is far below 0, of black 140; the others lie between.
    const std::vector<Rgb> colours = {
        {0, 0, 85}, {0, 0, 0}, {40, 40, 120}, {0, 0, 40}, {0, 0, 85}, {60, 60, 90}};
    const Image image = ColouredObjectsImage(12, 8, 4, [&](int k) { return colours[k]; });
    const FeatureValueImage result =
        ComputeFeatureValueImage(image, FeatureMask{1} << kAverageVBit, 4, EdgeParameters{}, false, nullptr);
    ASSERT_TRUE(result.completed);
    const std::vector<float>& v = result.values;
    const float low = *std::min_element(v.begin(), v.end());
    ASSERT_LT(low, 0.0f);
    ASSERT_EQ(result.maximum, v[1]);
    const std::vector<int> levels = SubimageLevels(result.image, 4);
    for (size_t k = 0; k < v.size(); ++k) {
        // The range from low to the maximum is stretched over 0 to 255. With low = -60 and a
        // maximum of 140, a value of 40 would give 100 * 1.275 = 127.5, cut to 127. Objects 0 and
        // 4 share the lowest colour and get 0.
        const float expected = static_cast<float>((double(v[k]) - low) * (255.0 / (double(result.maximum) - low)));
        EXPECT_EQ(levels[k], static_cast<int>(expected)) << k;
    }
    EXPECT_EQ(levels[0], 0);
    EXPECT_EQ(levels[4], 0);
    EXPECT_EQ(levels[1], 255);
    // Grey levels keep the order of the values.
    for (size_t a = 0; a < v.size(); ++a)
        for (size_t b = 0; b < v.size(); ++b)
            if (v[a] < v[b]) {
                // Equal levels are allowed, since the cut to whole numbers can bring two close
                // values onto one level.
                EXPECT_LE(levels[a], levels[b]);
            }
}

TEST(FeatureValuesTest, ProgressAndCancel)
{
    const Image image = NoiseImage(10, 7, 5);  // 6 subimages of size 4

    // An arbitrary value that a reporting run would overwrite; finding it again shows that nothing
    // was written.
    SetSharedProgress(42);
    ASSERT_TRUE(ComputeFeatureValueImage(image, 0x1, 4, EdgeParameters{}, false, nullptr).completed);
    EXPECT_EQ(GetSharedProgress(), 42) << "no progress without reporting";
    ASSERT_TRUE(ComputeFeatureValueImage(image, 0x1, 4, EdgeParameters{}, true, nullptr).completed);
    EXPECT_EQ(GetSharedProgress(), 100);

    // A cancel is seen after the first painted subimage; the rest keeps its colours.
    const std::atomic<bool> cancel{true};
    SetSharedProgress(0);
    // The flag is set before the call, yet all six values are there: the cancel ends the painting,
    // not the describing. 20 / 6 is a whole-number division, so the progress stands at 83.
    const FeatureValueImage cancelled = ComputeFeatureValueImage(image, 0x1, 4, EdgeParameters{}, true, &cancel);
    EXPECT_FALSE(cancelled.completed);
    // The values computed (80%), then one subimage of six painted.
    EXPECT_EQ(GetSharedProgress(), 80 + 20 / 6);
    EXPECT_EQ(RunProgress().Read().stage, "painting feature values");
    EXPECT_EQ(cancelled.values.size(), 6u);
    const int level = cancelled.image.Pixel(0, 0)[0];
    EXPECT_EQ(cancelled.image.Pixel(3, 3)[1], level);
    // Columns 4 to 9 lie outside the first subimage in every row, so they must still show the
    // input's colours.
    for (int c = 4; c < 10; ++c)
        for (int r = 0; r < 7; ++r)
            EXPECT_EQ(cancelled.image.Pixel(c, r)[0], image.Pixel(c, r)[0]);
}

TEST(FeatureValuesTest, NothingIsComputedForBadArguments)
{
    const Image image = NoiseImage(10, 7, 6);
    const struct {
        // A reference member may bind the temporary Image() below, because initialising the struct
        // in braces extends the temporary's life to that of cases.
        const Image& image;
        FeatureMask bit;
        int size;
    } cases[] = {
        {image, 0x1, 0}, {image, 0x1, -3}, {image, 0, 4}, {image, 0x3, 4}, {image, FeatureMask{1} << 28, 4},
        {Image(), 0x1, 4},
    };
    // Refused are sizes below 1, a mask without a bit or with two, bit 28, one past the last probe
    // function, and an empty image. Unlike a cancelled run, a refused one hands back neither image
    // nor values.
    for (const auto& test : cases) {
        const FeatureValueImage result = ComputeFeatureValueImage(test.image, test.bit, test.size, EdgeParameters{},
                                                                  false, nullptr);
        EXPECT_FALSE(result.completed) << test.bit << " " << test.size;
        EXPECT_FALSE(result.image.IsValid());
        EXPECT_TRUE(result.values.empty());
    }
}

} // namespace
