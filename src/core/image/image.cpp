/*
 * Builds images whose buffers match their size, leaving the default empty image when the arguments
 * do not fit, and words the message for a pixel outside one.
 */
#include "core/image/image.h"

#include <utility>

namespace rarure {

Image::Image(int width, int height)
{
    if (width < 1 || height < 1)
        return;
    width_ = width;
    height_ = height;
    // PixelCount() reads width_ and height_, so they must be set first.
    rgb_.assign(3 * PixelCount(), 0);
}

Image::Image(int width, int height, std::vector<std::uint8_t> rgb, std::vector<std::uint8_t> alpha)
{
    if (width < 1 || height < 1)
        return;
    // Widened before multiplying, since the product could overflow int.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    if (rgb.size() != 3 * pixels || (!alpha.empty() && alpha.size() != pixels))
        return;
    width_ = width;
    height_ = height;
    rgb_ = std::move(rgb);
    alpha_ = std::move(alpha);
}

std::vector<std::uint8_t> Image::ReleaseRgb()
{
    // The move leaves width_ and height_ set, so the reset must follow for IsValid() to turn
    // false.
    std::vector<std::uint8_t> rgb = std::move(rgb_);
    *this = Image();
    return rgb;
}

std::string PixelOutsideImage(const std::string& name, int x, int y, const Image& image)
{
    if (x >= 0 && y >= 0 && x < image.Width() && y < image.Height())
        return "";
    return name + " " + std::to_string(x) + "," + std::to_string(y) + " is outside the " +
           std::to_string(image.Width()) + " x " + std::to_string(image.Height()) + " image";
}

}  // namespace rarure
