#include "core/probes/colour_probes.h"

#include <algorithm>
#include <cmath>

namespace rarure {

namespace {

std::uint64_t PixelCount(int r0, int r1, int c0, int c1)
{
    if (r1 <= r0 || c1 <= c0)
        return 0;
    return static_cast<std::uint64_t>(r1 - r0) * static_cast<std::uint64_t>(c1 - c0);
}

double ShannonTerm(std::uint32_t count, std::uint32_t pixels)
{
    const double p = static_cast<double>(count) / static_cast<double>(pixels);
    return p * std::log(1.0 / p) / std::log(2.0);
}

double PalTerm(std::uint32_t count, std::uint32_t pixels)
{
    const double p = static_cast<double>(count) / static_cast<double>(pixels);
    return p * std::exp(1.0 - p);
}

// The histogram of a rectangle; returns the pixel count.
std::uint32_t GreyHistogram(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1,
                            std::array<std::uint32_t, 256>& counts)
{
    counts.fill(0);
    for (int r = r0; r < r1; ++r) {
        const std::uint8_t* row = grey + static_cast<size_t>(r) * W;
        for (int c = c0; c < c1; ++c)
            ++counts[row[c]];
    }
    return static_cast<std::uint32_t>(PixelCount(r0, r1, c0, c1));
}

// Sums term(count) over the grey values present, in ascending grey order.
template <typename Term>
double SumOverHistogram(const std::array<std::uint32_t, 256>& counts, std::uint32_t pixels, Term term)
{
    double sum = 0;
    for (std::uint32_t count : counts) {
        if (count != 0)
            sum += term(count, pixels);
    }
    return sum;
}

// The sum of term(count) over the grey histogram of a rectangle; -1 when it is empty.
template <typename Term>
double HistogramEntropy(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1, Term term)
{
    std::array<std::uint32_t, 256> counts;
    const std::uint32_t pixels = GreyHistogram(grey, W, r0, r1, c0, c1, counts);
    if (pixels == 0)
        return -1;
    return SumOverHistogram(counts, pixels, term);
}

// Pixel counts up to this size keep their entropy terms; larger rectangles are rare
// (one object per image) and compute the terms directly.
constexpr std::uint32_t kMaxTabulatedPixels = 1u << 16;

} // namespace

double AverageGrey(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1)
{
    const std::uint64_t pixels = PixelCount(r0, r1, c0, c1);
    if (pixels == 0)
        return 0;
    std::uint64_t sum = 0;
    for (int r = r0; r < r1; ++r) {
        const std::uint8_t* row = grey + static_cast<size_t>(r) * W;
        std::uint32_t rowSum = 0;
        for (int c = c0; c < c1; ++c)
            rowSum += row[c];
        sum += rowSum;
    }
    return std::floor(static_cast<double>(sum) / static_cast<double>(pixels));
}

ColourSums SumColours(const std::uint8_t* colour, int W, int r0, int r1, int c0, int c1)
{
    ColourSums sums;
    sums.pixels = PixelCount(r0, r1, c0, c1);
    if (sums.pixels == 0)
        return sums;
    for (int r = r0; r < r1; ++r) {
        const std::uint8_t* p = colour + 3 * (static_cast<size_t>(r) * W + c0);
        std::uint32_t red = 0, green = 0, blue = 0;
        for (int c = c0; c < c1; ++c, p += 3) {
            red += p[0];
            green += p[1];
            blue += p[2];
        }
        sums.red += red;
        sums.green += green;
        sums.blue += blue;
    }
    return sums;
}

double AverageColourFromSums(const ColourSums& sums, int channel, bool normalised)
{
    const std::uint64_t selected = channel == 1 ? sums.red : channel == 2 ? sums.green : sums.blue;
    if (!normalised) {
        if (sums.pixels == 0)
            return 0;
        return std::floor(static_cast<double>(selected) / static_cast<double>(sums.pixels));
    }
    const std::uint64_t total = sums.red + sums.green + sums.blue;
    if (total == 0)
        return 0;  // all black: no share to speak of
    return static_cast<double>(selected) / static_cast<double>(total);
}

double AverageColour(const std::uint8_t* colour, int W, int r0, int r1, int c0, int c1, int channel,
                     bool normalised)
{
    return AverageColourFromSums(SumColours(colour, W, r0, r1, c0, c1), channel, normalised);
}

double ShannonEntropy(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1)
{
    return HistogramEntropy(grey, W, r0, r1, c0, c1, ShannonTerm);
}

double PalEntropy(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1)
{
    return HistogramEntropy(grey, W, r0, r1, c0, c1, PalTerm);
}

const EntropyKernel::Terms* EntropyKernel::TermsFor(std::uint32_t pixels)
{
    if (pixels > kMaxTabulatedPixels)
        return nullptr;
    auto& slot = terms_[pixels];
    if (!slot) {
        auto terms = std::make_shared<Terms>();
        terms->shannon.resize(pixels + 1);
        terms->pal.resize(pixels + 1);
        for (std::uint32_t count = 1; count <= pixels; ++count) {
            terms->shannon[count] = ShannonTerm(count, pixels);
            terms->pal[count] = PalTerm(count, pixels);
        }
        slot = std::move(terms);
    }
    return slot.get();
}

void EntropyKernel::Compute(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1,
                            double& shannon, double& pal)
{
    const std::uint32_t pixels = static_cast<std::uint32_t>(PixelCount(r0, r1, c0, c1));
    if (pixels == 0) {
        shannon = -1;
        pal = -1;
        return;
    }
    for (int r = r0; r < r1; ++r) {
        const std::uint8_t* row = grey + static_cast<size_t>(r) * W;
        for (int c = c0; c < c1; ++c) {
            const std::uint8_t value = row[c];
            ++counts_[value];
            used_[value >> 6] |= std::uint64_t{1} << (value & 63);
        }
    }
    // Visiting the values present in ascending order adds the same terms in the
    // same order as a pass over all 256 values, so the sums are identical.
    const Terms* terms = TermsFor(pixels);
    double sumShannon = 0;
    double sumPal = 0;
    for (int word = 0; word < 4; ++word) {
        std::uint64_t bits = used_[word];
        while (bits != 0) {
            const int value = word * 64 + __builtin_ctzll(bits);
            bits &= bits - 1;
            const std::uint32_t count = counts_[value];
            counts_[value] = 0;
            if (terms) {
                sumShannon += terms->shannon[count];
                sumPal += terms->pal[count];
            } else {
                sumShannon += ShannonTerm(count, pixels);
                sumPal += PalTerm(count, pixels);
            }
        }
        used_[word] = 0;
    }
    shannon = sumShannon;
    pal = sumPal;
}

namespace {

// Reference white.
constexpr double kXn = 0.964221, kYn = 1.0, kZn = 0.825211;
constexpr double kDn = kXn + 15 * kYn + 3 * kZn;
constexpr double kUn = 4 * kXn / kDn;
constexpr double kVn = 9 * kYn / kDn;

// u* and v* of one pixel, written without branches (the choices are products
// with 0 or 1, which are exact) so that a row of pixels is computed in vector
// registers. A black pixel (X + Y + Z = 0) gives 0, 0.
inline void UV(double red, double green, double blue, double& u, double& v)
{
    const double X = 0.607 * red + 0.174 * green + 0.2 * blue;
    const double Y = 0.299 * red + 0.587 * green + 0.114 * blue;
    const double Z = 0.006 * green + 1.116 * blue;
    const double lit = X + Y + Z != 0;  // 0 for a black pixel, else 1
    const double D = X + 15 * Y + 3 * Z + (1 - lit);  // 1 for a black pixel, which has X = Y = 0
    const double uPrime = 4 * X / D;
    const double vPrime = 9 * Y / D;
    const double y = Y / kYn;
    // 0.00856, and 100 without a cube root: every pixel that is not black has y > 0.00856.
    const double bright = y > 0.00856;
    const double lightness = bright * 100.0 + (1 - bright) * (903.3 * y);
    u = lit * (13 * lightness * (uPrime - kUn));
    v = lit * (13 * lightness * (vPrime - kVn));
}

} // namespace

void PixelUV(int red, int green, int blue, double& u, double& v)
{
    UV(red, green, blue, u, v);
}

namespace {

// Values that all lie this close to their mean, relative to 1 + |mean|, are
// one value in exact arithmetic: grey pixels of different levels have the
// same u* and v*, and differ only by rounding.
constexpr double kSameValueTolerance = 1e-9;

// Mean and population variance, exact for constant data: deviations are taken
// from the first value, and the variance is the corrected two-pass sum; it is
// exactly 0 when every value lies within kSameValueTolerance x (1 + |mean|) of
// the mean, so that rounding residue never becomes a spread that
// normalisation would stretch. The sums run in four interleaved parts (a
// fixed order, so the same values always give the same result) to keep the
// adder busy.
void MeanAndVariance(const double* x, size_t n, double& mean, double& variance)
{
    constexpr size_t kParts = 4;
    const double first = x[0];
    double shifted[kParts] = {};
    size_t k = 0;
    for (; k + kParts <= n; k += kParts)
        for (size_t l = 0; l < kParts; ++l)
            shifted[l] += x[k + l] - first;
    for (; k < n; ++k)
        shifted[0] += x[k] - first;
    const double nd = static_cast<double>(n);
    mean = first + ((shifted[0] + shifted[1]) + (shifted[2] + shifted[3])) / nd;

    double squares[kParts] = {};
    double deviations[kParts] = {};
    double farthest[kParts] = {};
    for (k = 0; k + kParts <= n; k += kParts) {
        for (size_t l = 0; l < kParts; ++l) {
            const double d = x[k + l] - mean;
            squares[l] += d * d;
            deviations[l] += d;
            farthest[l] = std::max(farthest[l], std::fabs(d));
        }
    }
    for (; k < n; ++k) {
        const double d = x[k] - mean;
        squares[0] += d * d;
        deviations[0] += d;
        farthest[0] = std::max(farthest[0], std::fabs(d));
    }
    const double spread = std::max(std::max(farthest[0], farthest[1]), std::max(farthest[2], farthest[3]));
    if (spread <= kSameValueTolerance * (1.0 + std::fabs(mean))) {
        variance = 0.0;
        return;
    }
    const double sumSquares = (squares[0] + squares[1]) + (squares[2] + squares[3]);
    const double sumDeviations = (deviations[0] + deviations[1]) + (deviations[2] + deviations[3]);
    variance = std::max(0.0, (sumSquares - sumDeviations * sumDeviations / nd) / nd);
}

} // namespace

ColourStats ColourStatsKernel::Compute(const std::uint8_t* colour, int W, int r0, int r1, int c0, int c1)
{
    ColourStats stats;
    const size_t pixels = PixelCount(r0, r1, c0, c1);
    if (pixels == 0)
        return stats;
    if (u_.size() < pixels) {
        u_.resize(pixels);
        v_.resize(pixels);
    }
    const size_t columns = static_cast<size_t>(c1 - c0);
    if (red_.size() < columns) {
        red_.resize(columns);
        green_.resize(columns);
        blue_.resize(columns);
    }
    double* u = u_.data();
    double* v = v_.data();
    for (int r = r0; r < r1; ++r, u += columns, v += columns) {
        // Channels apart first, so the arithmetic runs on contiguous values.
        const std::uint8_t* p = colour + 3 * (static_cast<size_t>(r) * W + c0);
        for (size_t c = 0; c < columns; ++c, p += 3) {
            red_[c] = p[0];
            green_[c] = p[1];
            blue_[c] = p[2];
        }
        for (size_t c = 0; c < columns; ++c)
            UV(red_[c], green_[c], blue_[c], u[c], v[c]);
    }
    MeanAndVariance(u_.data(), pixels, stats.meanU, stats.varianceU);
    MeanAndVariance(v_.data(), pixels, stats.meanV, stats.varianceV);
    return stats;
}

}  // namespace rarure
