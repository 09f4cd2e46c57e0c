#include "core/image/pixel_planes.h"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <utility>

#include "core/image/magick_image.h"
#include "core/util/run_limits.h"

namespace rarure {

namespace {

// The library's greyscale conversion for this build (16-bit quanta, no
// floating-point pixels): each byte widened to its quantum (times 257), the
// Rec. 709 luma 0.212656 R + 0.715158 G + 0.072186 B taken in double in that
// order, rounded to a quantum as the library clamps (adding one half and
// truncating), then scaled back to 8 bits as the library exports a quantum
// as a byte. Each product depends on one byte only, so the three are looked
// up; their sum is the library's to the last bit. LibraryPixelPlanes is the
// reference this is tested against for every one of the 2^24 colours.
struct GreyTables {
    std::array<double, 256> red{}, green{}, blue{};
    GreyTables()
    {
        for (int v = 0; v < 256; ++v) {
            const double quantum = static_cast<double>(v * 257);
            red[v] = 0.212656 * quantum;
            green[v] = 0.715158 * quantum;
            blue[v] = 0.072186 * quantum;
        }
    }
};

inline std::uint8_t GreyOf(const GreyTables& t, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const double luma = t.red[r] + t.green[g] + t.blue[b];
    const double clamped = luma <= 0.0 ? 0.0 : luma >= 65535.0 ? 65535.0 : luma + 0.5;
    const auto quantum = static_cast<unsigned>(clamped);
    return static_cast<std::uint8_t>(((quantum + 128u) - ((quantum + 128u) >> 8)) >> 8);
}

// Empty planes saying why.
PixelPlanes Refused(std::string reason)
{
    PixelPlanes planes;
    planes.refusal = Status::Refused(std::move(reason));
    return planes;
}

const char kNoMemory[] = "There is not enough memory for the image's pixel planes";

std::string LimitRefusal(const Image& image)
{
    return ImageSizeRefusal(static_cast<std::uint64_t>(image.Width()), static_cast<std::uint64_t>(image.Height()),
                            ProgramImageLimits());
}

} // namespace

void GreyPlaneFromRgb(const std::uint8_t* rgb, std::size_t pixels, std::uint8_t* grey)
{
    static const GreyTables tables;
    // An image whose pixels are all grey already is kept as it is by the
    // library; the luma of a grey pixel is that grey, so nothing differs.
    for (std::size_t i = 0; i < pixels; ++i, rgb += 3)
        grey[i] = GreyOf(tables, rgb[0], rgb[1], rgb[2]);
}

PixelPlanes BuildPixelPlanes(const Image& image)
{
    if (!image.IsValid())
        return PixelPlanes{};
    if (std::string refusal = LimitRefusal(image); !refusal.empty())
        return Refused(std::move(refusal));
    try {
        Image copy = image;
        return BuildPixelPlanes(std::move(copy));
    } catch (const std::bad_alloc&) {
        return Refused(kNoMemory);
    }
}

PixelPlanes BuildPixelPlanes(Image&& image)
{
    PixelPlanes planes;
    if (!image.IsValid())
        return planes;
    if (std::string refusal = LimitRefusal(image); !refusal.empty())
        return Refused(std::move(refusal));
    const std::size_t pixels = image.PixelCount();
    const int width = image.Width(), height = image.Height();
    try {
        planes.grey.resize(pixels);
    } catch (const std::bad_alloc&) {
        return Refused(kNoMemory);
    }
    planes.colour = image.ReleaseRgb();
    GreyPlaneFromRgb(planes.colour.data(), pixels, planes.grey.data());
    planes.width = width;
    planes.height = height;
    return planes;
}

PixelPlanes LibraryPixelPlanes(const Image& image)
{
    PixelPlanes planes;
    if (!image.IsValid())
        return planes;
    const Status converted = LibraryGreyPlane(image, planes.grey);
    if (!converted)
        return Refused(converted.Reason());
    planes.colour = image.RgbBytes();
    planes.width = image.Width();
    planes.height = image.Height();
    return planes;
}

}  // namespace rarure
