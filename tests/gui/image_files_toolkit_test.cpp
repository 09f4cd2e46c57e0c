// The one image reader against the toolkit's own handlers: ordinary files
// give the pixels the toolkit's readers give.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <Magick++.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <wx/image.h>
#include <wx/log.h>

#include "widgets/image_conversion.h"
#include "app/main_app.h"
#include "core/image/image_files.h"
#include "core/image/magick_image.h"
#include "../core/hostile_image_files.h"

using namespace rarure;

namespace {

// Gives each test an empty directory. The handlers are registered in SetUp because both
// ToolkitRead and SaveWithToolkit need them to know the formats.
class ImageFilesToolkitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test programs that run side by side out of each other's files.
        dir_ = std::filesystem::temp_directory_path() / ("rarure_image_files_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
        RegisterImageHandlers();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    std::filesystem::path dir_;
};

// The reader the program had before: the toolkit's handlers, format told by content.
wxImage ToolkitRead(const std::string& path)
{
    // Silences the toolkit's log until the function returns. A failed load shows only as an image
    // that is not IsOk, which callers have to check.
    wxLogNull quiet;
    wxImage image;
    image.LoadFile(path, wxBITMAP_TYPE_ANY);
    return image;
}

// The bytes as text, so that a difference is shown compactly.
std::string Bytes(const unsigned char* data, size_t size)
{
    // The size is passed along because pixel data may contain zero bytes, which would otherwise
    // end the text early.
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Repeatable bytes rather than random ones: with seed 1 the data starts 62, 200, 87, each byte 138
// more than the last, modulo 251. The buffer is not cleared first because the loop writes all of
// it.
wxImage Noise(int W, int H, unsigned seed)
{
    wxImage image(W, H, false);
    for (int i = 0; i < W * H * 3; ++i)
        image.GetData()[i] = static_cast<unsigned char>((i * 7919u + seed * 104729u) % 251);
    return image;
}

// Five colours, for the palette formats.
wxImage FewColours(int W, int H)
{
    // 31 leaves 1 when divided by 5, so neighbouring pixels take the colours in turn and every
    // colour occurs from five pixels on.
    static const unsigned char colours[5][3] = {{0, 0, 0}, {255, 0, 0}, {12, 200, 40}, {255, 255, 255}, {90, 90, 200}};
    wxImage image(W, H, false);
    for (int i = 0; i < W * H; ++i)
        std::copy(colours[i * 31 % 5], colours[i * 31 % 5] + 3, image.GetData() + 3 * i);
    return image;
}

// The three channels are equal. As 37 is odd, all 256 levels occur before any repeats, and the 37
// by 23 images, with 851 pixels, hold them all.
wxImage Grey(int W, int H)
{
    wxImage image(W, H, false);
    for (int i = 0; i < W * H; ++i)
        std::fill_n(image.GetData() + 3 * i, 3, static_cast<unsigned char>(i * 37 % 256));
    return image;
}

// Fills alpha with every level from 0 to 255, not just the two ends, so a reader that rounds or
// multiplies by alpha shows up.
wxImage WithAlpha(wxImage image)
{
    image.InitAlpha();
    for (int i = 0; i < image.GetWidth() * image.GetHeight(); ++i)
        image.GetAlpha()[i] = static_cast<unsigned char>(i * 13 % 256);
    return image;
}

// A gentle slope that suits JPEG. At 64 by 48 the channels peak at 252, 235 and 220; an image
// wider than 64 or higher than 52 would wrap around and get sharp edges.
wxImage Smooth(int W, int H)
{
    wxImage image(W, H, false);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            unsigned char* p = image.GetData() + 3 * (y * W + x);
            p[0] = static_cast<unsigned char>(x * 4);
            p[1] = static_cast<unsigned char>(y * 5);
            p[2] = static_cast<unsigned char>((x + y) * 2);
        }
    return image;
}

bool SaveWithToolkit(const wxImage& image, const std::string& path, wxBitmapType type, const char* option = nullptr,
                     int value = 0)
{
    // The option goes on a copy, so an image shared by many cases, such as the noise, does not
    // carry it into the next save.
    wxImage copy = image.Copy();
    if (option)
        copy.SetOption(option, value);
    return copy.SaveFile(path, type);
}

// Written by the imaging library, for the formats the toolkit writes only with a palette of its own.
bool SaveWithLibrary(const wxImage& image, const std::string& path, const char* format)
{
    // Without the library the case fails through its return value. Errors from the calls below
    // arrive as Magick++ exceptions instead.
    if (!LoadImagingLibrary())
        return false;
    Magick::Image written(image.GetWidth(), image.GetHeight(), "RGB", Magick::CharPixel, image.GetData());
    // This only sets the limit of 16 colours; quantize() then applies it.
    written.quantizeColors(16);
    written.quantize();
    written.magick(format);
    written.write(path);
    return true;
}

// An animated cursor of one frame: the icon file.
std::string AnimatedCursor(const std::string& icon)
{
    // Writes the low byte first, as RIFF files need: 36 becomes the bytes 36, 0, 0, 0.
    auto little32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16),
                           static_cast<char>(v >> 24)};
    };
    // The first 36 is the chunk's length and the second opens its content: 4 + 4 + 4 + 16 + 4 + 4
    // = 36 bytes. Both must change if a field is added.
    std::string header = "anih" + little32(36) + little32(36) + little32(1) + little32(1) + std::string(16, '\0') +
                         little32(10) + little32(1);
    std::string frames = "fram" + ("icon" + little32(static_cast<std::uint32_t>(icon.size())) + icon);
    // RIFF chunks start at even positions. The padding byte is not counted in the icon chunk's own
    // length, but it is in the list's, which is taken afterwards.
    if (icon.size() % 2)
        frames += '\0';
    const std::string list = "LIST" + little32(static_cast<std::uint32_t>(frames.size())) + frames;
    const std::string body = "ACON" + header + list;
    // The length leaves out the tag and itself, so it is 8 less than the file's size.
    return "RIFF" + little32(static_cast<std::uint32_t>(body.size())) + body;
}

