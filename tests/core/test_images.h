#pragma once

// Small wx images for the engine tests, each stating its objects' values.

#include <functional>
#include <random>
#include <vector>

#include <wx/image.h>

// A W x H image whose object at grid position (row, column) of side s is
// uniformly grey at level greyOf(k), k in raster order.
inline wxImage ObjectsImage(int W, int H, int s, const std::function<unsigned char(int k)>& greyOf)
{
    const int C = (W + s - 1) / s;
    wxImage image(W, H, false);
    unsigned char* rgb = image.GetData();
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c, rgb += 3)
            rgb[0] = rgb[1] = rgb[2] = greyOf((r / s) * C + c / s);
    return image;
}

// One row of objects of side s, uniformly grey at the given levels.
inline wxImage ObjectsRow(const std::vector<unsigned char>& levels, int s = 2)
{
    return ObjectsImage(static_cast<int>(levels.size()) * s, s, s, [&](int k) { return levels[k]; });
}

// Colours from a fixed-seed generator, quantised so that many objects share
// a description.
inline wxImage QuantisedNoise(int W, int H, unsigned seed)
{
    std::mt19937 random(seed);
    wxImage image(W, H, false);
    unsigned char* rgb = image.GetData();
    for (int i = 0; i < W * H * 3; ++i)
        rgb[i] = static_cast<unsigned char>((random() % 3) * 100);
    return image;
}
