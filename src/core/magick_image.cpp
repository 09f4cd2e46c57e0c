#include "core/magick_image.h"

#include <algorithm>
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
    CompositeSolidOver(image, 0, 0, static_cast<int>(image.columns()), static_cast<int>(image.rows()), red, green,
                       blue, opacity);
}

void CompositeSolidOver(Magick::Image& image, int x, int y, int width, int height, std::uint8_t red,
                        std::uint8_t green, std::uint8_t blue, std::uint8_t opacity)
{
    InitialiseMagick();
    image.type(Magick::TrueColorType);
    // Only the part over the image is built, so a layer reaching far outside
    // costs no memory.
    const long long left = std::max<long long>(x, 0);
    const long long top = std::max<long long>(y, 0);
    const long long right = std::min<long long>(static_cast<long long>(x) + width, image.columns());
    const long long bottom = std::min<long long>(static_cast<long long>(y) + height, image.rows());
    if (right <= left || bottom <= top)
        return;  // the library reads a size of 0 as "unset", not as empty
    Magick::Image layer(Magick::Geometry(static_cast<size_t>(right - left), static_cast<size_t>(bottom - top)),
                        Magick::Color(QuantumFromByte(red), QuantumFromByte(green),
                                      QuantumFromByte(blue)));
    // Every pixel of the layer gets this opacity, and the layer its matte channel.
    layer.opacity(QuantumFromByte(opacity));
    image.composite(layer, static_cast<ssize_t>(left), static_cast<ssize_t>(top), Magick::OverCompositeOp);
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
