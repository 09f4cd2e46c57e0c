/*
 * Computes magnitudes of Zernike moments of a square by mapping its pixels into the unit disc and
 * summing grey values times a radial polynomial and the cosine or sine of the angle.
 * ZernikeMagnitudeDirect evaluates these factors at every pixel for one moment, while a
 * ZernikeTable works them out once per side length and Magnitudes then needs just multiplications
 * and additions. Both ways end in FinishMagnitude, which removes rounding residue and normalises
 * for order and side. The position of a moment in kZernikeOrders is its index everywhere: in the
 * mask, the factors and the results.
 */
#include "core/probes/zernike_probes.h"

#include <cmath>

#include "core/probes/feature_catalogue.h"

namespace rarure {

namespace {

// Each moment has two factors per pixel, the cosine part followed by the sine part.
constexpr int kFactorsPerPixel = 2 * kZernikeMomentCount;

// The disc coordinate of row or column index i of a square of `side` pixels:
// from -1/sqrt(2) to +1/sqrt(2), so the corners lie on rho = 1.
double DiscCoordinate(int i, int side)
{
    // Needs a side of at least 2. For side 3 the spacing is about 0.707, giving the coordinates
    // -0.707, 0 and 0.707.
    const double spacing = std::sqrt(2.0) / (side - 1);
    const double origin = -1 / std::sqrt(2.0);
    return i * spacing + origin;
}

// A magnitude this small next to the square's grey sum is rounding residue
// of a moment that is exactly 0 (a uniform or symmetric square): its size
// depends only on the order of the additions, and normalising would stretch
// it into a value like any other.
constexpr double kZeroMomentRatio = 1e-10;

double FinishMagnitude(double re, double im, int n, int side, double greySum)
{
    const double magnitude = std::sqrt(re * re + im * im);
    // The limit grows with the grey sum because the rounding residue does too: a 16 x 16 square of
    // grey 200 sums to 51200, so anything up to 5.12e-6 counts as 0. An all-black square has limit
    // 0 and still ends here through the equality.
    if (magnitude <= kZeroMomentRatio * greySum)
        return 0;
    return magnitude * (4 * n + 4) / (static_cast<double>(side - 1) * (side - 1) * kProbePi);
}

} // namespace

int ZernikeMomentIndex(int n, int m)
{
    for (int k = 0; k < kZernikeMomentCount; ++k) {
        if (kZernikeOrders[k].n == n && kZernikeOrders[k].m == m)
            return k;
    }
    return -1;
}

double RadialPolynomial(int n, int m, double rho)
{
    const double rho2 = rho * rho;
    // The two digits of the key are n and m, so (3, 1) is case 31. An order added to
    // kZernikeOrders needs a case here as well, or its moment would be 0 for every square.
    switch (n * 10 + m) {
    case 11: return rho;
    case 20: return 2 * rho2 - 1;
    case 22: return rho2;
    case 31: return 3 * rho2 * rho - 2 * rho;
    case 33: return rho2 * rho;
    case 40: return 6 * rho2 * rho2 - 6 * rho2 + 1;
    case 42: return 4 * rho2 * rho2 - 3 * rho2;
    case 44: return rho2 * rho2;
    default: return 0;
    }
}

double ZernikeMagnitudeDirect(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1, int n, int m)
{
    const int side = r1 - r0;
    if (side != c1 - c0 || side < 2 || ZernikeMomentIndex(n, m) < 0)
        return 0;
    double re = 0;
    double im = 0;
    double greySum = 0;
    for (int i = 0; i < side; ++i) {
        // The row gives x and the column gives y, so atan2(x, y) below measures the angle from the
        // direction of increasing columns. The table has to use the same convention.
        const double x = DiscCoordinate(i, side);
        const std::uint8_t* row = grey + static_cast<size_t>(r0 + i) * W + c0;
        for (int j = 0; j < side; ++j) {
            greySum += row[j];
            const double y = DiscCoordinate(j, side);
            const double rho = std::sqrt(y * y + x * x);
            // The angle is taken afresh at every pixel, also where y is exactly 0.
            const double theta = std::atan2(x, y);
            const double v = RadialPolynomial(n, m, rho) * row[j];
            re += v * std::cos(m * theta);
            // Subtracted here but added with the table's factors; the sign vanishes when
            // FinishMagnitude squares the sum.
            im -= v * std::sin(m * theta);
        }
    }
    return FinishMagnitude(re, im, n, side, greySum);
}

ZernikeTable::ZernikeTable(int side)
    : side_(side), factors_(static_cast<size_t>(side) * side * kFactorsPerPixel)
{
    // Factors are stored pixel by pixel in raster order, all moments of one pixel together. With
    // eight moments that is 16 doubles per pixel, or 512 KiB for side 64, so memory grows with the
    // square of the side.
    double* f = factors_.data();
    for (int i = 0; i < side; ++i) {
        const double x = DiscCoordinate(i, side);
        for (int j = 0; j < side; ++j, f += kFactorsPerPixel) {
            const double y = DiscCoordinate(j, side);
            const double rho = std::sqrt(y * y + x * x);
            const double theta = std::atan2(x, y);
            for (int k = 0; k < kZernikeMomentCount; ++k) {
                const ZernikeOrder order = kZernikeOrders[k];
                const double radial = RadialPolynomial(order.n, order.m, rho);
                f[2 * k] = radial * std::cos(order.m * theta);
                f[2 * k + 1] = radial * std::sin(order.m * theta);
            }
        }
    }
}

void ZernikeTable::Magnitudes(const std::uint8_t* grey, int W, int r0, int c0, unsigned moments,
                              double magnitudes[kZernikeMomentCount]) const
{
    // Bits beyond the last moment would otherwise count towards the choice of pass below.
    moments &= (1u << kZernikeMomentCount) - 1;
    if (moments == 0)
        return;
    // The factors of a single pixel come from a division by zero, so they are not used.
    if (side_ < 2) {
        for (int k = 0; k < kZernikeMomentCount; ++k) {
            if (moments & (1u << k))
                magnitudes[k] = 0;
        }
        return;
    }

    double sums[kFactorsPerPixel] = {};
    const double* f = factors_.data();
    // Summed separately because both passes below need it for the zero test.
    double greySum = 0;
    for (int i = 0; i < side_; ++i) {
        const std::uint8_t* row = grey + static_cast<size_t>(r0 + i) * W + c0;
        for (int j = 0; j < side_; ++j)
            greySum += row[j];
    }
    // The full pass costs sixteen products per pixel whatever is selected, a single moment just
    // two, so one or two moments are summed on their own.
    if (__builtin_popcount(moments) > 2) {
        // Most objects want all eight: one pass with sixteen independent sums.
        for (int i = 0; i < side_; ++i) {
            const std::uint8_t* row = grey + static_cast<size_t>(r0 + i) * W + c0;
            for (int j = 0; j < side_; ++j, f += kFactorsPerPixel) {
                const double g = row[j];
                for (int t = 0; t < kFactorsPerPixel; ++t)
                    sums[t] += g * f[t];
            }
        }
    } else {
        for (int k = 0; k < kZernikeMomentCount; ++k) {
            if (!(moments & (1u << k)))
                continue;
            // Starts at moment k's pair in the first pixel and then steps over a whole pixel's
            // factors, so it meets the same pair each time.
            const double* fk = f + 2 * k;
            double re = 0, im = 0;
            for (int i = 0; i < side_; ++i) {
                const std::uint8_t* row = grey + static_cast<size_t>(r0 + i) * W + c0;
                for (int j = 0; j < side_; ++j, fk += kFactorsPerPixel) {
                    const double g = row[j];
                    re += g * fk[0];
                    im += g * fk[1];
                }
            }
            sums[2 * k] = re;
            sums[2 * k + 1] = im;
        }
    }
    // Entries of moments that were not asked for keep the caller's values, even though the full
    // pass has summed them.
    for (int k = 0; k < kZernikeMomentCount; ++k) {
        if (moments & (1u << k))
            magnitudes[k] = FinishMagnitude(sums[2 * k], sums[2 * k + 1], kZernikeOrders[k].n, side_, greySum);
    }
}

}  // namespace rarure
