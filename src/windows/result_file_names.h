#pragma once

// How "Save result" (and every other "Save As" of the program) names and
// types the files it writes.

#include <initializer_list>

#include <wx/gdicmn.h>
#include <wx/string.h>

#include "core/image/image_files.h"

// The filters of the analysis windows' "Save As" dialog, in the order
// ChooseImageSaveTarget reads their index.
extern const char kSaveImageWildcard[];

// One format a "Save As" dialog offers: its file extension (lower case, with
// the dot) and any further extensions that name the same format.
struct SaveFormat {
    const char* extension;
    std::initializer_list<const char*> alsoKnownAs;
};

// The extension of the file name in `path`: from the last "." of its last
// component, lower case; empty when that component has no "." or only a
// leading one (".hidden").
wxString FileNameExtension(const wxString& path);

// Which of `formats` a save dialog's answer stands for, and the path to
// write. A typed name whose extension belongs to one of the formats is kept
// and decides the format; any other name gets the extension of the format of
// the chosen filter appended ("result" with the PNG filter becomes
// "result.png"), so that a file's name always tells what it holds. An index
// outside the list counts as the first filter.
struct SaveTarget {
    wxString path;
    int formatIndex;
};
SaveTarget ChooseSaveTarget(const wxString& typedPath, int filterIndex, std::initializer_list<SaveFormat> formats);

// The save target among the analysis windows' formats: BMP, JPEG, PNG, PCX,
// PNM, in the order of kSaveImageWildcard.
struct ImageSaveTarget {
    wxString path;
    rarure::ImageFormat type;
};
ImageSaveTarget ChooseImageSaveTarget(const wxString& typedPath, int filterIndex);

// `path` with `suffix` inserted before the extension of its file name, or
// appended when the file name has none: ("result.png", "_EQ") gives
// "result_EQ.png".
wxString SuffixedResultPath(const wxString& path, const wxString& suffix);
