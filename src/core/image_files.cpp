#include "core/image_files.h"

#include <fstream>
#include <iterator>
#include <vector>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>

namespace {

template <typename Handler>
void AddHandlerOnce(wxBitmapType type)
{
    if (!wxImage::FindHandler(type))
        wxImage::AddHandler(new Handler);
}

} // namespace

void RegisterImageHandlers()
{
    AddHandlerOnce<wxPNGHandler>(wxBITMAP_TYPE_PNG);
    AddHandlerOnce<wxJPEGHandler>(wxBITMAP_TYPE_JPEG);
    AddHandlerOnce<wxGIFHandler>(wxBITMAP_TYPE_GIF);
    AddHandlerOnce<wxPCXHandler>(wxBITMAP_TYPE_PCX);
    AddHandlerOnce<wxPNMHandler>(wxBITMAP_TYPE_PNM);
    AddHandlerOnce<wxTIFFHandler>(wxBITMAP_TYPE_TIFF);
    AddHandlerOnce<wxTGAHandler>(wxBITMAP_TYPE_TGA);
    AddHandlerOnce<wxXPMHandler>(wxBITMAP_TYPE_XPM);
    AddHandlerOnce<wxICOHandler>(wxBITMAP_TYPE_ICO);
    AddHandlerOnce<wxCURHandler>(wxBITMAP_TYPE_CUR);
    AddHandlerOnce<wxANIHandler>(wxBITMAP_TYPE_ANI);
}

bool ReadImageFile(const std::string& path, wxImage& image)
{
    // The file is read here rather than by name through wx, whose conversion of
    // the name depends on the locale.
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (file.bad() || bytes.empty())
        return false;
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxLogNull quiet;
    wxImage loaded;
    if (!loaded.LoadFile(stream, wxBITMAP_TYPE_ANY) || !loaded.IsOk())
        return false;
    image = loaded;
    return true;
}
