#pragma once

// Image files: the formats the program reads, and reading one.

#include <string>

class wxImage;

// Registers the wx image handlers for PNG, JPEG, GIF, PCX, PNM, TIFF, TGA,
// XPM, ICO, CUR and ANI (BMP is always present). The GUI and the command-line
// program both call it, so they read the same files. Calling it again does nothing.
void RegisterImageHandlers();

// Reads the image file at `path` (bytes as the operating system takes them,
// whatever the locale) in any registered format, detected from its contents.
// Returns false, without logging, when the file cannot be opened or decoded.
bool ReadImageFile(const std::string& path, wxImage& image);
