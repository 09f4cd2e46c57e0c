#pragma once

// What the imaging-library module gives the program: a table of functions,
// found by the loader (magick_image.cpp) under kMagickModuleEntry. The module
// is loaded only when a calculation first needs the library, so a program
// that never does (most command-line runs, `rarure --version`) neither loads
// nor needs it or the display libraries it is linked with.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/image/image.h"
#include "core/util/status.h"

namespace rarure {

struct MagickModuleLimits {
    std::uint64_t width = 0;   // pixels, each side
    std::uint64_t height = 0;
    std::uint64_t memory = 0;  // bytes the library's pixel caches may take
};

struct MagickModule {
    // Changes whenever the table does; the loader refuses a module of another.
    int version;
    // Initialises the library once with these limits, whatever the host's
    // policy file says, silent and on one thread of its own. Returns the width
    // and height limits the library actually took.
    MagickModuleLimits (*initialise)(const MagickModuleLimits& limits);
    // The width and height in the header of the first image of `bytes`,
    // decoded by `coder` ("PNG", "GIF", ...) and no other.
    Status (*ping)(const char* coder, const void* bytes, std::size_t size, std::uint64_t& width,
                   std::uint64_t& height);
    // The first image of `bytes` as 8-bit RGB and alpha when it has any.
    Status (*decode)(const char* coder, const void* bytes, std::size_t size, Image& image);
    // `image` encoded by `coder` ("PNG", "BMP3", "JPEG", "PCX", "PPM") at the
    // given JPEG quality; RGB only, with no time stamps or other metadata.
    Status (*encode)(const Image& image, const char* coder, int quality, std::vector<std::uint8_t>& bytes);
    // A solid layer composited over the image with the Over operator.
    Status (*compositeSolidOver)(Image& image, int x, int y, int width, int height, std::uint8_t red,
                                 std::uint8_t green, std::uint8_t blue, std::uint8_t opacity);
    // The library's greyscale conversion of the image, one byte a pixel.
    Status (*greyPlane)(const Image& image, std::vector<std::uint8_t>& grey);
};

constexpr int kMagickModuleVersion = 1;

}  // namespace rarure

// The module's one exported symbol.
#define RARURE_MAGICK_MODULE_ENTRY "rarure_magick_module"
extern "C" const void* rarure_magick_module();
