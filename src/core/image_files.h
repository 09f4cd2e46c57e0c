#pragma once

// Image files: the formats the program reads, and reading one.

#include <string>

#include <wx/gdicmn.h>

class wxImage;

// Registers the wx image handlers for PNG, JPEG, GIF, PCX, PNM, TIFF, TGA,
// XPM, ICO, CUR and ANI (BMP is always present). The GUI and the command-line
// program both call it, so they read the same files. Calling it again does nothing.
void RegisterImageHandlers();

// Reads the image file at `path` (bytes as the operating system takes them,
// whatever the locale) in any registered format, detected from its contents.
// Returns false, without logging, when the file cannot be opened or decoded;
// `reason` then receives a sentence for the user saying why when one is known
// (empty otherwise). `image` is left untouched on failure.
bool ReadImageFile(const std::string& path, wxImage& image, std::string* reason = nullptr);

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
