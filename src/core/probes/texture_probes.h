#pragma once

// Texture probe functions: statistics of the grey-level co-occurrence matrix
// (GLCM) of a square subimage.

#include <cstdint>
#include <vector>

namespace rarure {

// The four texture values of one subimage.
struct GlcmStats {
    double maxProbability = 0;
    double contrast = 0;
    double uniformity = 0;
    double homogeneity = 0;
};

// The offsets and level count every caller uses: each pixel is paired with the
// pixel directly above it, and the 256 grey values fall into 32 levels.
inline constexpr int kGlcmRowOffset = -1;
inline constexpr int kGlcmColumnOffset = 0;
inline constexpr int kGlcmLevels = 32;

// Builds the co-occurrence matrix of a square and its statistics, with scratch
// space kept between calls. Only the matrix entries a square touches are
// visited and cleared, in ascending order, so the sums equal those of a pass
// over the whole matrix and a small square does not pay for all of it.
class GlcmKernel {
public:
    // Returns false for a rectangle that is not square (no texture values).
    // A square without pairs (side 1) gives all four values 0.
    // `levels` is clamped to [1, 256]; grey g falls into level g / (256 / levels).
    bool Compute(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1, int rowOffset,
                 int columnOffset, int levels, GlcmStats& stats);

private:
    int levels_ = 0;        // the matrix side for which the scratch space is sized
    int matrixSide_ = 0;
    std::vector<std::uint32_t> counts_;
    std::vector<std::uint64_t> used_;  // one bit per matrix entry present
    std::uint8_t quantise_[256] = {};
};

}  // namespace rarure
