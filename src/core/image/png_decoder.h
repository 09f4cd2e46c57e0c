#pragma once

// PNG files decoded with libpng into the program's image, with the pixels the
// imaging library's PNG coder gives once they are made 8-bit sRGB: grey and
// palette images expanded to RGB, 16-bit samples rounded to the nearest 8-bit
// value, and alpha when the file has an alpha channel or a tRNS chunk. The
// colour chunks change no pixel but in one case, as there: a grey image
// (colour type 0 or 4) whose gamma, as libpng takes it from the gAMA, sRGB and
// iCCP chunks, is above 0.75 holds linear grey, converted to sRGB with the
// library's formula. An index past the palette's end is refused, as there.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/image/image.h"
#include "core/util/run_limits.h"

namespace rarure {

// "" when `bytes` begin with the PNG signature and are followed by whole
// chunks, each within the file, up to the IEND chunk or the end of the file;
// otherwise what is wrong, for example "its zTXt chunk claims 2000000000
// bytes, more than the file holds". Only reads the bytes, so a file whose
// chunk claims gigabytes is refused before any decoder sizes a buffer by the
// claim.
std::string PngChunkProblem(const unsigned char* bytes, std::size_t size);

// The most bytes one ancillary chunk may make a PNG decoder allocate, for
// its data or for what its compressed text or colour profile inflates to,
// under a memory budget: a sixteenth of it, so that such chunks and the
// image itself fit together.
std::uint64_t PngChunkByteLimit(std::uint64_t budget);

// Decodes the PNG file in `bytes`. The chunks are checked first
// (PngChunkProblem), then the header against `limits` (ImageSizeRefusal's
// sentence), all before any pixel memory is taken. Returns false, with
// `image` untouched and `reason` a sentence for the user (no final full
// stop) such as "It is not a valid PNG file (IDAT: CRC error)", when the file
// cannot be decoded. libpng's warnings are no reason to refuse a file (the
// imaging library's coder reads such files too), and nothing is ever written
// to the standard streams.
bool DecodePng(const unsigned char* bytes, std::size_t size, const ImageLimits& limits, Image& image,
               std::string& reason);

}  // namespace rarure
