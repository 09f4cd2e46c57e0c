#pragma once

// Image files: the formats the program reads, and reading one.

#include <string>
#include <vector>

#include <wx/gdicmn.h>

class wxImage;

// Prepares image reading and writing: registers the wx image handlers for
// PNG, JPEG, GIF, PCX, PNM, TIFF, TGA, XPM, ICO, CUR and ANI (BMP is always
// present), with which result images are written and the program's own
// pictures read, and initialises the imaging library with the program's
// limits (InitialiseMagick). The GUI and the command-line program both call
// it at start-up, on the main thread. Calling it again does nothing.
void RegisterImageHandlers();

// Reads the image file at `path` (bytes as the operating system takes them,
// whatever the locale), the one reader of the whole program. Only a regular
// file of at most ProgramImageLimits().fileBytes is read; its format is told
// by its first bytes, and only PNG, JPEG, GIF, BMP, PCX, PNM (PBM, PGM, PPM),
// TIFF, TGA, XPM, ICO, CUR and ANI are read: PNG and JPEG files, and icons
// and cursors whose first image is a PNG file, by the program's own decoders
// (core/image/png_decoder.h, jpeg_decoder.h), which give the pixels the
// imaging library's coders give; every other format by the library's coder
// of that format and no other, once the fields it would size a buffer by are
// checked (core/image/library_file_checks.h). The first image of the file is
// read, as 8-bit RGB and alpha when it has any (see DecodeImageBytes); an image
// over ProgramImageLimits() is refused before its pixels are decoded.
// Returns false, without logging or any other output, when the file cannot
// be read or decoded; `reason` then receives a sentence for the user saying
// why (no final full stop). `image` is left untouched on failure.
bool ReadImageFile(const std::string& path, wxImage& image, std::string* reason = nullptr);

// What ReadImageFile does once it has the file's bytes: tells the format by
// the first bytes and decodes the first image, on the same terms.
bool DecodeImageFile(std::vector<unsigned char> bytes, wxImage& image, std::string* reason = nullptr);

// The formats result images are written in: PNG, BMP, JPEG, PCX and PNM.
// The format of a file name's extension (".png", ".bmp", ".jpg" or ".jpeg",
// ".pcx", ".pnm" or ".ppm", in any case), or wxBITMAP_TYPE_INVALID for any
// other extension and for none.
wxBitmapType ResultImageType(const std::string& path);

// The extensions ResultImageType knows, for messages: ".png, .bmp, ...".
const char* ResultImageExtensions();

// Writes `image` to `path` (bytes as the operating system takes them) in the
// given format. Returns false, without logging, when the image cannot be
// encoded in it or the file cannot be written.
bool WriteImageFile(const std::string& path, const wxImage& image, wxBitmapType type);
