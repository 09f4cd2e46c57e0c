// Zernike moment probe functions.
#include <cmath>

#include <gtest/gtest.h>

#include "core/probes/feature_evaluator.h"
#include "core/probes/zernike_probes.h"
#include "test_planes.h"

using namespace rarure;

namespace {

// The expected values below need this rounding of pi: against a tolerance of 1e-9, a more exact pi
// would already move 2000 / kPi, about 636.6, by some 8e-8.
constexpr double kPi = 3.141592654;

// Covers the side by side square at the upper left corner of an image W pixels wide. Values come
// back in the order of kZernikeOrders, so index k means the same moment in every test.
std::vector<double> AllMagnitudes(FeatureEvaluator& e, const std::vector<std::uint8_t>& grey, int W, int side)
{
    std::vector<double> values;
    for (const ZernikeOrder& order : kZernikeOrders)
        values.push_back(e.ZernikeMagnitude(grey.data(), W, 0, side, 0, side, order.n, order.m));
    return values;
}

} // namespace

TEST(ZernikeProbesTest, RadialPolynomials)
{
    // At rho = 0.5 each expected value is the polynomial written out, for example 2 * 0.25 - 1 =
    // -0.5 for order (2, 0).
    EXPECT_DOUBLE_EQ(RadialPolynomial(1, 1, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(RadialPolynomial(2, 0, 0.5), -0.5);
    EXPECT_DOUBLE_EQ(RadialPolynomial(3, 1, 0.5), 3 * 0.125 - 1);
    EXPECT_DOUBLE_EQ(RadialPolynomial(4, 0, 0.5), 6 * 0.0625 - 1.5 + 1);
    EXPECT_DOUBLE_EQ(RadialPolynomial(4, 2, 0.5), 0.25 - 0.75);
    EXPECT_DOUBLE_EQ(RadialPolynomial(4, 4, 0.5), 0.0625);
    // Order (5, 1) is not supported and gives exactly 0, although the mathematical polynomial is
    // 0.3125 here.
    EXPECT_EQ(RadialPolynomial(5, 1, 0.5), 0.0);
    // Every radial polynomial is 1 at the rim, which the 2 x 2 squares below rely on.
    for (const ZernikeOrder& order : kZernikeOrders)
        EXPECT_DOUBLE_EQ(RadialPolynomial(order.n, order.m, 1.0), 1.0);
}

TEST(ZernikeProbesTest, WorkedSquares)
{
    FeatureEvaluator e;
    // 2 x 2, grey 100 in the lower right pixel: every pixel has rho = 1.
    const std::vector<double> corner = AllMagnitudes(e, {0, 0, 0, 100}, 2, 2);
    // With a radial factor of 1 and a phase of modulus 1, only grey times 4 * (n + 1) / pi
    // remains: 800 / pi for n = 1.
    for (int k = 0; k < kZernikeMomentCount; ++k)
        EXPECT_NEAR(corner[k], 400.0 * (kZernikeOrders[k].n + 1) / kPi, 1e-9) << k;

    // 2 x 2 of grey 255: the corner angles cancel for m > 0.
    const std::vector<double> white = AllMagnitudes(e, {255, 255, 255, 255}, 2, 2);
    EXPECT_NEAR(white[1], 1020 * 12 / kPi, 1e-9);
    EXPECT_NEAR(white[0], 0, 1e-9);
    EXPECT_NEAR(white[2], 0, 1e-9);

    // 3 x 3 with grey 100 in the centre only.
    const std::vector<double> centre = AllMagnitudes(e, {0, 0, 0, 0, 100, 0, 0, 0, 0}, 3, 3);
    // In the centre rho is 0, so only moments with m = 0 survive. The scale also divides by (side
    // - 1) squared, here 4: 100 * 12 / (4 * pi) is about 95.49.
    EXPECT_NEAR(centre[1], 100 * 12 / (4 * kPi), 1e-9);
    EXPECT_NEAR(centre[5], 159.1549, 1e-4);
    for (int k : {0, 2, 3, 4, 6, 7})
        EXPECT_NEAR(centre[k], 0, 1e-12) << k;
}

TEST(ZernikeProbesTest, PartialSquaresSinglePixelsAndOtherOrdersGiveZero)
{
    FeatureEvaluator e;
    const std::vector<std::uint8_t> grey(12, 200);
    for (const ZernikeOrder& order : kZernikeOrders) {
        // Three rows by two columns is not a square; the grey of 200 makes sure that the zero does
        // not come from a black image.
        EXPECT_EQ(e.ZernikeMagnitude(grey.data(), 4, 0, 3, 0, 2, order.n, order.m), 0.0);
        // A single pixel has side - 1 = 0, which leaves no radius to scale by.
        EXPECT_EQ(e.ZernikeMagnitude(grey.data(), 4, 1, 2, 1, 2, order.n, order.m), 0.0);
        EXPECT_EQ(ZernikeMagnitudeDirect(grey.data(), 4, 1, 2, 1, 2, order.n, order.m), 0.0);
    }
    EXPECT_EQ(e.ZernikeMagnitude(grey.data(), 4, 0, 3, 0, 3, 5, 1), 0.0);
}

TEST(ZernikeProbesTest, RotatingASquareBy90DegreesKeepsTheMagnitudes)
{
    // Odd sides put a column at y = 0 exactly (11, 21, 41) or nearly.
    for (int side : {5, 11, 20, 21, 41}) {
        const PixelPlanes planes = RandomPlanes(side, side, side);
        std::vector<std::uint8_t> rotated(planes.grey.size());
        // A clockwise quarter turn: with side 5, the pixel at row 0, column 1 moves to row 1,
        // column 4. It changes only the phase of a moment, not its magnitude.
        for (int i = 0; i < side; ++i)
            for (int j = 0; j < side; ++j)
                rotated[j * side + (side - 1 - i)] = planes.grey[i * side + j];
        FeatureEvaluator e;
        const std::vector<double> before = AllMagnitudes(e, planes.grey, side, side);
        const std::vector<double> after = AllMagnitudes(e, rotated, side, side);
        for (int k = 0; k < kZernikeMomentCount; ++k)
            EXPECT_NEAR(after[k], before[k], 1e-9 * (1 + before[k])) << "side " << side << " moment " << k;
    }
}

TEST(ZernikeProbesTest, KeptFactorsEqualThePixelByPixelForm)
{
    const PixelPlanes planes = RandomPlanes(64, 48, 9);
    // One evaluator serves all sides and origins, so factors kept for one square must not spoil
    // the result for another.
    FeatureEvaluator e;
    for (int side : {2, 3, 11, 20, 40}) {
        for (int origin : {0, 5}) {
            const int r0 = origin, c0 = origin + 3;
            for (const ZernikeOrder& order : kZernikeOrders) {
                const double direct =
                    ZernikeMagnitudeDirect(planes.grey.data(), 64, r0, r0 + side, c0, c0 + side, order.n, order.m);
                const double fast =
                    e.ZernikeMagnitude(planes.grey.data(), 64, r0, r0 + side, c0, c0 + side, order.n, order.m);
                EXPECT_NEAR(fast, direct, 1e-9 * std::abs(direct)) << side << " " << order.n << "," << order.m;
            }
        }
    }
}

TEST(ZernikeProbesTest, AllEightAtOnceEqualOneAtATime)
{
    const PixelPlanes planes = RandomPlanes(30, 30, 4);
    const ZernikeTable table(20);
    double all[kZernikeMomentCount], single[kZernikeMomentCount];
    table.Magnitudes(planes.grey.data(), 30, 2, 7, 0xFF, all);
    for (int k = 0; k < kZernikeMomentCount; ++k) {
        // Bit k of the mask asks for moment k, and only that element of single is read. The
        // comparison is exact, so a moment's sum must not depend on which others are requested.
        table.Magnitudes(planes.grey.data(), 30, 2, 7, 1u << k, single);
        EXPECT_EQ(single[k], all[k]) << k;
    }
}

TEST(ZernikeProbesTest, MomentsThatVanishOnAUniformSquareAreExactlyZero)
{
    // A uniform square is symmetric under quarter turns, so every moment
    // with m of 1, 2 or 3 is 0; what the sums leave is rounding residue,
    // which normalisation would stretch into a value like any other. Side
    // 300 is beyond the kept factors and is summed pixel by pixel.
    FeatureEvaluator e;
    for (int side : {2, 3, 8, 11, 300}) {
        for (std::uint8_t grey : {1, 173, 255}) {
            const std::vector<double> values = AllMagnitudes(e, std::vector<std::uint8_t>(side * side, grey), side, side);
            // Index 7 is not listed: a phase with m = 4 returns to itself after a quarter turn, so
            // the four parts of the square need not cancel.
            for (int k : {0, 2, 3, 4, 6})
                EXPECT_EQ(values[k], 0.0) << "side " << side << ", grey " << int(grey) << ", moment " << k;
            // Clearing residue must not clear real values too, even at grey 1.
            EXPECT_GT(values[1], 0.0) << "side " << side;
        }
    }
}
