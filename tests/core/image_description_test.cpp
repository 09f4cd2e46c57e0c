// Describing objects and images, and normalising the descriptions.
#include <atomic>
#include <cmath>

#include <gtest/gtest.h>

#include "core/probes/colour_probes.h"
#include "core/probes/image_description.h"
#include "test_planes.h"

using namespace rarure;

namespace {

// Every probe function evaluated on its own, in bit order.
std::vector<double> EachProbeFunction(FeatureEvaluator& e, const PixelPlanes& p, const ObjectBounds& b)
{
    const std::uint8_t* grey = p.grey.data();
    const std::uint8_t* colour = p.colour.data();
    const int W = p.width;
    std::vector<double> v;
    v.push_back(AverageGrey(grey, W, b.r0, b.r1, b.c0, b.c1));
    // The three channels as they are take positions 1 to 3, and the normalised ones 4 to 6. The
    // vector index must equal the feature's bit, so a push moved here shifts every later
    // expectation.
    for (bool normalised : {false, true})
        for (int channel = 1; channel <= 3; ++channel)
            v.push_back(AverageColour(colour, W, b.r0, b.r1, b.c0, b.c1, channel, normalised));
    v.push_back(ShannonEntropy(grey, W, b.r0, b.r1, b.c0, b.c1));
    v.push_back(PalEntropy(grey, W, b.r0, b.r1, b.c0, b.c1));
    // The edge calls take no image: they read the edge map the evaluator already holds, so the
    // caller must run ComputeEdgeMap on the same planes first.
    v.push_back(e.EdgePresent(b.r0, b.r1, b.c0, b.c1, W));
    v.push_back(e.EdgePixelCount(b.r0, b.r1, b.c0, b.c1, W));
    v.push_back(e.EdgeOrientation(b.r0, b.r1, b.c0, b.c1, W));
    // The four getters on the next line return what this call stored for these bounds, so it must
    // run again for each object before they are read. ComputeGlcm and its getters pair up the same
    // way.
    e.ComputeColourStats(colour, W, b.r0, b.r1, b.c0, b.c1);
    v.insert(v.end(), {e.AverageU(), e.AverageV(), e.UVariance(), e.VVariance()});
    e.ComputeGlcm(grey, W, b.r0, b.r1, b.c0, b.c1);
    v.insert(v.end(), {e.GlcmMaxProbability(), e.GlcmContrast(), e.GlcmUniformity(), e.GlcmHomogeneity()});
    for (const ZernikeOrder& order : kZernikeOrders)
        v.push_back(e.ZernikeMagnitude(grey, W, b.r0, b.r1, b.c0, b.c1, order.n, order.m));
    return v;
}

// The descriptions with the edge parameters the reference runs below use.
DescribedPlanes Describe(const PixelPlanes& planes, int size, FeatureMask mask, const DescribeControl& control = {})
{
    return DescribePlanes(planes, size, mask, EdgeParameters{1, 30}, control);
}

} // namespace

TEST(ImageDescriptionTest, RowsHoldEachSelectedProbeFunctionInBitOrder)
{
    // 23 x 18 cut by 5 gives 5 x 4 objects; the last column is 3 pixels wide and the last row 3
    // high.
    const PixelPlanes planes = RandomPlanes(23, 18, 2);  // partial objects on the right and bottom
    const SubimageGrid grid(23, 18, 5);
    for (FeatureMask mask : {kAllFeatures, FeatureMask{0x200001}, FeatureMask{0x8F0E02}}) {
        const FeatureSelection selection(mask);
        const DescribedPlanes d = Describe(planes, 5, mask);
        ASSERT_TRUE(d.complete);
        FeatureEvaluator reference;
        // Needed once before the loop, with the same 1 and 30 that Describe passes. Height comes
        // before width here, the reverse of SubimageGrid.
        reference.ComputeEdgeMap(planes.grey.data(), 1, 30, 18, 23);
        for (int k = 0; k < grid.Count(); ++k) {
            const std::vector<double> all = EachProbeFunction(reference, planes, grid.Bounds(k));
            // Rows are packed: they hold selected features only. Mask 0x200001 gives two columns,
            // and column 1 is compared with position 21 of the full list. The reference double is
            // narrowed to float first, so equality can be exact.
            for (int j = 0; j < selection.Count(); ++j)
                EXPECT_EQ(d.rows[k * selection.Count() + j], static_cast<float>(all[selection.Bits()[j]]))
                    << "object " << k << " bit " << selection.Bits()[j] << " mask " << mask;
        }
        for (int j = 0; j < selection.Count(); ++j) {
            float largest = kMaximaStart;
            for (int k = 0; k < grid.Count(); ++k)
                largest = std::max(largest, d.rows[k * selection.Count() + j]);
            EXPECT_EQ(d.maxima[j], largest) << j;
        }
    }
}

