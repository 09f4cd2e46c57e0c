#pragma once

// The limits a calculation keeps to, all derived from one memory budget: the
// images the program reads and converts, the image files it reads, and the
// description tables it builds. A request over a limit is refused up front
// with a sentence for the user, before anything is allocated for it.

#include <cstdint>
#include <string>

// The memory one calculation may use, in bytes: half of the physical memory
// (8 GiB when the system does not say). The neighbour lists are held to it too.
std::uint64_t RunMemoryBudget();

struct ImageLimits {
    // Width and height each at most this many pixels.
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    // Width x height at most this many pixels.
    std::uint64_t pixels = 0;
    // Image files of at most this many bytes are read.
    std::uint64_t fileBytes = 0;
};

// The limits for a memory budget: an image may take kRunBytesPerPixel bytes
// per pixel while it is read, converted, described and shown, so it may have
// budget / kRunBytesPerPixel pixels, and never more than 2^29 (the toolkit
// sizes an image's bytes with 32-bit arithmetic). A row or column may be as
// long as the pixel count allows. A file may hold 8 bytes per pixel of the
// largest image (16-bit RGBA, uncompressed) and 1 MiB of headers.
inline constexpr std::uint64_t kRunBytesPerPixel = 64;
ImageLimits ImageLimitsFor(std::uint64_t budget);

// "" when a width x height image is within `limits`; otherwise a sentence for
// the user (no final full stop) naming the limit and the image's size, for
// example "The image is 16001 x 1 pixels; this program reads images at most
// 16000 pixels wide".
// The limits in force are ProgramImageLimits() (magick_image.h).
std::string ImageSizeRefusal(std::uint64_t width, std::uint64_t height, const ImageLimits& limits);

// The bytes of a description table of `objects` rows of F single-precision
// values, without overflow (saturates at the largest value).
std::uint64_t DescriptionTableBytes(std::uint64_t objects, int F);

// "" when a table of `objects` rows of F values fits in `budget` bytes;
// otherwise a sentence for the user (no final full stop) saying how large it
// would be, for example "The description table of 77440000 objects with 28
// probe functions would take 8.1 GiB, more than the 5.0 GiB a calculation
// may use; choose a larger subimage size or fewer probe functions".
std::string DescriptionTableRefusal(std::uint64_t objects, int F, std::uint64_t budget);
std::string DescriptionTableRefusal(std::uint64_t objects, int F);
