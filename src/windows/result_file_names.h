#pragma once

// How "Save result" names and types the files it writes.

#include <wx/gdicmn.h>
#include <wx/string.h>

// The filters of the "Save As" dialog, in the order ImageTypeForSaveFilter
// reads their index.
extern const char kSaveImageWildcard[];

// `path` with `suffix` inserted before its last "." (the last one in the
// whole path, even when it lies in a folder name), or appended when the path
// has no "." at all: ("result.png", "_EQ") gives "result_EQ.png".
wxString SuffixedResultPath(const wxString& path, const wxString& suffix);

// The image type written for the filter the user chose, whatever name was
// typed: 0 BMP, 1 JPEG, 2 PNG, 3 PCX, 4 PNM, BMP for any other index.
wxBitmapType ImageTypeForSaveFilter(int filterIndex);
