#pragma once

// The 1024 x 768 photograph-like image every benchmark works on.

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <wx/image.h>

inline constexpr int kWidth = 1024;
inline constexpr int kHeight = 768;

// Smooth gradients and shapes, fine texture and sensor-like noise, all from
// fixed formulas and a fixed-seed generator.
inline wxImage PhotographLikeImage()
{
    wxImage image(kWidth, kHeight, false);
    unsigned char* rgb = image.GetData();
    std::uint32_t state = 12345;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 28) - 8;  // -8 .. 7
    };
    for (int r = 0; r < kHeight; ++r) {
        for (int c = 0; c < kWidth; ++c) {
            const double x = c / double(kWidth), y = r / double(kHeight);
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
