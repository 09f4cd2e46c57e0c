// GLCM texture probe functions.
#include <cstdlib>

#include <gtest/gtest.h>

#include "core/probes/feature_evaluator.h"
#include "core/probes/texture_probes.h"
#include "test_planes.h"

using namespace rarure;

namespace {

// Checks the GLCM statistics in two ways: against values worked out by hand on tiny squares, and
// against a plain sum over the whole matrix on random planes. The hand-worked squares go through
// FeatureEvaluator, whose getters give the results of the latest ComputeGlcm, so each check must
// follow its own call. The random ones go through GlcmKernel directly, with ReferenceGlcm as the
// slow yardstick.
void ExpectStats(const FeatureEvaluator& e, double maxProbability, double contrast, double uniformity,
                 double homogeneity)
{
    EXPECT_DOUBLE_EQ(e.GlcmMaxProbability(), maxProbability);
    EXPECT_DOUBLE_EQ(e.GlcmContrast(), contrast);
    EXPECT_DOUBLE_EQ(e.GlcmUniformity(), uniformity);
    EXPECT_DOUBLE_EQ(e.GlcmHomogeneity(), homogeneity);
}

// The statistics over the whole matrix, as defined.
GlcmStats ReferenceGlcm(const std::uint8_t* grey, int W, int r0, int c0, int n, int dr, int dc, int Q)
{
    // The number of levels follows from the largest grey and need not equal Q: for Q = 3 the
    // divisor is 85, and 255 / 85 + 1 gives 4.
    const int divisor = 256 / Q, side = 255 / divisor + 1;
    std::vector<double> P(side * side, 0.0);
    // Counts only pairs with both pixels inside the square. It divides every entry below, so the
    // square must hold at least one pair.
    double K = 0;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (i + dr >= 0 && i + dr < n && j + dc >= 0 && j + dc < n) {
                P[(grey[(r0 + i) * W + c0 + j] / divisor) * side + grey[(r0 + i + dr) * W + c0 + j + dc] / divisor] += 1;
                K += 1;
            }
    GlcmStats s;
    for (int a = 0; a < side; ++a)
        for (int b = 0; b < side; ++b) {
            const double p = P[a * side + b] / K;
            if (p > s.maxProbability)
                s.maxProbability = p;
            s.contrast += (a - b) * (a - b) * p;
            s.uniformity += p * p;
            s.homogeneity += p / (1 + std::abs(a - b));
        }
    return s;
}

} // namespace

TEST(TextureProbesTest, WorkedSquares)
{
    FeatureEvaluator e;
    const std::vector<std::uint8_t> uniform(16, 130);
    e.ComputeGlcm(uniform.data(), 4, 0, 4, 0, 4);
    ExpectStats(e, 1, 0, 1, 1);

    // The rows differ, not the columns: the 6 vertical pairs split into 3 of (1, 0) and 3 of (0,
    // 1), so two entries hold 0.5 each.
    const std::vector<std::uint8_t> stripes = {0, 0, 0, 8, 8, 8, 0, 0, 0};  // levels 0, 1, 0
    e.ComputeGlcm(stripes.data(), 3, 0, 3, 0, 3);
    ExpectStats(e, 0.5, 1, 0.5, 0.5);

    // Both pairs fall in the same entry, one level off the diagonal: probability 1, homogeneity 1
    // / (1 + 1).
    const std::vector<std::uint8_t> twoRows = {0, 0, 8, 8};
    e.ComputeGlcm(twoRows.data(), 2, 0, 2, 0, 2);
    ExpectStats(e, 1, 1, 1, 0.5);

    // Greys 0 to 7 share level 0 at 8 greys a level, so the differing pixels add no contrast.
    const std::vector<std::uint8_t> oneLevel = {0, 7, 7, 0, 0, 7, 7, 0, 0};
    e.ComputeGlcm(oneLevel.data(), 3, 0, 3, 0, 3);
    EXPECT_EQ(e.GlcmContrast(), 0.0);
}

TEST(TextureProbesTest, PartialObjectsAndSinglePixelsGiveZero)
{
    FeatureEvaluator e;
    const std::vector<std::uint8_t> grey = {0, 8, 16, 24, 32, 40};
    // This part does hold pairs, but it is not square, so it gets no statistics.
    e.ComputeGlcm(grey.data(), 3, 0, 2, 0, 3);  // 2 rows, 3 columns
    EXPECT_FALSE(e.TextureStatsValid());
    ExpectStats(e, 0, 0, 0, 0);
    e.ComputeGlcm(grey.data(), 3, 1, 2, 2, 3);  // 1 x 1: no pairs
    ExpectStats(e, 0, 0, 0, 0);
}

TEST(TextureProbesTest, VisitingTouchedEntriesEqualsTheWholeMatrix)
{
    const PixelPlanes planes = RandomPlanes(50, 50, 7);
    struct Case {
        int side, dr, dc, levels;
    };
    const Case cases[] = {{2, -1, 0, 32}, {5, -1, 0, 32}, {20, -1, 0, 32}, {40, -1, 0, 32},
                          {9, 0, 1, 32},  {9, 2, -1, 8},  {9, -1, 0, 256}, {9, -1, 0, 3}};
    GlcmKernel kernel;
    // The second pass reuses the kernel after matrices of other sizes, so entries left over from
    // an earlier case would show.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            GlcmStats stats;
            ASSERT_TRUE(kernel.Compute(planes.grey.data(), 50, 3, 3 + c.side, 4, 4 + c.side, c.dr, c.dc, c.levels, stats));
            const GlcmStats expected = ReferenceGlcm(planes.grey.data(), 50, 3, 4, c.side, c.dr, c.dc, c.levels);
            // Exact equality, not a tolerance: even a rounding difference from the reference sums
            // fails.
            EXPECT_EQ(stats.maxProbability, expected.maxProbability) << c.side << " " << c.levels;
            EXPECT_EQ(stats.contrast, expected.contrast) << c.side << " " << c.levels;
            EXPECT_EQ(stats.uniformity, expected.uniformity) << c.side << " " << c.levels;
            EXPECT_EQ(stats.homogeneity, expected.homogeneity) << c.side << " " << c.levels;
        }
    }
}
