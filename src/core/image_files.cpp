#include "core/image_files.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <vector>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stream.h>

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

bool ReadImageFile(const std::string& path, wxImage& image, std::string* reason)
{
    if (reason)
        reason->clear();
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

wxBitmapType ResultImageType(const std::string& path)
{
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return wxBITMAP_TYPE_INVALID;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (extension == "png")
        return wxBITMAP_TYPE_PNG;
    if (extension == "bmp")
        return wxBITMAP_TYPE_BMP;
    if (extension == "jpg" || extension == "jpeg")
        return wxBITMAP_TYPE_JPEG;
    if (extension == "pcx")
        return wxBITMAP_TYPE_PCX;
    if (extension == "pnm" || extension == "ppm")
        return wxBITMAP_TYPE_PNM;  // written as binary PPM
    return wxBITMAP_TYPE_INVALID;
}

const char* ResultImageExtensions()
{
    return ".png, .bmp, .jpg, .jpeg, .pcx, .pnm, .ppm";
}

bool WriteImageFile(const std::string& path, const wxImage& image, wxBitmapType type)
{
    RegisterImageHandlers();
    if (!image.IsOk())
        return false;
    // Encoded in memory and written here, for the same reason as in ReadImageFile.
    wxMemoryOutputStream encoded;
    {
        wxLogNull quiet;
        if (!image.SaveFile(encoded, type))
            return false;
    }
    std::vector<char> bytes(encoded.GetSize());
    encoded.CopyTo(bytes.data(), bytes.size());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return static_cast<bool>(file);
}
