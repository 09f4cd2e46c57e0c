// The pixel planes: the grey plane computed as the imaging library computes
// it, checked against the library itself.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>

#include <Magick++.h>
#include <gtest/gtest.h>

#include "core/image/image.h"
#include "core/image/magick_image.h"
#include "core/image/pixel_planes.h"

using namespace rarure;

namespace {

// The library's own 8-bit file export (the raw GRAY format) of the greyscale
// version of the same colours, built independently of BuildPixelPlanes.
std::vector<unsigned char> LibraryGreyExport(int W, int H, const std::vector<unsigned char>& rgb)
{
    EXPECT_TRUE(LoadImagingLibrary());
    Magick::Image image(W, H, "RGB", Magick::CharPixel, rgb.data());
    image.type(Magick::GrayscaleType);
    image.magick("GRAY");
    image.depth(8);
    Magick::Blob blob;
    image.write(&blob);
    const auto* data = static_cast<const unsigned char*>(blob.data());
    return std::vector<unsigned char>(data, data + blob.length());
}

} // namespace

TEST(PixelPlanesTest, GreyPlaneIsTheLibrarysOwnConversion)
{
    const int W = 20, H = 15;  // 300 random colours
    std::mt19937 random(20240601);
    std::vector<unsigned char> rgb(W * H * 3);
    for (unsigned char& byte : rgb)
        byte = static_cast<unsigned char>(random());

    const PixelPlanes planes = BuildPixelPlanes(Image(W, H, rgb));
    ASSERT_EQ(planes.width, W);
    ASSERT_EQ(planes.height, H);
    EXPECT_EQ(planes.colour, rgb);
    const std::vector<unsigned char> expected = LibraryGreyExport(W, H, rgb);
    ASSERT_EQ(expected.size(), planes.grey.size());
    int differences = 0;
    for (int i = 0; i < W * H; ++i) {
        differences += planes.grey[i] != expected[i];
        // What the conversion amounts to: Rec. 709 luma of the bytes, rounded.
        const double luma = 0.212656 * rgb[3 * i] + 0.715158 * rgb[3 * i + 1] + 0.072186 * rgb[3 * i + 2];
        EXPECT_EQ(planes.grey[i], std::lround(luma)) << "pixel " << i;
    }
    EXPECT_EQ(differences, 0);
}

TEST(PixelPlanesTest, KnownGreyValues)
{
    // Rounded, not truncated: (72, 255, 137) has luma 207.57 and gives 208.
    const std::vector<unsigned char> rgb = {0,   0,   0,   255, 255, 255, 255, 0,   0,  0,   255, 0,
                                            0,   0,   255, 128, 128, 128, 72,  255, 137, 203, 133, 79};
    const PixelPlanes planes = BuildPixelPlanes(Image(8, 1, rgb));
    EXPECT_EQ(planes.grey, (std::vector<std::uint8_t>{0, 255, 54, 182, 18, 128, 208, 144}));
}

// Every one of the 2^24 colours, in a 4096 x 4096 image: the grey plane is
// the library's to the last value, and so is the colour plane. An image all
// of whose pixels are grey (which the library keeps as it is) too.
TEST(PixelPlanesTest, GreyPlaneIsTheLibrarysForEveryColour)
{
    const int side = 4096;
    Image all(side, side);
    unsigned char* rgb = all.Rgb();
    for (std::uint32_t colour = 0; colour < (1u << 24); ++colour) {
        *rgb++ = static_cast<unsigned char>(colour >> 16);
        *rgb++ = static_cast<unsigned char>(colour >> 8);
        *rgb++ = static_cast<unsigned char>(colour);
    }
    Image grey(256, 1);
    for (int v = 0; v < 256; ++v)
        std::fill_n(grey.Pixel(v, 0), 3, static_cast<std::uint8_t>(v));
    for (const Image* image : {&all, &grey}) {
        const PixelPlanes fast = BuildPixelPlanes(*image);
        const PixelPlanes library = LibraryPixelPlanes(*image);
        ASSERT_EQ(library.grey.size(), static_cast<std::size_t>(image->Width()) * image->Height());
        ASSERT_EQ(fast.grey.size(), library.grey.size());
        std::size_t differences = 0;
        std::size_t first = 0;
        for (std::size_t i = 0; i < fast.grey.size(); ++i)
            if (fast.grey[i] != library.grey[i] && differences++ == 0)
                first = i;
        EXPECT_EQ(differences, 0u) << "first at colour " << first << ": " << int(fast.grey[first]) << " for "
                                   << int(library.grey[first]);
        EXPECT_TRUE(fast.colour == library.colour);
        EXPECT_EQ(fast.width, library.width);
        EXPECT_EQ(fast.height, library.height);
    }
}

TEST(PixelPlanesTest, LibraryRunsOnOneThreadOfItsOwn)
{
    ASSERT_TRUE(LoadImagingLibrary());
    EXPECT_EQ(Magick::ResourceLimits::thread(), 1u);
}

TEST(PixelPlanesTest, AnInvalidImageGivesEmptyPlanes)
{
    const PixelPlanes planes = BuildPixelPlanes(Image());
    EXPECT_EQ(planes.width, 0);
    EXPECT_TRUE(planes.grey.empty());
    EXPECT_TRUE(planes.colour.empty());
}
