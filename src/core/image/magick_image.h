#pragma once

// The imaging library's images. Every grey value the probe functions read is
// the library's own colour-to-grey conversion, so the planes are taken from
// library images built here. Image files are decoded here too, by the
// library's coders, which are hardened against hostile files.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include <Magick++.h>

#include "core/util/run_limits.h"

class wxImage;

// Initialises the library once per process; safe to call from any thread and
// any number of times, though the first call belongs on the main thread
// before others start (it sets an environment variable for a moment). Gives
// the library the program's own resource limits (ImageLimitsFor the run's
// memory budget), whatever the host's policy file says, and keeps it silent:
// its warnings and errors reach the program as results, never as output.
// The library is limited to one thread of its own: the engines run their own
// threads over whole images, and the conversions are per-pixel, so their
// results do not depend on it.
void InitialiseMagick();

// The image limits in force: ImageLimitsFor(RunMemoryBudget()), lowered to
// the library's own width and height limits should it not have taken ours.
const ImageLimits& ProgramImageLimits();

// What the library functions here throw when they refuse an image; what()
// is a sentence for the user (no final full stop).
class ImageRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A true-colour library image of the wx image's size holding its red, green
// and blue bytes (alpha is ignored). Throws ImageRefused, building nothing,
// for an image over ProgramImageLimits() or one the library cannot hold.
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

// Decodes the first image of a file's bytes with the library coder `coder`
// ("PNG", "JPEG", "GIF", "BMP", "PCX", "PNM", "TIFF", "TGA", "XPM", "ICO";
// the caller has recognised the format): no other coder is ever chosen,
// whatever the bytes say. The header is read first and the image refused
// when it is over ProgramImageLimits(); otherwise `image` receives its 8-bit
// RGB values (other colour spaces converted to sRGB, 16-bit samples rounded
// to 8 bits) and its alpha when it has any. Returns false, with `image`
// untouched and `reason` a sentence for the user (no final full stop), when
// the bytes are not a valid image of that format, are cut short, or the
// image is refused.
bool DecodeImageBytes(const char* coder, const void* bytes, std::size_t size, wxImage& image, std::string& reason);
