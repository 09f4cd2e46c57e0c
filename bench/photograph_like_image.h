#pragma once

// The photograph-like images the benchmarks work on: 1024 x 768 by default.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <wx/image.h>

inline constexpr int kWidth = 1024;
inline constexpr int kHeight = 768;

// Smooth gradients and shapes, fine texture and sensor-like noise, all from
// fixed formulas and a fixed-seed generator. The scene spans the image
// whatever its size. A non-zero `pan` (a fraction of the width) shows the
// same scene moved sideways, as a second photograph of it would; `seed`
// changes the noise.
inline wxImage PhotographLikeImage(int width = kWidth, int height = kHeight, double pan = 0.0,
                                   std::uint32_t seed = 12345)
{
    wxImage image(width, height, false);
    unsigned char* rgb = image.GetData();
    std::uint32_t state = seed;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 28) - 8;  // -8 .. 7
    };
    const int panPixels = static_cast<int>(pan * width);
    for (int r = 0; r < height; ++r) {
        for (int c0 = 0; c0 < width; ++c0) {
            const int c = c0 + panPixels;
            const double x = c / double(width), y = r / double(height);
            const double sky = 180 - 90 * y + 20 * std::sin(6 * x);
            const double hills = 60 + 50 * std::sin(9 * x + 2 * std::sin(5 * y)) * std::cos(4 * y);
            const double texture = 18 * std::sin(0.9 * c) * std::sin(0.7 * r) + 10 * std::sin(0.31 * (c + r));
            const bool ground = y > 0.45 + 0.1 * std::sin(7 * x);
            const double base = ground ? hills + texture : sky;
            const double channel[3] = {base + (ground ? 25 : -20), base + (ground ? 35 : 5), base + (ground ? -30 : 60)};
            for (int k = 0; k < 3; ++k)
                *rgb++ = static_cast<unsigned char>(std::clamp(channel[k] + noise(), 0.0, 255.0));
        }
    }
    return image;
}
