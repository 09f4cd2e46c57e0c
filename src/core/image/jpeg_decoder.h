#pragma once

// JPEG files decoded with libjpeg into the program's image, with the pixels
// the imaging library's JPEG coder gives once they are made 8-bit sRGB: the
// same libjpeg settings (its floating-point inverse DCT, fancy upsampling,
// block smoothing), grey images as equal red, green and blue, and CMYK and
// YCCK images (taken as Adobe's inverted CMYK) converted with the library's
// own CMYK-to-RGB formula.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/image/image.h"
#include "core/util/run_limits.h"

namespace rarure {

// Decodes the JPEG file in `bytes`. The header is read first and the image
// refused against `limits` (ImageSizeRefusal's sentence) before any pixel
// memory is taken. Returns false, with `image` untouched and `reason` a
// sentence for the user (no final full stop) such as "It is not a valid JPEG
// file (Bogus Huffman table definition)", when the file cannot be decoded,
// or when libjpeg warns that its data is corrupt or ends early (its pixels
// would be partly made up). Stray bytes between two markers, common in
// cameras' files, are skipped: every pixel is still there. Nothing is ever
// written to the standard streams.
bool DecodeJpeg(const unsigned char* bytes, std::size_t size, const ImageLimits& limits, Image& image,
                std::string& reason);

// The 8-bit red (green, blue) the imaging library gives a CMYK pixel whose
// cyan (magenta, yellow) sample is `colour` and whose black sample is
// `black`, as libjpeg decodes Adobe's inverted samples.
std::uint8_t CmykToRgbByte(std::uint8_t colour, std::uint8_t black);

}  // namespace rarure
