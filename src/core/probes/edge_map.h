#pragma once

// The wavelet edge map of a whole image and the three edge probe functions
// that read it over a rectangle.

#include <cstdint>
#include <vector>

#include "core/util/large_buffer.h"

namespace rarure {

// The edge map of one image, W * H entries each, indexed c + r * W.
struct EdgeMaps {
    int width = 0;
    int height = 0;
    // 0 at edge pixels, 255 everywhere else.
    std::vector<std::uint8_t> edge;
    // The gradient angle in radians, in [0, 6.283184), at the pixels that went
    // through the edge test (modulus at least the threshold, not on the border);
    // 0 at the others, whose angle no probe function reads.
    std::vector<double, HugePageAllocator<double>> orientation;
};

// Scales above this are taken as this one (the filter spacing 2^scale must fit an int).
inline constexpr int kMaxEdgeScale = 30;

// The edge map of a grey plane of H rows and W columns: the image is smoothed
// `scale` times with the cubic spline filter with holes (spacing 1, 2, ...,
// 2^(scale - 1)), differentiated with spacing 2^scale, and a pixel whose
// gradient modulus reaches `threshold` is an edge when a neighbour across the
// gradient direction has a modulus not above its own. Rows and columns wrap
// around (periodic extension), and the outermost rows and columns are never
// edges. A negative scale is taken as 0.
EdgeMaps ComputeEdgeMaps(const std::uint8_t* grey, int scale, double threshold, int H, int W);

// ComputeEdgeMaps into existing maps, reusing their storage. The working
// planes of the transform (three planes of doubles) are freed on return.
void ComputeEdgeMapsInto(const std::uint8_t* grey, int scale, double threshold, int H, int W, EdgeMaps& maps);

// The edge pixels of a rectangle: their number and the sum of their angles.
struct EdgeCounts {
    int pixels = 0;
    double angleSum = 0;
};
EdgeCounts CountEdges(const EdgeMaps& maps, int r0, int r1, int c0, int c1);

// "Edge Present" (1 or 0), "Num. Edge Pixels" and "Edge Orientation" (the mean
// angle of the edge pixels in whole degrees, 0 to 359; 0 without edge pixels).
double EdgePresentFrom(const EdgeCounts& counts);
double EdgePixelCountFrom(const EdgeCounts& counts);
double EdgeOrientationFrom(const EdgeCounts& counts);

}  // namespace rarure
