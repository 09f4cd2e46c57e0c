#pragma once

// Image files written by the imaging library itself, in forms the program's
// own writer never chooses: a palette, grey levels, an alpha channel, and
// formats the program does not save in.

#include <string>
#include <vector>

#include <Magick++.h>

#include "core/image/image.h"
#include "core/image/magick_image.h"

enum class LibraryForm { kAsIs, kPalette, kGrey, kAlpha };

// Writes `image` to `path` with the library coder `coder` ("PNG", "GIF",
// "TIFF", ...) in the given form; kAlpha writes the image's alpha (opaque
// when it has none). False when the library cannot be loaded or refuses.
inline bool WriteWithLibrary(const rarure::Image& image, const std::string& path, const char* coder,
                             LibraryForm form = LibraryForm::kAsIs)
{
    if (!rarure::LoadImagingLibrary())
        return false;
    try {
        std::vector<unsigned char> pixels;
        const bool alpha = form == LibraryForm::kAlpha;
        for (std::size_t i = 0; i < image.PixelCount(); ++i) {
            pixels.insert(pixels.end(), image.Rgb() + 3 * i, image.Rgb() + 3 * i + 3);
            if (alpha)
                pixels.push_back(image.HasAlpha() ? image.Alpha()[i] : 255);
        }
        Magick::Image written(image.Width(), image.Height(), alpha ? "RGBA" : "RGB", Magick::CharPixel,
                              pixels.data());
        if (form == LibraryForm::kPalette)
            written.type(Magick::PaletteType);
        else if (form == LibraryForm::kGrey)
            written.type(Magick::GrayscaleType);
        else if (alpha)
            written.type(Magick::TrueColorMatteType);
        written.magick(coder);
        written.write(path);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}
