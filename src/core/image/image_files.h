#pragma once

// Image files: reading the formats the program reads, and writing result
// images in the formats it saves.

#include <cstdint>
#include <string>
#include <vector>

#include "core/image/image.h"
#include "core/util/status.h"

namespace rarure {

// Reads the image file at `path` (bytes as the operating system takes them,
// whatever the locale), the one reader of the whole program. Only a regular
// file of at most ProgramImageLimits().fileBytes is read; its format is told
// by its first bytes, and only PNG, JPEG, GIF, BMP, PCX, PNM (PBM, PGM, PPM),
// TIFF, TGA, XPM, ICO, CUR and ANI are read: PNG and JPEG files, and icons
// and cursors whose first image is a PNG file, by the program's own decoders
// (png_decoder.h, jpeg_decoder.h), which give the pixels the imaging
// library's coders give; every other format by the library's coder of that
// format and no other, once the fields it would size a buffer by are checked
// (library_file_checks.h). The first image of the file is read, as 8-bit RGB
// and alpha when it has any; an image over ProgramImageLimits() is refused
// before its pixels are decoded. A refusal says why in a sentence for the user (no final full
// stop), and leaves `image` untouched; nothing is logged or printed.
Status ReadImageFile(const std::string& path, Image& image);

// What ReadImageFile does once it has the file's bytes: tells the format by
// the first bytes and decodes the first image, on the same terms.
Status DecodeImageFile(std::vector<unsigned char> bytes, Image& image);

// The formats result images are written in.
enum class ImageFormat { kNone, kPng, kBmp, kJpeg, kPcx, kPnm };

// The format of a file name's extension (".png", ".bmp", ".jpg" or ".jpeg",
// ".pcx", ".pnm" or ".ppm", in any case); kNone for any other and for none.
ImageFormat ResultImageFormat(const std::string& path);

// The extensions ResultImageFormat knows, for messages: ".png, .bmp, ...".
const char* ResultImageExtensions();

// Logs the error line of an image file that could not be read, as the
// image panes and the image query report it: "Can't load image \"PATH\".
// REASON.".
void LogUnreadableImage(const std::string& path, const Status& read);

// JPEG files are written at this quality (of 100).
constexpr int kJpegQuality = 75;

// `image`'s RGB pixels in the file format `format` (PNG; uncompressed 24-bit
// BMP; JPEG at kJpegQuality; PCX; binary PPM), without time stamps or other
// metadata, so the same image always gives the same bytes.
Status EncodeImage(const Image& image, ImageFormat format, std::vector<std::uint8_t>& bytes);

// Writes `image` to `path` (bytes as the operating system takes them) in the
// given format, whole or not at all (see WriteFileWhole): a failure leaves
// any earlier file of that name as it was and names the cause.
Status WriteImageFile(const std::string& path, const Image& image, ImageFormat format);

}  // namespace rarure
