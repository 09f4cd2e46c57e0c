#pragma once

// The imaging library's images. Every grey value the probe functions read is
// the library's own colour-to-grey conversion, so the planes are taken from
// library images built here.

#include <cstdint>
#include <vector>

#include <Magick++.h>

class wxImage;

// Initialises the library once per process; safe to call from any thread and
// any number of times. The library is limited to one thread of its own: the
// engines run their own threads over whole images, and the conversions are
// per-pixel, so their results do not depend on it.
void InitialiseMagick();

// A true-colour library image of the wx image's size holding its red, green
// and blue bytes (alpha is ignored).
Magick::Image ColourImageFrom(const wxImage& image);

// A copy of `colour` converted to the library's greyscale type.
Magick::Image GreyImageFrom(const Magick::Image& colour);

// Composites a solid layer of one colour, as large as `image`, over it at
// (0, 0) with the library's Over operator. `opacity` is on the library's
// 0..255 scale (0 opaque, 255 transparent), so each pixel becomes about
// (255 - opacity) / 255 of the colour plus opacity / 255 of what it was.
// The image is made true-colour first, so a greyscale image takes the tint.
void CompositeSolidOver(Magick::Image& image, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                        std::uint8_t opacity);

// The same with a layer of `width` by `height` pixels placed with its top-left
// corner at column x, row y; what falls outside the image is left out. A
// layer without area changes nothing but the image type.
void CompositeSolidOver(Magick::Image& image, int x, int y, int width, int height, std::uint8_t red,
                        std::uint8_t green, std::uint8_t blue, std::uint8_t opacity);

// The image's pixels exported by the library as 8-bit values, `map` naming the
// channels of each pixel ("RGB", "R", ...), row-major.
// `image` is a reference-counted handle, so passing it by value copies no pixels.
std::vector<std::uint8_t> ExportBytes(Magick::Image image, const char* map);
