#pragma once

// Small wx images for the engine tests, each stating its objects' values.

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <vector>

#include "core/image/image.h"

using namespace rarure;

using Rgb = std::array<unsigned char, 3>;

// A W x H image whose object at grid position (row, column) of side s is
// uniformly coloured colourOf(k), k in raster order.
inline Image ColouredObjectsImage(int W, int H, int s, const std::function<Rgb(int k)>& colourOf)
{
    const int C = (W + s - 1) / s;
    Image image(W, H);
    unsigned char* rgb = image.Rgb();
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c, rgb += 3) {
            const Rgb colour = colourOf((r / s) * C + c / s);
            std::copy(colour.begin(), colour.end(), rgb);
        }
    return image;
}

// The same with objects uniformly grey at level greyOf(k).
inline Image ObjectsImage(int W, int H, int s, const std::function<unsigned char(int k)>& greyOf)
{
    return ColouredObjectsImage(W, H, s, [&](int k) {
        const unsigned char grey = greyOf(k);
        return Rgb{grey, grey, grey};
    });
}

// One row of objects of side s, uniformly grey at the given levels.
inline Image ObjectsRow(const std::vector<unsigned char>& levels, int s = 2)
{
    return ObjectsImage(static_cast<int>(levels.size()) * s, s, s, [&](int k) { return levels[k]; });
}

// Colours from a fixed-seed generator, quantised so that many objects share
// a description.
inline Image QuantisedNoise(int W, int H, unsigned seed)
{
    std::mt19937 random(seed);
    Image image(W, H);
    unsigned char* rgb = image.Rgb();
    for (int i = 0; i < W * H * 3; ++i)
        rgb[i] = static_cast<unsigned char>((random() % 3) * 100);
    return image;
}

// Colours from a fixed-seed generator over the whole range of each channel.
inline Image NoiseImage(int W, int H, unsigned seed)
{
    std::mt19937 random(seed);
    Image image(W, H);
    unsigned char* rgb = image.Rgb();
    for (int i = 0; i < W * H * 3; ++i)
        rgb[i] = static_cast<unsigned char>(random());
    return image;
}
