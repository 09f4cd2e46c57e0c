#pragma once

// The photograph-like images the benchmarks work on: 1024 x 768 by default,
// and a portrait and a grass texture of 512 x 512 for the dense workloads.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "core/image/image.h"

using namespace rarure;

inline constexpr int kWidth = 1024;
inline constexpr int kHeight = 768;

// Smooth gradients and shapes, fine texture and sensor-like noise, all from
// fixed formulas and a fixed-seed generator. The scene spans the image
// whatever its size. A non-zero `pan` (a fraction of the width) shows the
// same scene moved sideways, as a second photograph of it would; `seed`
// changes the noise.
inline Image PhotographLikeImage(int width = kWidth, int height = kHeight, double pan = 0.0,
                                   std::uint32_t seed = 12345)
{
    Image image(width, height);
    unsigned char* rgb = image.Rgb();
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

// A portrait-like photograph (512 x 512 by default), for the dense tolerance
// workloads: a figure in a large white suit with soft folds, a face, a dark
// background with a vignette, a striped flag and a grey model, each region
// smooth with gentle shading, sensor noise of a few levels and highlights
// and shadows clipped at 255 and 0, so that colour averages over small
// subimages crowd together in a few regions as a real portrait's do.
inline Image PortraitLikeImage(int width = 512, int height = 512, std::uint32_t seed = 2024)
{
    Image image(width, height);
    unsigned char* rgb = image.Rgb();
    std::uint32_t state = seed;
    auto noise = [&state] {
        state = state * 1664525u + 1013904223u;
        return static_cast<int>(state >> 29) - 4;  // -4 .. 3
    };
    for (int r = 0; r < height; ++r) {
        for (int c = 0; c < width; ++c) {
            const double x = c / double(width), y = r / double(height);
            // The background: near black at the edges, dark grey-blue behind the figure.
            const double vignette = std::hypot(x - 0.5, y - 0.45);
            double red = 40 - 60 * vignette, green = 42 - 60 * vignette, blue = 55 - 60 * vignette;
            // The flag, top left: red and white stripes, a blue canton.
            if (x < 0.38 && y < 0.42) {
                const bool canton = x < 0.17 && y < 0.2;
                const bool white = static_cast<int>(y * 30) % 2 == 1;
                const double shade = 0.85 + 0.15 * std::sin(9 * x + 3 * y);
                if (canton) {
                    red = 30 * shade, green = 45 * shade, blue = 120 * shade;
                } else if (white) {
                    red = 235 * shade, green = 232 * shade, blue = 225 * shade;
                } else {
                    red = 190 * shade, green = 30 * shade, blue = 40 * shade;
                }
            }
            // A grey model, top right.
            if (std::hypot((x - 0.8) * 1.6, y - 0.25) < 0.13)
                red = green = blue = 150 + 60 * (0.25 - y) + 30 * std::sin(20 * x);
            // The suit: a wide white body with folds, bright enough to clip.
            const bool suit = y > 0.5 + 0.25 * std::pow(std::fabs(x - 0.5) * 2, 2) - 0.1 && y > 0.42;
            if (suit) {
                const double fold = 25 * std::sin(14 * x + 6 * y) * std::sin(5 * y) + 15 * std::sin(31 * x - 4 * y);
                const double light = 228 - 70 * std::fabs(x - 0.42) + fold;
                red = light, green = light - 2, blue = light + 3;
            }
            // The face and the hair above it.
            const double face = std::hypot((x - 0.5) / 0.11, (y - 0.33) / 0.15);
            if (face < 1.0) {
                const double shade = 1.0 - 0.35 * face * face;
                red = 225 * shade, green = 170 * shade, blue = 140 * shade;
            } else if (std::hypot((x - 0.5) / 0.13, (y - 0.26) / 0.13) < 1.0 && y < 0.3) {
                red = 70, green = 50, blue = 35;
            }
            const double channel[3] = {red, green, blue};
            for (int k = 0; k < 3; ++k)
                *rgb++ = static_cast<unsigned char>(std::clamp(channel[k] + noise(), 0.0, 255.0));
        }
    }
    return image;
}

// A grass-like texture (512 x 512 by default): blades of many slants and
// shades of green over soil, so that texture features vary at every scale.
inline Image GrassLikeImage(int width = 512, int height = 512, std::uint32_t seed = 99)
{
    Image image(width, height);
    std::vector<double> level(static_cast<std::size_t>(width) * height, 60.0);
    std::uint32_t state = seed;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / double(1 << 24);  // 0 .. 1
    };
    const int blades = width * height / 40;
    for (int b = 0; b < blades; ++b) {
        double x = next() * width, y = next() * height;
        const double slant = (next() - 0.5) * 1.2, length = 10 + 30 * next(), shade = 80 + 150 * next();
        for (int s = 0; s < static_cast<int>(length); ++s) {
            const int c = static_cast<int>(x), r = static_cast<int>(y);
            if (c >= 0 && c < width && r >= 0 && r < height)
                level[static_cast<std::size_t>(r) * width + c] = shade * (0.6 + 0.4 * s / length);
            x += slant;
            y -= 1.0;
        }
    }
    unsigned char* rgb = image.Rgb();
    for (std::size_t i = 0; i < level.size(); ++i) {
        const double v = level[i] + 8 * (next() - 0.5);
        *rgb++ = static_cast<unsigned char>(std::clamp(0.45 * v, 0.0, 255.0));
        *rgb++ = static_cast<unsigned char>(std::clamp(v, 0.0, 255.0));
        *rgb++ = static_cast<unsigned char>(std::clamp(0.3 * v, 0.0, 255.0));
    }
    return image;
}
