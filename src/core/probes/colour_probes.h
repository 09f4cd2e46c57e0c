#pragma once

// Grey, colour, entropy and CIE u*v* probe functions. Each reads one rectangle
// of a plane: rows r0 to r1 - 1 and columns c0 to c1 - 1 of an image W pixels
// wide, pixel (r, c) at index c + r * W (times 3 in the colour plane).

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace rarure {

// "Average Grey": the floor of the mean grey value; 0 for an empty rectangle.
double AverageGrey(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1);

// The red, green and blue sums of a rectangle and its pixel count.
struct ColourSums {
    std::uint64_t red = 0;
    std::uint64_t green = 0;
    std::uint64_t blue = 0;
    std::uint64_t pixels = 0;
};
ColourSums SumColours(const std::uint8_t* colour, int W, int r0, int r1, int c0, int c1);

// "Average R/G/B" (channel 1, 2, 3 = red, green, blue; the floor of the mean,
// 0 for an empty rectangle) or, when `normalised`, "Normalized R/G/B": the
// channel's share of the sum of all three, in [0, 1], and 0 for an all-black
// rectangle.
double AverageColour(const std::uint8_t* colour, int W, int r0, int r1, int c0, int c1, int channel,
                     bool normalised);
double AverageColourFromSums(const ColourSums& sums, int channel, bool normalised);

// "Shannon Entropy" of the grey histogram in bits (0 for a uniform rectangle,
// at most 8); -1 for an empty rectangle.
double ShannonEntropy(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1);
// "Pal Entropy" of the grey histogram, the sum of p e^(1 - p) over all grey
// values (1 for a uniform rectangle); -1 for an empty rectangle.
double PalEntropy(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1);

// Both entropies at once, for describing many objects: the per-value terms are
// kept per pixel count and the histogram is cleared entry by entry, so a small
// rectangle costs in proportion to its pixels, not to the 256 grey values. The
// results equal ShannonEntropy and PalEntropy exactly.
class EntropyKernel {
public:
    void Compute(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1, double& shannon,
                 double& pal);

private:
    struct Terms {
        std::vector<double> shannon;  // indexed by the count of one grey value
        std::vector<double> pal;
    };
    const Terms* TermsFor(std::uint32_t pixels);

    std::array<std::uint32_t, 256> counts_{};
    std::array<std::uint64_t, 4> used_{};   // one bit per grey value present
    std::map<std::uint32_t, std::shared_ptr<const Terms>> terms_;
};

// Means and population variances of CIE u* and v* over a rectangle, computed
// from the raw 8-bit red, green and blue values (black pixels count as u* = v* = 0).
struct ColourStats {
    double meanU = 0;
    double meanV = 0;
    double varianceU = 0;
    double varianceV = 0;
};

// The u* and v* of one pixel.
void PixelUV(int red, int green, int blue, double& u, double& v);

// Computes ColourStats with scratch space that grows to the largest rectangle
// seen, so describing objects allocates nothing per object. The means are taken
// relative to the first pixel and the variances by the corrected two-pass
// formula, so a uniform rectangle gives its colour's u* and v* exactly and
// variances of exactly 0.
class ColourStatsKernel {
public:
    ColourStats Compute(const std::uint8_t* colour, int W, int r0, int r1, int c0, int c1);

private:
    std::vector<double> u_;
    std::vector<double> v_;
    std::vector<double> red_;    // one row of the rectangle, channel by channel
    std::vector<double> green_;
    std::vector<double> blue_;
};

}  // namespace rarure
