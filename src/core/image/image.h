#pragma once

// The program's image: width, height, 8-bit RGB bytes and, optionally, one
// 8-bit alpha byte per pixel. What the reader returns, the engines take and
// give back, the writer writes and the windows convert at their edge.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rarure {

// A value: copies copy the pixels, moves move them. Pixel (row r, column c)
// is at index c + r * Width(); its red, green and blue bytes are at three
// times that index in Rgb(), its alpha (255 opaque) at the index in Alpha().
class Image {
public:
    // No image: IsValid() is false.
    Image() = default;
    // A black, opaque image of width x height pixels (no image when either
    // is below 1).
    Image(int width, int height);
    // An image holding `rgb` (3 * width * height bytes) and, when not empty,
    // `alpha` (width * height bytes). Sizes that do not match make no image.
    Image(int width, int height, std::vector<std::uint8_t> rgb, std::vector<std::uint8_t> alpha = {});

    bool IsValid() const { return width_ > 0 && height_ > 0; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    std::size_t PixelCount() const { return static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_); }

    const std::uint8_t* Rgb() const { return rgb_.data(); }
    std::uint8_t* Rgb() { return rgb_.data(); }
    const std::vector<std::uint8_t>& RgbBytes() const { return rgb_; }

    // The red, green and blue bytes of pixel (x, y); the pixel must lie inside.
    const std::uint8_t* Pixel(int x, int y) const { return rgb_.data() + 3 * Index(x, y); }
    std::uint8_t* Pixel(int x, int y) { return rgb_.data() + 3 * Index(x, y); }

    void SetPixel(int x, int y, std::uint8_t red, std::uint8_t green, std::uint8_t blue)
    {
        std::uint8_t* p = Pixel(x, y);
        p[0] = red;
        p[1] = green;
        p[2] = blue;
    }

    bool HasAlpha() const { return !alpha_.empty(); }
    // Null when the image has no alpha.
    const std::uint8_t* Alpha() const { return alpha_.empty() ? nullptr : alpha_.data(); }
    const std::vector<std::uint8_t>& AlphaBytes() const { return alpha_; }
    // Hands over the RGB bytes, leaving no image.
    std::vector<std::uint8_t> ReleaseRgb();

    // Forgets the alpha: every pixel opaque.
    void DropAlpha() { alpha_.clear(); alpha_.shrink_to_fit(); }

    friend bool operator==(const Image& a, const Image& b)
    {
        return a.width_ == b.width_ && a.height_ == b.height_ && a.rgb_ == b.rgb_ && a.alpha_ == b.alpha_;
    }
    friend bool operator!=(const Image& a, const Image& b) { return !(a == b); }

private:
    std::size_t Index(int x, int y) const
    {
        return static_cast<std::size_t>(y) * static_cast<std::size_t>(width_) + static_cast<std::size_t>(x);
    }

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> rgb_;
    std::vector<std::uint8_t> alpha_;
};

// "" when pixel (x, y) lies in the image; otherwise the message for an
// argument `name` that names it: "--draw 20,3 is outside the 16 x 12 image".
std::string PixelOutsideImage(const std::string& name, int x, int y, const Image& image);

}  // namespace rarure
