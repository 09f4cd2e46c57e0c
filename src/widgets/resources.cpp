/*
 * Finds an embedded PNG by name with a linear search and decodes it again on each call; nothing is
 * cached. The bitmap and icon loaders build on the image loader, so a failed lookup or decode
 * passes through them as an invalid object.
 */
#include "widgets/resources.h"

#include <cstring>

#include <wx/mstream.h>

#include "embedded_resources.h"

wxImage LoadImageResource(const char* name)
{
    for (std::size_t i = 0; i < kEmbeddedResourceCount; ++i) {
        const EmbeddedResource& resource = kEmbeddedResources[i];
        if (std::strcmp(resource.name, name) != 0)
            continue;
        // The pictures are needed before the application registers its image
        // handlers (the main frame's icon), so make sure PNG can be read.
        if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
            wxImage::AddHandler(new wxPNGHandler);
        // Reads the embedded bytes in place; decoding is finished before the stream goes out of
        // scope.
        wxMemoryInputStream stream(resource.data, resource.size);
        wxImage image(stream, wxBITMAP_TYPE_PNG);
        wxASSERT_MSG(image.IsOk(), wxString::Format("embedded picture \"%s\" does not decode", name));
        return image;
    }
    wxFAIL_MSG(wxString::Format("no embedded picture named \"%s\"", name));
    return wxImage();
}

wxBitmap LoadBitmapResource(const char* name)
{
    const wxImage image = LoadImageResource(name);
    return image.IsOk() ? wxBitmap(image) : wxBitmap();
}

wxIcon LoadIconResource(const char* name)
{
    wxIcon icon;
    const wxBitmap bitmap = LoadBitmapResource(name);
    if (bitmap.IsOk())
        icon.CopyFromBitmap(bitmap);
    return icon;
}