TEST_F(ImageFilesToolkitTest, OrdinaryFilesGiveTheToolkitReadersPixels)
{
    // The name is also the file's name in the scratch directory; write creates that file and tells
    // whether it succeeded.
    struct Case {
        const char* name;
        std::function<bool(const std::string&)> write;
    };
    // The odd width matters: a row is 111 bytes, which BMP pads to 112, so a reader that
    // mishandles padding would shift every later row.
    const wxImage noise = Noise(37, 23, 1);
    const std::vector<Case> cases = {
        {"rgb.png", [&](const std::string& p) { return SaveWithToolkit(noise, p, wxBITMAP_TYPE_PNG); }},
        {"alpha.png", [&](const std::string& p) { return SaveWithToolkit(WithAlpha(noise), p, wxBITMAP_TYPE_PNG); }},
        {"palette.png", [&](const std::string& p) {
             return SaveWithToolkit(FewColours(37, 23), p, wxBITMAP_TYPE_PNG, "PngFormat", wxPNG_TYPE_PALETTE);
         }},
        {"grey.png", [&](const std::string& p) {
             return SaveWithToolkit(Grey(37, 23), p, wxBITMAP_TYPE_PNG, "PngFormat", wxPNG_TYPE_GREY);
         }},
        {"smooth.jpg", [&](const std::string& p) { return SaveWithToolkit(Smooth(64, 48), p, wxBITMAP_TYPE_JPEG); }},
        {"noise.jpg", [&](const std::string& p) { return SaveWithToolkit(noise, p, wxBITMAP_TYPE_JPEG); }},
        {"grey.jpg", [&](const std::string& p) { return SaveWithToolkit(Grey(37, 23), p, wxBITMAP_TYPE_JPEG); }},
        // Stray bytes before the end marker, as some cameras write them: every
        // pixel is still there, so the file is read, warning and all.
        {"extraneous.jpg", [&](const std::string& p) {
             std::string jpeg = JpegBytes(FromWxImage(noise));
             // The end marker takes the last two bytes, so the insertion goes just before it. The
             // count of 3 is needed because the first stray byte is zero.
             jpeg.insert(jpeg.size() - 2, "\x00\x01\x02", 3);
             // Comparing the returned path with the expected one makes sure that the loop below
             // reads the file written here.
             return WriteTestFile(dir_, "extraneous.jpg", jpeg) == p;
         }},
        {"rgb.bmp", [&](const std::string& p) { return SaveWithToolkit(noise, p, wxBITMAP_TYPE_BMP); }},
        {"palette4.bmp", [&](const std::string& p) {
             return SaveWithToolkit(FewColours(37, 23), p, wxBITMAP_TYPE_BMP, "wxBMP_FORMAT", wxBMP_4BPP);
         }},
        {"grey8.bmp", [&](const std::string& p) {
             return SaveWithToolkit(Grey(37, 23), p, wxBITMAP_TYPE_BMP, "wxBMP_FORMAT", wxBMP_8BPP_GREY);
         }},
        {"palette8.bmp", [&](const std::string& p) { return SaveWithLibrary(Smooth(64, 48), p, "BMP3"); }},
        {"palette.gif", [&](const std::string& p) { return SaveWithLibrary(Smooth(64, 48), p, "GIF"); }},
        {"rgb.pcx", [&](const std::string& p) { return SaveWithToolkit(noise, p, wxBITMAP_TYPE_PCX); }},
        {"palette.pcx", [&](const std::string& p) { return SaveWithToolkit(FewColours(37, 23), p, wxBITMAP_TYPE_PCX); }},
        {"rgb.ppm", [&](const std::string& p) { return SaveWithToolkit(noise, p, wxBITMAP_TYPE_PNM); }},
        {"rgb.tif", [&](const std::string& p) { return SaveWithToolkit(noise, p, wxBITMAP_TYPE_TIFF); }},
        {"alpha.tif", [&](const std::string& p) { return SaveWithToolkit(WithAlpha(noise), p, wxBITMAP_TYPE_TIFF); }},
        {"rgb.tga", [&](const std::string& p) { return SaveWithToolkit(noise, p, wxBITMAP_TYPE_TGA); }},
        {"alpha.tga", [&](const std::string& p) { return SaveWithToolkit(WithAlpha(noise), p, wxBITMAP_TYPE_TGA); }},
        {"palette.xpm", [&](const std::string& p) { return SaveWithToolkit(FewColours(37, 23), p, wxBITMAP_TYPE_XPM); }},
    };
    for (const Case& c : cases) {
        const std::string path = Path(c.name);
        ASSERT_TRUE(c.write(path)) << c.name;
        // Both readers decode the same file, so what JPEG or the palette reduction lost in writing
        // does not matter; the source image is never compared.
        const wxImage expected = ToolkitRead(path);
        ASSERT_TRUE(expected.IsOk()) << c.name;
        Image read;
        const Status status = ReadImageFile(path, read);
        ASSERT_TRUE(status) << c.name << ": " << status.Reason();
        ASSERT_EQ(read.Width(), expected.GetWidth()) << c.name;
        ASSERT_EQ(read.Height(), expected.GetHeight()) << c.name;
        const size_t pixels = static_cast<size_t>(read.Width()) * read.Height();
        EXPECT_EQ(Bytes(read.Rgb(), 3 * pixels), Bytes(expected.GetData(), 3 * pixels)) << c.name;
        ASSERT_EQ(read.HasAlpha(), expected.HasAlpha()) << c.name;
        // Without alpha there is no buffer to compare, and the check above has already required
        // both sides to agree on that.
        if (expected.HasAlpha()) {
            EXPECT_EQ(Bytes(read.Alpha(), pixels), Bytes(expected.GetAlpha(), pixels)) << c.name;
        }
    }
}

