#pragma once

// Small hand-made planes for the probe-function tests. They are built directly
// (not through the imaging library) so each test states its grey values. And
// the descriptions the shared description loop gives for a set of planes.

#include <cstdint>
#include <random>
#include <vector>

#include "core/probes/image_description.h"
#include "core/image/pixel_planes.h"

using namespace rarure;

// Planes of W x H pixels whose grey and red, green, blue values all equal `grey`.
inline PixelPlanes GreyPlanes(int W, int H, const std::vector<std::uint8_t>& grey)
{
    PixelPlanes planes;
    planes.width = W;
    planes.height = H;
    planes.grey = grey;
    planes.colour.resize(grey.size() * 3);
    for (size_t i = 0; i < grey.size(); ++i)
        planes.colour[3 * i] = planes.colour[3 * i + 1] = planes.colour[3 * i + 2] = grey[i];
    return planes;
}

// Planes of uniform colour (the grey plane holds `grey`).
inline PixelPlanes UniformPlanes(int W, int H, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                 std::uint8_t grey = 0)
{
    PixelPlanes planes;
    planes.width = W;
    planes.height = H;
    planes.grey.assign(static_cast<size_t>(W) * H, grey);
    for (int i = 0; i < W * H; ++i) {
        planes.colour.push_back(red);
        planes.colour.push_back(green);
        planes.colour.push_back(blue);
    }
    return planes;
}

// Random planes with some smooth structure, so histograms and co-occurrences
// are neither all distinct nor all equal.
inline PixelPlanes RandomPlanes(int W, int H, unsigned seed)
{
    std::mt19937 random(seed);
    PixelPlanes planes;
    planes.width = W;
    planes.height = H;
    for (int r = 0; r < H; ++r) {
        for (int c = 0; c < W; ++c) {
            const int base = (r * 7 + c * 3) % 200;
            planes.grey.push_back(static_cast<std::uint8_t>(base + random() % 56));
            for (int channel = 0; channel < 3; ++channel)
                planes.colour.push_back(static_cast<std::uint8_t>((base * (channel + 1)) % 180 + random() % 76));
        }
    }
    return planes;
}

// The rows and maxima of one description run, and whether it completed.
struct DescribedPlanes {
    std::vector<float> rows;
    std::vector<float> maxima;
    bool complete = false;
};

// Describes every object of `planes` cut at `size` by the features of `mask`.
// Rows start at -1, so a test can tell the rows a cancelled run did not reach;
// maxima start at kMaximaStart.
inline DescribedPlanes DescribePlanes(const PixelPlanes& planes, int size, FeatureMask mask,
                                      const EdgeParameters& edges, const DescribeControl& control = {})
{
    const SubimageGrid grid(planes.width, planes.height, size);
    const FeatureSelection selection(mask);
    DescribedPlanes d;
    d.rows.assign(static_cast<size_t>(grid.Count()) * selection.Count(), -1.0f);
    d.maxima.assign(selection.Count(), kMaximaStart);
    FeatureEvaluator evaluator;
    d.complete = DescribeImage(evaluator, planes, grid, selection, edges, d.rows.data(), d.maxima.data(), control);
    return d;
}
