/*
 * Works out the path and format of a saved file from the typed name and the chosen filter. The
 * functions share one notion of where an extension starts, the dot found by ExtensionDot: one cuts
 * the path there, one inserts a suffix there, and the save targets compare the cut text with the
 * extensions on offer. They work on the text alone and do not look at the disk.
 */
#include "windows/result_file_names.h"

#include <wx/filename.h>

using namespace rarure;

const char kSaveImageWildcard[] =
    "BMP files (*.bmp) |*.bmp|JPEG files (*.jpg) (not recommended)|*.jpg|PNG files (*.png)|*.png|"
    "PCX files (*.pcx)|*.pcx|PNM files (*.pnm)|*.pnm";

namespace {

// The position of the dot that starts the file name's extension, or
// wxNOT_FOUND.
int ExtensionDot(const wxString& path)
{
    const size_t separator = path.find_last_of(wxFileName::GetPathSeparators());
    const size_t nameStart = separator == wxString::npos ? 0 : separator + 1;
    const size_t dot = path.find_last_of('.');
    // A dot before nameStart belongs to a folder ("run.1/result"), one at nameStart to a hidden
    // name. In "a/b.png" nameStart is 2 and the dot is at 3, so 3 is returned.
    if (dot == wxString::npos || dot <= nameStart)
        return wxNOT_FOUND;
    return static_cast<int>(dot);
}

} // namespace

wxString FileNameExtension(const wxString& path)
{
    const int dot = ExtensionDot(path);
    return dot == wxNOT_FOUND ? wxString() : path.Mid(dot).Lower();
}

SaveTarget ChooseSaveTarget(const wxString& typedPath, int filterIndex, std::initializer_list<SaveFormat> formats)
{
    const wxString extension = FileNameExtension(typedPath);
    int index = 0;
    for (const SaveFormat& format : formats) {
        bool known = extension == format.extension;
        for (const char* other : format.alsoKnownAs)
            known = known || extension == other;
        // The path goes back as typed: "Scan.JPG" keeps its capitals although it matched in lower
        // case.
        if (known)
            return {typedPath, index};
        ++index;
    }
    // The list must not be empty, since entry 0 is the fallback. An unknown extension stays in the
    // name: "a.txt" with the PNG filter gives "a.txt.png".
    const int chosen = filterIndex >= 0 && filterIndex < static_cast<int>(formats.size()) ? filterIndex : 0;
    return {typedPath + formats.begin()[chosen].extension, chosen};
}

ImageSaveTarget ChooseImageSaveTarget(const wxString& typedPath, int filterIndex)
{
    // Same order as the list below and as kSaveImageWildcard, because one index serves all three.
    static constexpr ImageFormat kTypes[] = {ImageFormat::kBmp, ImageFormat::kJpeg, ImageFormat::kPng,
                                             ImageFormat::kPcx, ImageFormat::kPnm};
    const SaveTarget target = ChooseSaveTarget(typedPath, filterIndex,
                                               {{".bmp", {}},
                                                {".jpg", {".jpeg", ".jpe"}},
                                                {".png", {}},
                                                {".pcx", {}},
                                                {".pnm", {".ppm"}}});
    return {target.path, kTypes[target.formatIndex]};
}

wxString SuffixedResultPath(const wxString& path, const wxString& suffix)
{
    const int dot = ExtensionDot(path);
    if (dot == wxNOT_FOUND)
        return path + suffix;
    return path.Left(dot) + suffix + path.Mid(dot);
}
