#pragma once

// What the reader does before the imaging library's coders see a file, for
// fields those coders would size a buffer by before finding them false.
//
// An icon or cursor whose first image is stored as a PNG file has that image
// decoded by the program's PNG decoder rather than by the library's icon
// coder, which hands it to the library's PNG coder: that coder sizes a text
// or unknown chunk's buffer by the length the chunk claims (a file of a few
// kilobytes would take gigabytes) and inflates compressed text without a
// bound. An icon whose directory gives an image more bytes than the file
// holds is refused, as the library's coder refuses it. TIFF tiles far larger
// than any image the program reads are refused: the library's coder
// allocates a whole tile, whatever the image's size.
// The other formats' coders (GIF, BMP, PCX, PNM, TGA, XPM, the rest of TIFF
// and of icons) check such fields against the file themselves.

#include <cstddef>
#include <string>

#include "core/util/run_limits.h"

namespace rarure {

struct ByteSpan {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// The PNG file an icon's or cursor's first image is stored as, within the
// bytes its directory entry gives it and the file; an empty span when that
// image is not a PNG file (it is a bitmap, or the directory is broken).
ByteSpan FirstIconPng(const unsigned char* bytes, std::size_t size);

// "" when the file of the format `coder` names ("ICO", "TIFF", ...; see
// DecodeImageBytes) has no such field; otherwise a sentence for the user (no
// final full stop), such as "The TIFF file's tiles are 32768 x 32768 pixels
// (1073.7 megapixels); the memory a calculation may use holds images of at
// most 197.5 megapixels; this one needs at least 64.0 GiB". Only reads the
// bytes.
std::string LibraryFileRefusal(const char* coder, const unsigned char* bytes, std::size_t size,
                               const ImageLimits& limits);

}  // namespace rarure