TEST(ImageDescriptionTest, PartialObjectsHaveNoTextureOrZernikeValues)
{
    // 10 x 7 cut by 4 gives 3 x 2 objects, with columns 4, 4 and 2 wide and rows 4 and 3 high.
    // Objects 0 and 1 are therefore the full ones.
    const PixelPlanes planes = RandomPlanes(10, 7, 8);
    const DescribedPlanes d = Describe(planes, 4, kTextureFeatures | kZernikeFeatures);
    // Object 0 is a full 4 x 4 square; objects 2 (4 x 2) and 5 (3 x 2) are partial.
    EXPECT_NE(d.rows[0 * 12 + 0], 0.0f);
    for (int k : {2, 3, 4, 5})
        for (int j = 0; j < 12; ++j)
            EXPECT_EQ(d.rows[k * 12 + j], 0.0f) << k << " " << j;
}

TEST(ImageDescriptionTest, SplittingOverThreadsChangesNothing)
{
    const PixelPlanes planes = RandomPlanes(61, 47, 6);
    const DescribedPlanes single = Describe(planes, 6, kAllFeatures);
    // 61 x 47 cut by 6 gives 88 objects, so 1000 asks for more threads than there are objects.
    for (int threads : {2, 3, 7, 1000}) {
        DescribeControl control;
        control.threads = threads;
        std::atomic<int> calls{0};
        int last = 0;
        bool increasing = true;
        control.onObject = [&](int described) {
            // The number passed in must run 1, 2, 3 up to 88 whichever thread described the
            // object. `last` and `increasing` are plain variables, so this relies on the calls not
            // overlapping.
            increasing = increasing && described == last + 1;
            last = described;
            ++calls;
        };
        const DescribedPlanes split = Describe(planes, 6, kAllFeatures, control);
        EXPECT_TRUE(split.complete);
        EXPECT_EQ(split.rows, single.rows) << threads;
        EXPECT_EQ(split.maxima, single.maxima) << threads;
        EXPECT_EQ(calls.load(), 11 * 8);
        EXPECT_TRUE(increasing);
    }
}

TEST(ImageDescriptionTest, CancelStopsAfterTheCurrentObject)
{
    const PixelPlanes planes = RandomPlanes(20, 20, 1);
    std::atomic<bool> cancel{false};
    DescribeControl control;
    control.cancel = &cancel;
    int seen = 0;
    control.onObject = [&](int described) {
        seen = described;
        // Set from inside the callback, so the third object is already described when the flag is
        // raised and the fourth must not begin.
        if (described == 3)
            cancel = true;
    };
    const DescribedPlanes d = Describe(planes, 5, 0x1, control);
    EXPECT_FALSE(d.complete);
    EXPECT_EQ(seen, 3);
    // With one feature selected, rows[k] belongs to object k. Index 2 is the third object, and -1
    // marks a row that was never filled.
    EXPECT_NE(d.rows[2], -1.0f);
    EXPECT_EQ(d.rows[3], -1.0f);  // not reached
}

