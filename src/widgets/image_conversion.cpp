/*
 * Copies pixels between the core's image and the toolkit's, in both directions, with colour and
 * alpha handled as separate planes.
 */
#include "widgets/image_conversion.h"

#include <algorithm>
#include <cstdint>
#include <vector>

wxImage ToWxImage(const rarure::Image& image)
{
    if (!image.IsValid())
        return wxImage();
    // False leaves the new pixels uncleared, since the colour copy fills them.
    wxImage converted(image.Width(), image.Height(), false);
    std::copy(image.RgbBytes().begin(), image.RgbBytes().end(), converted.GetData());
    if (image.HasAlpha()) {
        converted.InitAlpha();
        std::copy(image.AlphaBytes().begin(), image.AlphaBytes().end(), converted.GetAlpha());
    }
    return converted;
}

rarure::Image FromWxImage(const wxImage& image)
{
    if (!image.IsOk() || image.GetWidth() < 1 || image.GetHeight() < 1)
        return rarure::Image();
    // Widened before multiplying, so a large picture cannot overflow int. A 2 by 2 image has 4
    // pixels, hence 12 colour bytes and 4 alpha bytes.
    const std::size_t pixels = static_cast<std::size_t>(image.GetWidth()) * static_cast<std::size_t>(image.GetHeight());
    std::vector<std::uint8_t> rgb(image.GetData(), image.GetData() + 3 * pixels);
    std::vector<std::uint8_t> alpha;
    if (image.HasAlpha())
        alpha.assign(image.GetAlpha(), image.GetAlpha() + pixels);
    return rarure::Image(image.GetWidth(), image.GetHeight(), std::move(rgb), std::move(alpha));
}
