// The wavelet edge map and the edge probe functions.
#include <cmath>

#include <gtest/gtest.h>

#include "core/probes/edge_map.h"
#include "core/probes/feature_evaluator.h"
#include "test_planes.h"

using namespace rarure;

namespace {

// The edge map as the transform is defined, every index wrapped on access.
struct ReferenceEdges {
    // 0 marks an edge pixel and 255 any other, as in the maps under test.
    std::vector<std::uint8_t> edge;
    std::vector<double> angle;   // after the edge test's correction into [0, 2 pi)
    std::vector<bool> tested;    // pixels that reached the neighbour comparison
};

// Smooths the image L times with the hole spacing doubling each time, takes the column and row
// differences at level L, then keeps the pixels whose modulus passes T and the comparison with two
// neighbours along a line chosen by the angle. The height comes before the width in the arguments.
ReferenceEdges ReferenceEdgeMap(const std::vector<std::uint8_t>& grey, int L, double T, int H, int W)
{
    // The remainder of a negative index is negative in C++, hence the added H or W and the second
    // remainder: with W 12, column -16 gives -4, then 8.
    auto at = [&](const std::vector<double>& v, long long r, long long c) -> double {
        return v[((r % H + H) % H) * W + ((c % W + W) % W)];
    };
    auto ref = [&](std::vector<double>& v, long long r, long long c) -> double& {
        return v[((r % H + H) % H) * W + ((c % W + W) % W)];
    };
    std::vector<double> A(grey.begin(), grey.end()), S(A.size()), A2(A.size()), Wx(A.size()), Wy(A.size());
    for (int l = 0; l <= L; ++l) {
        // The taps lie d = 2^l pixels apart, and each result is stored t = d / 2 back to make up
        // for the filter's offset. At scale 4 the last smoothing has d = 8 and the differences d =
        // 16.
        const long long d = 1LL << l, t = l == 0 ? 0 : d / 2;
        for (int r = 0; r < H; ++r) {
            for (int c = 0; c < W; ++c) {
                if (l < L) {
                    // The weights sum to 1, so flat areas keep their value. The shifted, wrapped
                    // target still hits every column once, as c runs over a full row.
                    ref(S, r, c - t) = 0.125 * at(A, r, c + d) + 0.375 * at(A, r, c) + 0.375 * at(A, r, c - d) +
                                       0.125 * at(A, r, c - 2 * d);
                } else {
                    // Level L only takes differences of the smoothed A. The factor 2 turns a step
                    // from 0 to 200 into 400.
                    ref(Wx, r, c - t) = 2 * at(A, r, c) - 2 * at(A, r, c - d);
                    ref(Wy, r - t, c) = 2 * at(A, r, c) - 2 * at(A, r - d, c);
                }
            }
        }
        if (l < L) {
            // The column pass needs all of S finished, because it reads rows both below and above
            // r, wrapped round.
            for (int r = 0; r < H; ++r)
                for (int c = 0; c < W; ++c)
                    ref(A2, r - t, c) = 0.125 * at(S, r + d, c) + 0.375 * at(S, r, c) + 0.375 * at(S, r - d, c) +
                                        0.125 * at(S, r - 2 * d, c);
            A = A2;
        }
    }
    std::vector<double> M(A.size());
    ReferenceEdges out{std::vector<std::uint8_t>(A.size(), 255), std::vector<double>(A.size()),
                       std::vector<bool>(A.size(), false)};
    for (size_t p = 0; p < A.size(); ++p) {
        M[p] = std::sqrt(Wx[p] * Wx[p] + Wy[p] * Wy[p]);
        out.angle[p] = std::atan2(Wy[p], Wx[p]);
    }
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            const int p = r * W + c;
            // A modulus equal to T passes. Border pixels are left out because their neighbours
            // would fall outside the image or in the adjoining row; they keep 255 and the raw
            // atan2 angle.
            if (M[p] < T || r == 0 || r == H - 1 || c == 0 || c == W - 1)
                continue;
            out.tested[p] = true;
            double a = out.angle[p];
            // The constant is slightly below 2 pi, so -pi/2 becomes 4.7123877 and not 4.7123890.
            // Corrected angles stay within the last range below.
            if (a < 0)
                a += 6.283184;
            out.angle[p] = a;
            int n1, n2;
            // Sectors of pi/4 centred on the multiples of pi/4, opposite ones sharing a pair of
            // neighbours. For example, 4.7123877 lies between 4.319689 and 5.105087, so the pixels
            // below and above are compared.
            if ((0 <= a && a <= 0.392699) || (2.748893 < a && a <= 3.534291) || (5.890485 < a && a <= 6.283184))
                n1 = p + 1, n2 = p - 1;
            else if ((0.392699 < a && a <= 1.178097) || (3.534291 < a && a <= 4.319689))
                n1 = p - W + 1, n2 = p + W - 1;
            else if ((1.178097 < a && a <= 1.963495) || (4.319689 < a && a <= 5.105087))
                n1 = p + W, n2 = p - W;
            else
                n1 = p + W + 1, n2 = p - W - 1;
            // A pixel is dropped only when both neighbours are strictly larger; a tie with either
            // keeps it.
            out.edge[p] = (M[n1] <= M[p] || M[n2] <= M[p]) ? 0 : 255;
        }
    }
    return out;
}

// A W x H grey plane whose pixel (r, c) is value(r, c).
template <typename Value>
std::vector<std::uint8_t> Plane(int W, int H, Value value)
{
    std::vector<std::uint8_t> grey(static_cast<size_t>(W) * H);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c)
            grey[r * W + c] = static_cast<std::uint8_t>(value(r, c));
    return grey;
}

} // namespace

