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

namespace {

// An 8-bit value on the library's quantum scale (times 257 with 16-bit quanta).
Magick::Quantum QuantumFromByte(std::uint8_t value)
{
    using MagickCore::Quantum;  // named by the library's QuantumRange
    return static_cast<Quantum>(value * (QuantumRange / 255.0));
}

} // namespace

void CompositeSolidOver(Magick::Image& image, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                        std::uint8_t opacity)
{
    InitialiseMagick();
    image.type(Magick::TrueColorType);
    Magick::Image layer(Magick::Geometry(image.columns(), image.rows()),
                        Magick::Color(QuantumFromByte(red), QuantumFromByte(green),
                                      QuantumFromByte(blue)));
    // Every pixel of the layer gets this opacity, and the layer its matte channel.
    layer.opacity(QuantumFromByte(opacity));
    image.composite(layer, 0, 0, Magick::OverCompositeOp);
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
