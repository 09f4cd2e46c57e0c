#include "core/magick_image.h"

#include <cstring>
#include <mutex>

#include <wx/image.h>

void InitialiseMagick()
{
    static std::once_flag once;
    std::call_once(once, [] {
        Magick::InitializeMagick(nullptr);
        Magick::ResourceLimits::thread(1);
    });
}

Magick::Image ColourImageFrom(const wxImage& image)
{
    InitialiseMagick();
    const size_t width = static_cast<size_t>(image.GetWidth());
    const size_t height = static_cast<size_t>(image.GetHeight());
    if (width == 0 || height == 0 || !image.GetData())
        return Magick::Image();
    // Reading the bytes builds the image; a black image filled first would be replaced.
    Magick::Image colour;
    colour.read(width, height, "RGB", Magick::CharPixel, image.GetData());
    colour.type(Magick::TrueColorType);
    return colour;
}

Magick::Image GreyImageFrom(const Magick::Image& colour)
{
    Magick::Image grey(colour);
    grey.type(Magick::GrayscaleType);
    return grey;
}

std::vector<std::uint8_t> ExportBytes(Magick::Image image, const char* map)
{
    const size_t width = image.columns();
    const size_t height = image.rows();
    std::vector<std::uint8_t> bytes(width * height * std::strlen(map));
    if (!bytes.empty())
        image.write(0, 0, width, height, map, Magick::CharPixel, bytes.data());
    return bytes;
}