TEST(EdgeMapTest, EqualsTheTransformAsDefinedAtEveryScale)
{
    // The 12 x 9 image at scale 4 smooths with holes wider than the image.
    const PixelPlanes planes = RandomPlanes(12, 9, 3);
    for (int scale = 0; scale <= 4; ++scale) {
        for (double threshold : {0.0, 40.0, 100.0}) {
            const EdgeMaps maps = ComputeEdgeMaps(planes.grey.data(), scale, threshold, 9, 12);
            const ReferenceEdges reference = ReferenceEdgeMap(planes.grey, scale, threshold, 9, 12);
            EXPECT_EQ(maps.edge, reference.edge) << "scale " << scale << " threshold " << threshold;
            for (size_t p = 0; p < maps.edge.size(); ++p) {
                // Elsewhere the reference angle is uncorrected and may be negative, so only tested
                // pixels compare. The equality is exact, which makes the order of the
                // floating-point operations matter.
                if (reference.tested[p]) {
                    EXPECT_EQ(maps.orientation[p], reference.angle[p]) << "pixel " << p;
                }
            }
        }
    }
}

TEST(EdgeMapTest, FlatImage)
{
    const std::vector<std::uint8_t> grey(6 * 5, 90);
    // Every difference is 0 on a flat image, below the threshold of 100.
    const EdgeMaps none = ComputeEdgeMaps(grey.data(), 1, 100, 5, 6);
    EXPECT_EQ(none.edge, std::vector<std::uint8_t>(30, 255));
    // With threshold 0 every interior pixel is an edge (equal moduli pass), the border never.
    const EdgeMaps all = ComputeEdgeMaps(grey.data(), 1, 0, 5, 6);
    for (int r = 0; r < 5; ++r) {
        for (int c = 0; c < 6; ++c) {
            const bool border = r == 0 || r == 4 || c == 0 || c == 5;
            EXPECT_EQ(all.edge[r * 6 + c], border ? 255 : 0) << r << "," << c;
        }
    }
}

TEST(EdgeMapTest, VerticalStepAtScaleZero)
{
    const int W = 20, H = 8;
    // Without smoothing, only column 10 differs from its left neighbour inside the image: 2 * 200
    // - 2 * 0 = 400, well over 100.
    const std::vector<std::uint8_t> grey = Plane(W, H, [](int, int c) { return c < 10 ? 0 : 200; });
    const EdgeMaps maps = ComputeEdgeMaps(grey.data(), 0, 100, H, W);
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            // Column 0 has a modulus of 400 by the wrap-around, but is a border column.
            const bool edge = c == 10 && r >= 1 && r <= H - 2;
            EXPECT_EQ(maps.edge[r * W + c], edge ? 0 : 255) << r << "," << c;
        }
    }
}

TEST(EdgeMapTest, DownwardGradientGivesOrientation269)
{
    // Grey 200 above row 10 and 0 from it: the angle at row 10 is exactly -pi/2,
    // corrected to about 4.7123877.
    const int W = 8, H = 20;
    const std::vector<std::uint8_t> grey = Plane(W, H, [](int r, int) { return r < 10 ? 200 : 0; });
    FeatureEvaluator evaluator;
    evaluator.ComputeEdgeMap(grey.data(), 0, 100, H, W);
    const EdgeMaps& maps = *evaluator.CurrentEdgeMaps();
    EXPECT_NEAR(maps.orientation[10 * W + 3], 4.7123877, 1e-7);
    // Rows 8 to 12 take in the edge row 10, where columns 1 to 6 count and the border columns 0
    // and 7 do not, hence 6 pixels.
    EXPECT_EQ(evaluator.EdgePresent(8, 12, 0, 8, W), 1.0);
    EXPECT_EQ(evaluator.EdgePixelCount(8, 12, 0, 8, W), 6.0);
    // 4.7123877 radians is about 269.9999 degrees, so the whole degrees are 269 and not 270.
    EXPECT_EQ(evaluator.EdgeOrientation(8, 12, 0, 8, W), 269.0);
    // A subimage without edge pixels.
    EXPECT_EQ(evaluator.EdgePresent(12, 16, 0, 8, W), 0.0);
    EXPECT_EQ(evaluator.EdgePixelCount(12, 16, 0, 8, W), 0.0);
    EXPECT_EQ(evaluator.EdgeOrientation(12, 16, 0, 8, W), 0.0);
}

TEST(EdgeMapTest, NoEdgeMapGivesZero)
{
    // ComputeEdgeMap has not been called, and the probes must then give the same 0 as a subimage
    // without edges.
    const FeatureEvaluator evaluator;
    EXPECT_FALSE(evaluator.EdgeMapValid());
    EXPECT_EQ(evaluator.EdgePresent(0, 4, 0, 4, 4), 0.0);
    EXPECT_EQ(evaluator.EdgePixelCount(0, 4, 0, 4, 4), 0.0);
    EXPECT_EQ(evaluator.EdgeOrientation(0, 4, 0, 4, 4), 0.0);
}

TEST(EdgeMapTest, TinyImagesAndOutOfRangeScales)
{
    const std::vector<std::uint8_t> grey = {0, 255, 255, 0};
    // A negative scale and one whose spacing, 2^45, does not fit in 32 bits must both still give a
    // full map. Threshold 0 leaves the border rule alone to account for each 255.
    for (int scale : {-2, 0, 3, 45}) {
        const EdgeMaps column = ComputeEdgeMaps(grey.data(), scale, 0, 4, 1);
        EXPECT_EQ(column.edge, std::vector<std::uint8_t>(4, 255)) << scale;  // all border
        const EdgeMaps square = ComputeEdgeMaps(grey.data(), scale, 0, 2, 2);
        EXPECT_EQ(square.edge, std::vector<std::uint8_t>(4, 255)) << scale;
    }
}
