#include "windows/result_file_names.h"

const char kSaveImageWildcard[] =
    "BMP files (*.bmp) |*.bmp|JPEG files (*.jpg) (not recommended)|*.jpg|PNG files (*.png)|*.png|"
    "PCX files (*.pcx)|*.pcx|PNM files (*.pnm)|*.pnm";

wxString SuffixedResultPath(const wxString& path, const wxString& suffix)
{
    const int dot = path.Find('.', true);
    if (dot == wxNOT_FOUND)
        return path + suffix;
    return path.Left(dot) + suffix + path.Mid(dot);
}

wxBitmapType ImageTypeForSaveFilter(int filterIndex)
{
    switch (filterIndex) {
    case 1: return wxBITMAP_TYPE_JPEG;
    case 2: return wxBITMAP_TYPE_PNG;
    case 3: return wxBITMAP_TYPE_PCX;
    case 4: return wxBITMAP_TYPE_PNM;
    default: return wxBITMAP_TYPE_BMP;
    }
}
