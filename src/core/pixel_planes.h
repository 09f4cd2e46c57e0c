#pragma once

// The two pixel planes of an image that every probe function reads.

#include <cstdint>
#include <vector>

class wxImage;

// Both planes are row-major with pixel (row r, column c) at index c + r * W.
struct PixelPlanes {
    int width = 0;
    int height = 0;
    // The ColourPlane: red, green and blue bytes of pixel i at 3i, 3i + 1, 3i + 2.
    std::vector<std::uint8_t> colour;
    // The GreyPlane: one byte per pixel, the library's greyscale conversion of
    // the colour (Rec. 709 luma rounded to the nearest integer).
    std::vector<std::uint8_t> grey;
};

// The planes of `image`, both exported as 8-bit values by the imaging library
// (the colour through a true-colour image, the grey through a copy converted
// to the library's greyscale type). An invalid image gives empty planes, and
// so does an image over the program's limits or one the library cannot
// convert (logged at error level with the reason, before any library image
// is built for an image over the limits).
PixelPlanes BuildPixelPlanes(const wxImage& image);

// A new width x height RGB wx image holding `rgb` (3 bytes per pixel, row-major).
wxImage RgbImage(int width, int height, const std::vector<std::uint8_t>& rgb);
