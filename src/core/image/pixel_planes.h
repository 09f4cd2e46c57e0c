#pragma once

// The two pixel planes of an image that every probe function reads.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/image/image.h"
#include "core/util/status.h"

namespace rarure {

// Both planes are row-major with pixel (row r, column c) at index c + r * W.
struct PixelPlanes {
    int width = 0;
    int height = 0;
    // The ColourPlane: red, green and blue bytes of pixel i at 3i, 3i + 1, 3i + 2.
    std::vector<std::uint8_t> colour;
    // The GreyPlane: one byte per pixel, the library's greyscale conversion of
    // the colour (Rec. 709 luma rounded to the nearest integer).
    std::vector<std::uint8_t> grey;
    // Why the planes are empty for an image that was given: over the
    // program's limits, or no memory for them. Success otherwise.
    Status refusal;
};

// The planes of `image`: the colour is its RGB bytes, and the grey the
// imaging library's greyscale conversion, computed here the library's way
// (GreyPlaneFromRgb) rather than through library images, which take ten
// times as long. An invalid image gives empty planes, and so does an image
// over the program's limits or one there is no memory for, with the reason
// in `refusal`.
PixelPlanes BuildPixelPlanes(const Image& image);
// The same, taking the image's bytes as the colour plane instead of a copy.
PixelPlanes BuildPixelPlanes(Image&& image);

// The library's grey value of each of `pixels` RGB pixels: exactly what the
// library exports as 8 bits after converting a true-colour image of those
// bytes to its greyscale type.
void GreyPlaneFromRgb(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* grey);

// The same planes with the grey taken from the library itself, converting a
// true-colour library image of the bytes to its greyscale type: the
// reference BuildPixelPlanes is checked against. Empty planes, with the
// reason in `refusal`, when the library refuses.
PixelPlanes LibraryPixelPlanes(const Image& image);

}  // namespace rarure
