#pragma once

// The imaging library: every grey value the probe functions read is its
// colour-to-grey conversion (reproduced exactly in pixel_planes.cpp), the
// formats other than PNG and JPEG are decoded by its coders, hardened against
// hostile files, result images are encoded by it, and marked images are
// composited with its Over operator. It is loaded the first time one of
// these is needed; every function here loads it then, and refuses, naming
// the cause, when it cannot be loaded.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/image/image.h"
#include "core/util/status.h"

namespace rarure {

// Loads and initialises the library with the program's limits
// (ProgramImageLimits and the run's memory budget), if not done yet. Any
// thread; the first call is best made on the main thread before others
// start (initialising sets an environment variable for a moment).
Status LoadImagingLibrary();

// Decodes the first image of a file's bytes with the library coder `coder`
// ("PNG", "JPEG", "GIF", "BMP", "PCX", "PNM", "TIFF", "TGA", "XPM", "ICO";
// the caller has recognised the format): no other coder is ever chosen,
// whatever the bytes say. The header is read first and the image refused
// when it is over ProgramImageLimits(); otherwise `image` receives its 8-bit
// RGB values (other colour spaces converted to sRGB, 16-bit samples rounded
// to 8 bits) and its alpha when it has any. The reason of a refusal is a
// sentence for the user; `image` is left untouched then.
Status DecodeWithLibrary(const char* coder, const void* bytes, std::size_t size, Image& image);

// The image's RGB pixels encoded by the library coder `coder` ("PNG",
// "BMP3", "JPEG", "PCX", "PPM"; JPEG at `quality`), with no time stamps or
// other metadata, so the same image always gives the same bytes.
Status EncodeWithLibrary(const Image& image, const char* coder, int quality, std::vector<std::uint8_t>& bytes);

// Composites a solid layer of one colour of `width` by `height` pixels, its
// top-left corner at column x, row y, over `image` with the library's Over
// operator; what falls outside the image is left out. `opacity` is on the
// library's 0..255 scale (0 opaque, 255 transparent), so each pixel becomes
// about (255 - opacity) / 255 of the colour plus opacity / 255 of what it
// was. The alpha of `image` is dropped. On a refusal `image` is unchanged.
Status CompositeSolidOver(Image& image, int x, int y, int width, int height, std::uint8_t red,
                          std::uint8_t green, std::uint8_t blue, std::uint8_t opacity);

// The library's own greyscale conversion of `image`, one byte a pixel: the
// reference the program's grey plane is checked against.
Status LibraryGreyPlane(const Image& image, std::vector<std::uint8_t>& grey);

}  // namespace rarure