TEST(ImageDescriptionTest, NoProbeFunctionSelected)
{
    // An empty selection counts as complete, which tells it apart from a cancelled run although
    // there are no rows.
    const DescribedPlanes d = Describe(RandomPlanes(9, 9, 1), 3, 0);
    EXPECT_TRUE(d.complete);
    EXPECT_TRUE(d.rows.empty());
}

TEST(ImageDescriptionTest, AGridCutForAnotherImageDescribesNothing)
{
    const PixelPlanes planes = RandomPlanes(8, 8, 1);
    // This grid has 4 x 2 objects, and its right half lies outside the 8 x 8 image. The call must
    // refuse before writing, so the -1 fill has to survive.
    const SubimageGrid larger(16, 8, 4);
    std::vector<float> rows(larger.Count(), -1.0f);
    float maximum = kMaximaStart;
    FeatureEvaluator evaluator;
    EXPECT_FALSE(DescribeImage(evaluator, planes, larger, FeatureSelection(0x1), EdgeParameters{}, rows.data(), &maximum));
    EXPECT_EQ(rows, std::vector<float>(larger.Count(), -1.0f));
}

TEST(NormaliseDescriptionsTest, DividesByTheColumnMaximumExceptZero)
{
    // Columns: an all-zero feature, a positive one, an all-negative one.
    std::vector<float> rows = {0, 2, -4, 0, 8, -2, 0, 4, -8};
    // One maximum for each column of the row-major 3 x 3 table. A zero maximum leaves its column
    // as it is. In the third column the largest value is -2, so -4 becomes 2 and -8 becomes 4:
    // results can exceed 1.
    const std::vector<float> maxima = {0, 8, -2};
    ASSERT_TRUE(NormaliseDescriptions(rows.data(), 3, 3, maxima.data()));
    EXPECT_EQ(rows, (std::vector<float>{0, 0.25f, 2, 0, 1, 1, 0, 0.5f, 4}));
}

TEST(NormaliseDescriptionsTest, CancelLeavesTheRemainingRows)
{
    std::vector<float> rows = {2, 4, 6};
    const std::vector<float> maxima = {2};
    std::atomic<bool> cancel{true};
    // The flag is already set, yet the first row is still divided (2 / 2 = 1), because a cancel
    // takes effect only after the current row.
    EXPECT_FALSE(NormaliseDescriptions(rows.data(), 3, 1, maxima.data(), &cancel));
    EXPECT_EQ(rows, (std::vector<float>{1, 4, 6}));
}

TEST(ImageDescriptionTest, IdenticalUniformObjectsStayIdenticalAfterNormalising)
{
    // Two uniform halves: every object of a half must get the same row.
    PixelPlanes planes = UniformPlanes(40, 20, 200, 30, 77, 90);
    // The halves meet at column 20, a multiple of the object size 5, so no object straddles both
    // colours.
    for (int r = 0; r < 20; ++r)
        for (int c = 20; c < 40; ++c)
            planes.colour[3 * (r * 40 + c)] = 10;
    DescribedPlanes d = Describe(planes, 5, kColourStatFeatures);
    ASSERT_TRUE(NormaliseDescriptions(d.rows.data(), 32, 4, d.maxima.data()));
    for (int k = 0; k < 32; ++k) {
        // There are 8 objects to a grid row, the first 4 in the left half. Object 13 has 13 % 8 =
        // 5, so it is compared with object 4.
        const int sameHalf = (k % 8) < 4 ? 0 : 4;
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(d.rows[k * 4 + j], d.rows[sameHalf * 4 + j]) << k << " " << j;
        // Columns 2 and 3 are the U and V variances, zero in a uniform object. Their maximum is
        // zero too, and dividing by it would give NaN instead of 0.
        EXPECT_EQ(d.rows[k * 4 + 2], 0.0f);
        EXPECT_EQ(d.rows[k * 4 + 3], 0.0f);
    }
}