TEST_F(ImageFilesToolkitTest, IconsCursorsAndTheFirstFrameOfAnAnimatedCursor)
{
    // An icon of 23 opaque rows and 9 transparent ones. The toolkit painted
    // transparent pixels in a mask colour of its own; they now come with
    // alpha 0, and every other pixel is what the toolkit read.
    const wxImage icon = Noise(32, 23, 2).Size(wxSize(32, 32), wxPoint(0, 0));
    ASSERT_TRUE(SaveWithToolkit(icon, Path("noise.ico"), wxBITMAP_TYPE_ICO));
    ASSERT_TRUE(SaveWithToolkit(icon, Path("noise.cur"), wxBITMAP_TYPE_CUR));
    std::ifstream iconFile(Path("noise.ico"), std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string iconBytes((std::istreambuf_iterator<char>(iconFile)), std::istreambuf_iterator<char>());
    WriteTestFile(dir_, "noise.ani", AnimatedCursor(iconBytes));
    for (const char* name : {"noise.ico", "noise.cur", "noise.ani"}) {
        // The animated cursor wraps the bytes of noise.ico, so that file's pixels are the ones to
        // expect from it.
        const wxImage expected = ToolkitRead(Path(std::string(name) == "noise.ani" ? "noise.ico" : name));
        // The loop tells transparent pixels by the mask; without one, the comparison would mean
        // nothing.
        ASSERT_TRUE(expected.HasMask()) << name;
        Image read;
        const Status status = ReadImageFile(Path(name), read);
        ASSERT_TRUE(status) << name << ": " << status.Reason();
        ASSERT_EQ(read.Width(), 32) << name;
        ASSERT_EQ(read.Height(), 32) << name;
        ASSERT_TRUE(read.HasAlpha()) << name;
        int transparent = 0;
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const bool masked = expected.IsTransparent(x, y);
                transparent += masked;
                EXPECT_EQ(read.Alpha()[y * 32 + x], masked ? 0 : 255) << name << " " << x << "," << y;
                // The colour under a transparent pixel is left open, since the toolkit puts its
                // mask colour there.
                if (!masked) {
                    EXPECT_EQ(read.Pixel(x, y)[0], expected.GetRed(x, y)) << name << " " << x << "," << y;
                    EXPECT_EQ(read.Pixel(x, y)[1], expected.GetGreen(x, y)) << name << " " << x << "," << y;
                    EXPECT_EQ(read.Pixel(x, y)[2], expected.GetBlue(x, y)) << name << " " << x << "," << y;
                }
            }
        // 288 pixels, the nine empty rows. Without this count, a file read as wholly transparent
        // on both sides would skip all colour checks and still pass.
        EXPECT_EQ(transparent, 32 * 9) << name;
    }
}

} // namespace
