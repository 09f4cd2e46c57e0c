// The PNG and JPEG decoders give, pixel for pixel, what the imaging library's
// coders give for the same bytes, and refuse what those refuse.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "core/image/image.h"
#include "core/image/image_files.h"
#include "core/image/jpeg_decoder.h"
#include "core/image/png_decoder.h"
#include "core/image/magick_image.h"
#include "encoded_images.h"
#include "hostile_image_files.h"

using namespace rarure;

namespace {

using encoded::JpegSpec;
using encoded::PngSpec;

// The outcome of one decoding. ByLibrary and ByDecoder both fill it, so that ExpectSameAsLibrary
// can compare the two field by field; the reason says why a file was refused.
struct Decoded {
    bool read = false;
    std::string reason;
    rarure::Image image;
};

// The reference side of each comparison. The coder is named by the caller, "PNG", "JPEG" or "ICO",
// and the returned status is unpacked into the same fields that ByDecoder fills.
Decoded ByLibrary(const char* coder, const std::string& bytes)
{
    Decoded result;
    const rarure::Status status = rarure::DecodeWithLibrary(coder, bytes.data(), bytes.size(), result.image);
    result.read = status.Ok();
    result.reason = status.Reason();
    return result;
}

// The side under test. Only "PNG" leads to the PNG decoder and every other name to the JPEG
// decoder, so "ICO" must not be passed here; icons are compared through DecodeImageFile instead.
Decoded ByDecoder(const char* coder, const std::string& bytes)
{
    Decoded result;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The name is made a std::string because comparing two char pointers would compare addresses,
    // not letters.
    result.read = std::string(coder) == "PNG"
                      ? rarure::DecodePng(data, bytes.size(), ProgramImageLimits(), result.image, result.reason)
                      : rarure::DecodeJpeg(data, bytes.size(), ProgramImageLimits(), result.image, result.reason);
    return result;
}

// The first pixel whose bytes differ, for the message.
std::string FirstDifference(const rarure::Image& a, const rarure::Image& b)
{
    // Both images must have the same size, since the loop runs over the pixels of the first and
    // reads the second at the same index. Alpha is compared only when both images have it; if just
    // one has, the colours alone decide and the result can be "none".
    for (std::size_t i = 0; i < a.PixelCount(); ++i) {
        const bool rgb = std::equal(a.Rgb() + 3 * i, a.Rgb() + 3 * i + 3, b.Rgb() + 3 * i);
        const bool alpha = !a.HasAlpha() || !b.HasAlpha() || a.Alpha()[i] == b.Alpha()[i];
        if (!rgb || !alpha) {
            auto pixel = [i](const rarure::Image& image) {
                std::string text = std::to_string(image.Rgb()[3 * i]) + "," + std::to_string(image.Rgb()[3 * i + 1]) +
                                   "," + std::to_string(image.Rgb()[3 * i + 2]);
                return image.HasAlpha() ? text + " alpha " + std::to_string(image.Alpha()[i]) : text;
            };
            return "pixel " + std::to_string(i) + ": library " + pixel(a) + ", decoder " + pixel(b);
        }
    }
    return "none";
}

// Both read the file, to the same pixels, or both refuse it.
void ExpectSameAsLibrary(const std::string& name, const char* coder, const std::string& bytes)
{
    // The trace puts the case's name on each failure, as the callers run this in loops. A failed
    // ASSERT returns from this function only, so the caller's loop goes on to its next case.
    SCOPED_TRACE(name);
    ASSERT_FALSE(bytes.empty());
    const Decoded library = ByLibrary(coder, bytes);
    const Decoded decoder = ByDecoder(coder, bytes);
    ASSERT_EQ(decoder.read, library.read) << "library: " << library.reason << "; decoder: " << decoder.reason;
    if (!library.read) {
        // The decoders' reasons for an invalid file are their own.
        const std::string invalid = "It is not a valid " + std::string(coder) + " file (";
        // rfind with position 0 asks whether the reason begins with the phrase. When the library
        // calls the file invalid, only that opening has to agree, as the words in the brackets may
        // differ; a refusal for some other reason must be worded exactly alike.
        if (library.reason.rfind(invalid, 0) == 0) {
            EXPECT_EQ(decoder.reason.rfind(invalid, 0), 0u) << decoder.reason;
        } else {
            EXPECT_EQ(decoder.reason, library.reason);
        }
        return;
    }
    EXPECT_EQ(decoder.reason, "");
    // The sizes are asserted, not just expected, because FirstDifference below walks both images
    // by one pixel count. It runs only when the comparison fails, so equal images cost nothing
    // extra.
    ASSERT_EQ(decoder.image.Width(), library.image.Width());
    ASSERT_EQ(decoder.image.Height(), library.image.Height());
    EXPECT_EQ(decoder.image.HasAlpha(), library.image.HasAlpha());
    EXPECT_TRUE(decoder.image == library.image) << FirstDifference(library.image, decoder.image);
}

std::string FileBytes(const std::string& path)
{
    // Binary mode keeps each byte as it is stored. A file that cannot be opened gives an empty
    // string, the same as an empty file.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Samples below 2^depth that take every value of a small depth and a spread
// of the large ones (16-bit ones on both sides of each rounding step).
std::vector<std::uint16_t> Samples(std::size_t count, int depth, unsigned seed)
{
    // The same arguments give the same samples, so a failure can be repeated. At depth 8 with seed
    // 8 the first sample is 837832 % 256 = 200 and the second (837832 + 7919 + 1) % 256 = 184. At
    // depth 16 the modulus is 65536, so the largest value still fits the 16 bits.
    std::vector<std::uint16_t> samples(count);
    const std::uint32_t modulus = 1u << depth;
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::uint16_t>((i * 7919u + seed * 104729u + (i * i) % 97u) % modulus);
    return samples;
}

// A photograph-like picture: gradients with some texture.
std::vector<std::uint8_t> Picture(int W, int H, int components)
{
    // Components are interleaved, pixel by pixel and row by row. Sums above 255 wrap, which puts
    // hard edges among the gradients: in a 37 x 23 picture of three components the last sample is
    // 180 + 198 + 21 + 80 = 479, stored as 223.
    std::vector<std::uint8_t> samples(static_cast<std::size_t>(W) * H * components);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            for (int c = 0; c < components; ++c)
                samples[(static_cast<std::size_t>(y) * W + x) * components + c] =
                    static_cast<std::uint8_t>(x * 5 + y * 3 * (c + 1) + (x * y * (c + 7)) % 23 + 40 * c);
    return samples;
}

// The fixture holds no state; it only groups the tests under one name, so none of them depends on
// another having run.
class ImageDecodersTest : public ::testing::Test {};

// The default width of 37 is no multiple of 8, so rows of small depths end inside a byte: at 1 bit
// a row takes 37 bits, four whole bytes and 5 bits of a fifth. The depth also serves as the seed
// of the samples.
PngSpec Png(int colourType, int depth, int W = 37, int H = 23)
{
    PngSpec spec;
    spec.width = W;
    spec.height = H;
    spec.colourType = colourType;
    spec.bitDepth = depth;
    spec.samples = Samples(static_cast<std::size_t>(W) * H * encoded::PngChannels(colourType), depth, depth);
    return spec;
}

// Samples are reduced to indexes below `colours`, which must be at least 1 and no more than the
// depth can index. The entries wrap to bytes: number 5 is (265, 100, 175), stored as (9, 100,
// 175). As 53 is odd, no two of up to 256 entries share a red value, so a wrong index shows in the
// pixels.
PngSpec Palette(int depth, int colours, int W = 37, int H = 23)
{
    PngSpec spec = Png(PNG_COLOR_TYPE_PALETTE, depth, W, H);
    for (std::uint16_t& s : spec.samples)
        s = static_cast<std::uint16_t>(s % colours);
    for (int i = 0; i < colours; ++i)
        spec.palette.push_back({static_cast<png_byte>(i * 53), static_cast<png_byte>(255 - i * 31),
                                static_cast<png_byte>(i * i * 7)});
    return spec;
}

// The transparent value is taken from the image itself, so at least one pixel matches it. The
// image needs six samples or more, and the value is in the file's own depth, as the samples are.
PngSpec WithTransparentGrey(PngSpec spec)
{
    spec.transparentColour = true;
    spec.transparent.gray = spec.samples[5];
    return spec;
}

// The colour is that of the sixth pixel, read before the loop changes samples. The loop writes at
// 0, 21, 42 and so on, never at 15 where that pixel starts, so the original match remains as well.
PngSpec WithTransparentRgb(PngSpec spec)
{
    spec.transparentColour = true;
    spec.transparent.red = spec.samples[3 * 5];
    spec.transparent.green = spec.samples[3 * 5 + 1];
    spec.transparent.blue = spec.samples[3 * 5 + 2];
    // Some pixels the colour exactly, some off by one in a low byte only.
    for (std::size_t i = 0; i + 2 < spec.samples.size(); i += 3 * 7) {
        spec.samples[i] = spec.transparent.red;
        spec.samples[i + 1] = spec.transparent.green;
        // The index grows by 21, so it is even and odd in turn: the pixel at 0 matches exactly,
        // the one at 21 has the lowest bit of its blue flipped, the one at 42 matches again. In a
        // 16-bit file the flipped pixel has the same high byte, so a comparison made after
        // reduction to 8 bits would wrongly find it transparent.
        spec.samples[i + 2] = static_cast<std::uint16_t>(spec.transparent.blue ^ (i % 2));
    }
    return spec;
}

// Like the other helpers that modify a spec, this takes a copy and returns it. Calls can therefore
// be nested, and a spec such as palette4Alpha below can be used both plain and interlaced.
PngSpec Interlaced(PngSpec spec)
{
    spec.interlaced = true;
    return spec;
}

// The callback adds ancillary chunks through libpng's own setters, for properties the spec has no
// field for. Whatever it captures by reference must still exist when the spec is encoded.
PngSpec WithChunks(PngSpec spec, std::function<void(png_structp, png_infop)> chunks)
{
    spec.chunks = std::move(chunks);
    return spec;
}

// No expected pixels are stored: each row is encoded in memory and the library's reading of those
// bytes is the expectation. A new layout needs only a new row.
TEST_F(ImageDecodersTest, PngFilesOfEveryLayoutGiveTheLibrarysPixels)
{
    // Lambdas in the table hold both profiles by reference and run when the loop at the end
    // encodes the rows, so the vectors must stay in this scope. The grey files get the grey
    // profile and the RGB files the other.
    const std::vector<png_byte> icc = encoded::MinimalIccProfile(false);
    const std::vector<png_byte> greyIcc = encoded::MinimalIccProfile(true);
    // A tRNS chunk may be shorter than the palette, and the entries it does not reach are opaque.
    // Here five of the 200 colours have an alpha of their own and the other 195 count as 255.
    PngSpec partlyTransparent = Palette(8, 200);
    partlyTransparent.paletteAlpha = {0, 10, 128, 255, 77};
    // Transparency is declared but no pixel uses it. What matters here, as for opaqueRgba below,
    // is whether the image is said to have alpha: ExpectSameAsLibrary compares that apart from the
    // pixels.
    PngSpec opaquePalette = Palette(4, 12);
    opaquePalette.paletteAlpha.assign(12, 255);
    PngSpec palette4Alpha = Palette(4, 9);
    palette4Alpha.paletteAlpha = {255, 0, 99};
    PngSpec opaqueRgba = Png(PNG_COLOR_TYPE_RGBA, 8);
    for (std::size_t i = 3; i < opaqueRgba.samples.size(); i += 4)
        opaqueRgba.samples[i] = 255;
    // One text of each kind, plain, compressed and international, with chunks that describe the
    // picture without changing its samples. A decoder that painted the background in or cut
    // samples down to their significant bits would no longer match the library. The resolution,
    // 2835 pixels per metre, is 72 per inch.
    const auto text = [](png_structp png, png_infop info) {
        png_text texts[3] = {};
        texts[0].compression = PNG_TEXT_COMPRESSION_NONE;
        texts[0].key = const_cast<char*>("Title");
        texts[0].text = const_cast<char*>("A test");
        texts[1].compression = PNG_TEXT_COMPRESSION_zTXt;
        texts[1].key = const_cast<char*>("Comment");
        texts[1].text = const_cast<char*>("compressed text, compressed text, compressed text");
        texts[2].compression = PNG_ITXT_COMPRESSION_zTXt;
        texts[2].key = const_cast<char*>("Description");
        texts[2].text = const_cast<char*>("international text");
        png_set_text(png, info, texts, 3);
        png_color_16 background{};
        background.red = 200;
        png_set_bKGD(png, info, &background);
        png_set_pHYs(png, info, 2835, 2835, PNG_RESOLUTION_METER);
        png_color_8 significant{5, 6, 5, 8, 0};
        png_set_sBIT(png, info, &significant);
    };
    // The tiny interlaced rows leave some of the seven Adam7 passes without pixels. At 3 x 2 only
    // passes 1, 4, 6 and 7 hold any, and at 1 x 1 only the first; a decoder must skip the empty
    // ones without losing its place in the data.
    const struct {
        const char* name;
        PngSpec spec;
    } cases[] = {
        {"grey 1-bit", Png(PNG_COLOR_TYPE_GRAY, 1)},
        {"grey 2-bit", Png(PNG_COLOR_TYPE_GRAY, 2)},
        {"grey 4-bit", Png(PNG_COLOR_TYPE_GRAY, 4)},
        {"grey 8-bit", Png(PNG_COLOR_TYPE_GRAY, 8)},
        {"grey 16-bit", Png(PNG_COLOR_TYPE_GRAY, 16)},
        {"grey 1-bit tRNS", WithTransparentGrey(Png(PNG_COLOR_TYPE_GRAY, 1))},
        {"grey 2-bit tRNS", WithTransparentGrey(Png(PNG_COLOR_TYPE_GRAY, 2))},
        {"grey 4-bit tRNS", WithTransparentGrey(Png(PNG_COLOR_TYPE_GRAY, 4))},
        {"grey 8-bit tRNS", WithTransparentGrey(Png(PNG_COLOR_TYPE_GRAY, 8))},
        {"grey 16-bit tRNS", WithTransparentGrey(Png(PNG_COLOR_TYPE_GRAY, 16))},
        {"grey and alpha 8-bit", Png(PNG_COLOR_TYPE_GRAY_ALPHA, 8)},
        {"grey and alpha 16-bit", Png(PNG_COLOR_TYPE_GRAY_ALPHA, 16)},
        {"palette 1-bit", Palette(1, 2)},
        {"palette 2-bit", Palette(2, 3)},
        {"palette 4-bit", Palette(4, 16)},
        {"palette 8-bit", Palette(8, 256)},
        {"palette with a partial tRNS", partlyTransparent},
        {"palette with an opaque tRNS", opaquePalette},
        {"palette 4-bit tRNS", palette4Alpha},
        {"RGB 8-bit", Png(PNG_COLOR_TYPE_RGB, 8)},
        {"RGB 16-bit", Png(PNG_COLOR_TYPE_RGB, 16)},
        {"RGB 8-bit tRNS", WithTransparentRgb(Png(PNG_COLOR_TYPE_RGB, 8))},
        {"RGB 16-bit tRNS", WithTransparentRgb(Png(PNG_COLOR_TYPE_RGB, 16))},
        {"RGBA 8-bit", Png(PNG_COLOR_TYPE_RGBA, 8)},
        {"RGBA 16-bit", Png(PNG_COLOR_TYPE_RGBA, 16)},
        {"RGBA all opaque", opaqueRgba},
        {"1 x 1 RGB", Png(PNG_COLOR_TYPE_RGB, 8, 1, 1)},
        {"1 x 1 grey 16-bit", Png(PNG_COLOR_TYPE_GRAY, 16, 1, 1)},
        {"interlaced RGB 8-bit", Interlaced(Png(PNG_COLOR_TYPE_RGB, 8))},
        {"interlaced RGBA 16-bit", Interlaced(Png(PNG_COLOR_TYPE_RGBA, 16))},
        {"interlaced grey 2-bit tRNS", Interlaced(WithTransparentGrey(Png(PNG_COLOR_TYPE_GRAY, 2)))},
        {"interlaced palette 4-bit tRNS", Interlaced(palette4Alpha)},
        {"interlaced grey and alpha", Interlaced(Png(PNG_COLOR_TYPE_GRAY_ALPHA, 8))},
        {"interlaced 1 x 1", Interlaced(Png(PNG_COLOR_TYPE_RGBA, 8, 1, 1))},
        {"interlaced 3 x 2", Interlaced(Png(PNG_COLOR_TYPE_RGBA, 8, 3, 2))},
        {"gAMA 1.0", WithChunks(Png(PNG_COLOR_TYPE_RGB, 8), [](png_structp p, png_infop i) { png_set_gAMA(p, i, 1.0); })},
        {"grey gAMA 1.0", WithChunks(Png(PNG_COLOR_TYPE_GRAY, 8), [](png_structp p, png_infop i) { png_set_gAMA(p, i, 1.0); })},
        {"gAMA 1/2.2 and cHRM", WithChunks(Png(PNG_COLOR_TYPE_RGB, 16),
                                           [](png_structp p, png_infop i) {
                                               // PNG stores gamma in units of 1/100000, so this
                                               // becomes 45455. The chromaticities that follow are
                                               // x and y of the white point, then of red, green and
                                               // blue, here those of sRGB.
                                               png_set_gAMA(p, i, 1 / 2.2);
                                               png_set_cHRM(p, i, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06);
                                           })},
        {"gAMA 0.8 RGBA", WithChunks(Png(PNG_COLOR_TYPE_RGBA, 8), [](png_structp p, png_infop i) { png_set_gAMA(p, i, 0.8); })},
        {"sRGB", WithChunks(Png(PNG_COLOR_TYPE_RGB, 8),
                            [](png_structp p, png_infop i) { png_set_sRGB_gAMA_and_cHRM(p, i, PNG_sRGB_INTENT_PERCEPTUAL); })},
        {"iCCP", WithChunks(Png(PNG_COLOR_TYPE_RGB, 8),
                            [&](png_structp p, png_infop i) {
                                png_set_iCCP(p, i, "profile", 0, icc.data(), static_cast<png_uint_32>(icc.size()));
                            })},
        {"grey iCCP", WithChunks(Png(PNG_COLOR_TYPE_GRAY, 8),
                                 [&](png_structp p, png_infop i) {
                                     png_set_iCCP(p, i, "grey", 0, greyIcc.data(),
                                                  static_cast<png_uint_32>(greyIcc.size()));
                                 })},
        {"text, background, resolution, significant bits", WithChunks(Png(PNG_COLOR_TYPE_RGB, 8), text)},
        // Grey of a gAMA above 0.75 is linear grey to the library, which it
        // converts to sRGB; at 0.75 and below it is taken as it is.
        {"grey gAMA 0.75", WithChunks(Png(PNG_COLOR_TYPE_GRAY, 8), [](png_structp p, png_infop i) { png_set_gAMA_fixed(p, i, 75000); })},
        {"grey gAMA 0.75001", WithChunks(Png(PNG_COLOR_TYPE_GRAY, 8), [](png_structp p, png_infop i) { png_set_gAMA_fixed(p, i, 75001); })},
        {"grey 16-bit gAMA 2.2", WithChunks(Png(PNG_COLOR_TYPE_GRAY, 16), [](png_structp p, png_infop i) { png_set_gAMA(p, i, 2.2); })},
        {"grey 1-bit gAMA 1.0", WithChunks(Png(PNG_COLOR_TYPE_GRAY, 1), [](png_structp p, png_infop i) { png_set_gAMA(p, i, 1.0); })},
        {"grey 4-bit tRNS gAMA 1.0", WithChunks(WithTransparentGrey(Png(PNG_COLOR_TYPE_GRAY, 4)),
                                                [](png_structp p, png_infop i) { png_set_gAMA(p, i, 1.0); })},
        {"grey 16-bit tRNS gAMA 1.0", WithChunks(WithTransparentGrey(Png(PNG_COLOR_TYPE_GRAY, 16)),
                                                 [](png_structp p, png_infop i) { png_set_gAMA(p, i, 1.0); })},
        {"grey and alpha 16-bit gAMA 1.0", WithChunks(Png(PNG_COLOR_TYPE_GRAY_ALPHA, 16),
                                                      [](png_structp p, png_infop i) { png_set_gAMA(p, i, 1.0); })},
        {"interlaced grey and alpha gAMA 1.0", WithChunks(Interlaced(Png(PNG_COLOR_TYPE_GRAY_ALPHA, 8)),
                                                          [](png_structp p, png_infop i) { png_set_gAMA(p, i, 1.0); })},
        {"grey gAMA 1.0 and iCCP", WithChunks(Png(PNG_COLOR_TYPE_GRAY, 8), [&](png_structp p, png_infop i) {
             // A gamma of 1.0 alone would make this linear grey, but the file also carries a
             // profile. The row holds the decoder to whichever of the two the library lets decide.
             png_set_gAMA(p, i, 1.0);
             png_set_iCCP(p, i, "grey", 0, greyIcc.data(), static_cast<png_uint_32>(greyIcc.size()));
         })},
        {"palette gAMA 1.0", WithChunks(Palette(8, 256), [](png_structp p, png_infop i) { png_set_gAMA(p, i, 1.0); })},
        {"RGB gAMA 1.0 and other primaries", WithChunks(Png(PNG_COLOR_TYPE_RGB, 8), [](png_structp p, png_infop i) {
             // The gamma threshold described above is for grey. This row shows what the library
             // makes of a linear gamma on colour samples, together with primaries that are not
             // those of sRGB.
             png_set_gAMA(p, i, 1.0);
             png_set_cHRM(p, i, 0.3457, 0.3585, 0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001);
         })},
    };
    for (const auto& c : cases)
        ExpectSameAsLibrary(c.name, "PNG", encoded::EncodePng(c.spec));
}

// The faults are put into bytes already encoded. The table does not state whether a file is read
// or refused: a row passes when both sides agree, so a change in the library's tolerance shows up
// here as a difference.
TEST_F(ImageDecodersTest, PngFilesWithBenignFaultsAreReadAsTheLibraryReadsThem)
{
    using encoded::PngChunk;
    using encoded::WithChunkBefore;
    // The base for most rows. Its last 12 bytes are the IEND chunk, four each of length, type and
    // checksum with no data between, which is why the "no IEND" row cuts off exactly that many.
    const std::string rgb = encoded::EncodePng(Png(PNG_COLOR_TYPE_RGB, 8));
    // A palette of 3 colours and indexes up to 15.
    const std::string shortPalette = encoded::WithChunkReplaced(encoded::EncodePng(Palette(4, 16)), "PLTE",
                                                                PngChunk("PLTE", std::string(9, '\x50')));
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"an unknown ancillary chunk", WithChunkBefore(rgb, "IDAT", PngChunk("abCd", "some data"))},
        {"an unknown ancillary chunk after the pixels", WithChunkBefore(rgb, "IEND", PngChunk("abCd", "some data"))},
        {"an unknown critical chunk", WithChunkBefore(rgb, "IDAT", PngChunk("ABCD", "some data"))},
        {"an empty IDAT after a text chunk",
         WithChunkBefore(rgb, "IEND", PngChunk("tEXt", std::string("k\0v", 3)) + PngChunk("IDAT", ""))},
        {"a damaged text chunk", WithDamagedTextChunk(rgb)},
        {"palette indexes past the palette", shortPalette},
        {"interlaced palette indexes past the palette",
         encoded::WithChunkReplaced(encoded::EncodePng(Interlaced(Palette(8, 256))), "PLTE",
                                    PngChunk("PLTE", std::string(3 * 255, '\x50')))},
        {"a tRNS longer than the palette",
         WithChunkBefore(encoded::EncodePng(Palette(8, 4)), "IDAT", PngChunk("tRNS", std::string(9, '\x40')))},
        {"no IEND", rgb.substr(0, rgb.size() - 12)},
        {"bytes after IEND", rgb + "trailing bytes"},
        // libpng weighs the chunks against each other: sRGB wins.
        {"grey gAMA 1.0 and sRGB",
         WithChunkBefore(encoded::EncodePng(WithChunks(Png(PNG_COLOR_TYPE_GRAY, 8),
                                                       [](png_structp p, png_infop i) { png_set_gAMA(p, i, 1.0); })),
                         "IDAT", PngChunk("sRGB", std::string(1, '\0')))},
    };
    for (const auto& c : cases)
        ExpectSameAsLibrary(c.name, "PNG", c.bytes);
}

JpegSpec Jpeg(int W, int H, std::vector<std::pair<int, int>> sampling = {})
{
    JpegSpec spec;
    spec.width = W;
    spec.height = H;
    spec.sampling = std::move(sampling);
    spec.samples = Picture(W, H, 3);
    return spec;
}

// Components, colour spaces and samples have to change together: the picture made by Jpeg has
// three samples a pixel, so it is replaced by one with a single sample a pixel.
JpegSpec Grey(int W, int H)
{
    JpegSpec spec = Jpeg(W, H);
    spec.components = 1;
    spec.input = JCS_GRAYSCALE;
    spec.stored = JCS_GRAYSCALE;
    spec.samples = Picture(W, H, 1);
    return spec;
}

// The samples handed in are always CMYK; `stored` chooses whether they are kept so or converted to
// YCCK in the file. The Adobe marker is what tells the two apart on reading, and without it
// libjpeg takes four components for plain CMYK.
JpegSpec Cmyk(J_COLOR_SPACE stored, bool adobe = true)
{
    JpegSpec spec = Jpeg(37, 23);
    spec.components = 4;
    spec.input = JCS_CMYK;
    spec.stored = stored;
    spec.adobeMarker = adobe;
    spec.samples = Picture(37, 23, 4);
    return spec;
}

JpegSpec Progressive(JpegSpec spec)
{
    spec.progressive = true;
    return spec;
}

JpegSpec Restarts(JpegSpec spec)
{
    spec.restartRows = 1;
    return spec;
}

JpegSpec Quality(JpegSpec spec, int quality)
{
    spec.quality = quality;
    return spec;
}

// The JPEG with `junk` inserted just before the first `marker`.
std::string WithBytesBefore(const std::string& jpeg, const char* marker, const std::string& junk)
{
    // The marker must occur in the file: if it is not found, the second substr throws
    // std::out_of_range. Entropy-coded data cannot produce a false match for the end marker, since
    // JPEG follows each 0xFF byte there with a zero.
    const std::size_t at = jpeg.find(marker);
    return jpeg.substr(0, at) + junk + jpeg.substr(at);
}

TEST_F(ImageDecodersTest, JpegFilesOfEveryLayoutGiveTheLibrarysPixels)
{
    // Each pair is a component's horizontal and vertical sampling factor, luma first. With {2, 2}
    // before two {1, 1}, one chroma sample covers 2 x 2 pixels and the file is coded in blocks of
    // 16 x 16, so 37 x 23 is padded to 48 x 32 and the decoder has to crop it again.
    const std::vector<std::pair<int, int>> s444 = {{1, 1}, {1, 1}, {1, 1}}, s422 = {{2, 1}, {1, 1}, {1, 1}},
                                           s420 = {{2, 2}, {1, 1}, {1, 1}}, s440 = {{1, 2}, {1, 1}, {1, 1}},
                                           s411 = {{4, 1}, {1, 1}, {1, 1}};
    JpegSpec rgbStored = Jpeg(37, 23, s444);
    rgbStored.stored = JCS_RGB;
    JpegSpec arithmetic = Jpeg(37, 23, s420);
    arithmetic.arithmetic = true;
    // Two components belong to no colour space libjpeg knows, so it is told JCS_UNKNOWN on both
    // sides and converts nothing. The samples are again made anew to match the component count.
    JpegSpec twoComponents = Jpeg(37, 23);
    twoComponents.components = 2;
    twoComponents.input = JCS_UNKNOWN;
    twoComponents.stored = JCS_UNKNOWN;
    twoComponents.samples = Picture(37, 23, 2);
    const std::string plain = encoded::EncodeJpeg(Jpeg(37, 23, s420));
    JpegSpec bitByBit = Jpeg(16, 16, s444);
    // The two scan counts lie on either side of a thousand. Both fit passes of 190 scans, one for
    // the DC values and 63 AC scans for each of three components: 6 x 190 = 1140 and 5 x 190 =
    // 950.
    bitByBit.bitByBit = 5;  // 1140 scans
    JpegSpec fewerScans = Jpeg(16, 16, s444);
    fewerScans.bitByBit = 4;  // 950 scans
    // The Exif row puts two segments straight after the two bytes of the start marker. A segment's
    // length counts itself but not its marker, so 0x22 (34) belongs to a string of 36 bytes and
    // 0x10 (16) to one of 18; the string sizes must change with the contents. The orientation it
    // declares is 6, a rotated picture, and the decoder must treat that as the library does.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"4:4:4", encoded::EncodeJpeg(Jpeg(37, 23, s444))},
        {"4:2:2", encoded::EncodeJpeg(Jpeg(37, 23, s422))},
        {"4:2:0", plain},
        {"4:4:0", encoded::EncodeJpeg(Jpeg(37, 23, s440))},
        {"4:1:1", encoded::EncodeJpeg(Jpeg(37, 23, s411))},
        {"4:2:0 of 1 x 1", encoded::EncodeJpeg(Jpeg(1, 1, s420))},
        {"4:2:0 of 17 x 9", encoded::EncodeJpeg(Jpeg(17, 9, s420))},
        {"4:2:2 of 64 x 48", encoded::EncodeJpeg(Jpeg(64, 48, s422))},
        {"quality 100", encoded::EncodeJpeg(Quality(Jpeg(37, 23, s444), 100))},
        {"quality 20", encoded::EncodeJpeg(Quality(Jpeg(37, 23, s420), 20))},
        {"progressive 4:2:0", encoded::EncodeJpeg(Progressive(Jpeg(37, 23, s420)))},
        {"progressive 4:4:4", encoded::EncodeJpeg(Progressive(Jpeg(37, 23, s444)))},
        {"progressive grey", encoded::EncodeJpeg(Progressive(Grey(37, 23)))},
        {"restart markers", encoded::EncodeJpeg(Restarts(Jpeg(37, 23, s420)))},
        {"progressive with restart markers", encoded::EncodeJpeg(Restarts(Progressive(Jpeg(37, 23, s422))))},
        {"arithmetic coding", encoded::EncodeJpeg(arithmetic)},
        {"grey", encoded::EncodeJpeg(Grey(37, 23))},
        {"grey 1 x 1", encoded::EncodeJpeg(Grey(1, 1))},
        {"stored as RGB", encoded::EncodeJpeg(rgbStored)},
        {"CMYK", encoded::EncodeJpeg(Cmyk(JCS_CMYK))},
        {"YCCK", encoded::EncodeJpeg(Cmyk(JCS_YCCK))},
        {"progressive YCCK", encoded::EncodeJpeg(Progressive(Cmyk(JCS_YCCK)))},
        {"CMYK without the Adobe marker", encoded::EncodeJpeg(Cmyk(JCS_CMYK, false))},
        {"two components", encoded::EncodeJpeg(twoComponents)},
        {"950 scans", encoded::EncodeJpeg(fewerScans)},
        {"1140 scans", encoded::EncodeJpeg(bitByBit)},
        {"Exif orientation and colour profile markers",
         plain.substr(0, 2) + std::string("\xFF\xE1\x00\x22" "Exif\0\0" "MM\0\x2A\0\0\0\x08\0\x01" "\x01\x12\0\x03\0\0\0\x01\0\x06\0\0" "\0\0\0\0", 36) +
             std::string("\xFF\xE2\x00\x10" "ICC_PROFILE\0\x01\x01", 18) + plain.substr(2)},
        {"stray bytes before the end", WithBytesBefore(plain, "\xFF\xD9", std::string("\x00\x01\x02", 3))},
        {"stray bytes before the scan", WithBytesBefore(plain, "\xFF\xDA", "junk")},
    };
    for (const auto& c : cases)
        ExpectSameAsLibrary(c.name, "JPEG", c.bytes);
}

// An icon whose first image is a PNG file is read by the PNG decoder, to the
// pixels the library's icon coder gives.
TEST_F(ImageDecodersTest, IconsOfPngImagesGiveTheLibrarysPixels)
{
    // Only the first four of the 40 colours have an alpha of their own, so the icon mixes
    // transparent, half transparent and opaque pixels.
    PngSpec palette = Palette(8, 40, 32, 32);
    palette.paletteAlpha = {0, 100, 255, 3};
    const struct {
        const char* name;
        PngSpec spec;
    } cases[] = {
        {"RGBA", Png(PNG_COLOR_TYPE_RGBA, 8, 32, 32)},
        {"RGB", Png(PNG_COLOR_TYPE_RGB, 8, 48, 48)},
        {"palette with tRNS", palette},
        {"grey 16-bit", Png(PNG_COLOR_TYPE_GRAY, 16, 16, 16)},
        {"256 x 256 RGBA", Png(PNG_COLOR_TYPE_RGBA, 8, 256, 256)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An icon's directory has one byte for each side and writes 256 as 0, so the 256 x 256 row
        // is the one where the directory cannot state the size directly.
        const std::string icon = encoded::IconOfPng(encoded::EncodePng(c.spec), c.spec.width, c.spec.height);
        const Decoded library = ByLibrary("ICO", icon);
        ASSERT_TRUE(library.read) << library.reason;
        rarure::Image read;
        // No coder is named here: the program has to recognise the icon from its bytes and find
        // the PNG inside. The assertions in this loop stand in the test itself, so a failing icon
        // ends the test, unlike a failure inside ExpectSameAsLibrary.
        const rarure::Status status = DecodeImageFile(std::vector<unsigned char>(icon.begin(), icon.end()), read);
        ASSERT_TRUE(status) << status.Reason();
        // This is the library's PNG coder, not the program's decoder, although the variable and
        // the failure message say "decoder". It shows that wrapping the PNG in an icon does not
        // alter the pixels the library gives.
        const Decoded decoder = ByLibrary("PNG", encoded::EncodePng(c.spec));  // the same image as a file of its own
        EXPECT_TRUE(decoder.image == library.image) << FirstDifference(library.image, decoder.image);
        ASSERT_EQ(read.Width(), library.image.Width());
        ASSERT_EQ(read.Height(), library.image.Height());
        ASSERT_EQ(read.HasAlpha(), library.image.HasAlpha());
        // The comparison reads as many bytes from `read` as the library's image has, which the
        // size assertions above make valid; the alpha comparison relies on them in the same way.
        EXPECT_TRUE(std::equal(library.image.Rgb(), library.image.Rgb() + 3 * library.image.PixelCount(), read.Rgb()));
        if (read.HasAlpha()) {
            EXPECT_TRUE(std::equal(library.image.Alpha(), library.image.Alpha() + library.image.PixelCount(),
                                   read.Alpha()));
        }
    }
}

// Files the decoders refuse: libpng's or libjpeg's own words, or the
// decoders' where those would mislead, and nothing on the standard streams.
TEST_F(ImageDecodersTest, CorruptFilesAreRefusedWithWhatIsWrong)
{
    using encoded::PngChunk;
    const std::string png = encoded::EncodePng(Png(PNG_COLOR_TYPE_RGB, 8));
    const std::size_t idat = encoded::FindChunk(png, "IDAT");
    std::string badCrc = png;
    // From the start of the chunk, 8 bytes of length and type and then the data lead to the
    // checksum. The data stays intact, so nothing but the checksum can give the fault away.
    badCrc[idat + 8 + encoded::ChunkLength(png, idat)] ^= 0x55;  // the checksum itself
    std::string badDepth = png;
    // Byte 24 follows the signature (8), the chunk's length and type (8), the width (4) and the
    // height (4). The chunk is then rebuilt from its 13 data bytes, because with a stale checksum
    // the file would be refused for that and not for its depth.
    badDepth[24] = 3;  // bit depth 3, and the header's checksum made right again
    badDepth = encoded::WithChunkReplaced(badDepth, "IHDR", PngChunk("IHDR", badDepth.substr(16, 13)));
    std::string badZlib = png.substr(idat + 8, encoded::ChunkLength(png, idat));
    // The low four bits of the first zlib byte name the compression method, and 8 is deflate; here
    // they are 9.
    badZlib[0] = 0x09;  // not a deflate stream
    // The substr is empty, so the chunk is there but holds no data at all; the damaged byte plays
    // no part.
    const std::string shortData = encoded::WithChunkReplaced(png, "IDAT", PngChunk("IDAT", badZlib.substr(0, 0)));
    const std::string jpeg = encoded::EncodeJpeg(Jpeg(37, 23));
    std::string corruptScan = jpeg;
    // The scan header of three components is 14 bytes with its marker, so 20 lands inside the
    // coded data, and stopping 40 bytes early leaves the end marker whole. Each seventh byte
    // becomes 0xFF, or 0 if it was 0xFF already, so every byte touched really changes.
    for (std::size_t i = jpeg.find("\xFF\xDA") + 20; i < jpeg.size() - 40; i += 7)
        corruptScan[i] = static_cast<char>(corruptScan[i] == '\xFF' ? 0 : 0xFF);
    std::string noSize = jpeg;
    const std::size_t sof = noSize.find("\xFF\xC0");
    // After the marker (2), the segment length (2) and the precision (1) come two bytes of height
    // and two of width, at offsets 5 to 8.
    noSize[sof + 5] = noSize[sof + 6] = noSize[sof + 7] = noSize[sof + 8] = 0;
    // The reasons are compared as beginnings only. Those that stop after "IDAT: " or "claims "
    // leave out the part that depends on zlib's wording or on the size of the encoded data.
    const struct {
        const char* name;
        const char* coder;
        std::string bytes;
        const char* reason;
    } cases[] = {
        {"PNG with an IDAT checksum error", "PNG", badCrc, "It is not a valid PNG file (IDAT: CRC error)"},
        {"PNG of bit depth 3", "PNG", badDepth, "It is not a valid PNG file (Invalid IHDR data)"},
        {"PNG with a broken deflate stream", "PNG",
         encoded::WithChunkReplaced(png, "IDAT", PngChunk("IDAT", badZlib)), "It is not a valid PNG file (IDAT: "},
        {"PNG without image data", "PNG", shortData, "It is not a valid PNG file (Not enough image data)"},
        {"PNG cut inside its IDAT chunk", "PNG", png.substr(0, idat + 20),
         "It is not a valid PNG file (its IDAT chunk claims "},
        {"PNG cut after its IDAT chunk", "PNG", png.substr(0, png.size() - 12),
         "It is not a valid PNG file (the file ends before its IEND chunk)"},
        {"PNG cut inside a chunk's header", "PNG", png.substr(0, png.size() - 7),
         "It is not a valid PNG file (the file ends inside a chunk's header)"},
        {"PNG with a chunk type of digits", "PNG",
         encoded::WithChunkBefore(png, "IDAT", PngChunk("1234", "x")),
         "It is not a valid PNG file (it holds a chunk whose type is not four letters)"},
        {"JPEG cut short", "JPEG", jpeg.substr(0, jpeg.size() / 2),
         "It is not a valid JPEG file (Premature end of JPEG file)"},
        {"JPEG with corrupt entropy-coded data", "JPEG", corruptScan, "It is not a valid JPEG file (Corrupt JPEG data"},
        {"JPEG of no size", "JPEG", noSize, "It is not a valid JPEG file (Empty JPEG image"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Only the decoder runs while the streams are captured; the library is called after both
        // captures have ended, so what it prints does not count. Each capture must be ended before
        // the next round starts one, as googletest allows a single capturer per stream.
        const Decoded decoded = ByDecoder(c.coder, c.bytes);
        EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_FALSE(decoded.read);
        EXPECT_EQ(decoded.reason.rfind(c.reason, 0), 0u) << decoded.reason;
        // A refused file must not leave a partly decoded picture behind that a caller might take
        // for a result.
        EXPECT_FALSE(decoded.image.IsValid());
        // The library refuses each of them too.
        EXPECT_FALSE(ByLibrary(c.coder, c.bytes).read);
    }
}

// The test's fixtures, the hostile files and the photographs that come with
// the host's image-processing package for Python, where it is installed.
TEST_F(ImageDecodersTest, FixturesHostileFilesAndPhotographsGiveTheLibrarysPixels)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(RARURE_FIXTURES))
        paths.push_back(entry.path().string());
    // The process id in the name keeps test processes that run at the same time out of each
    // other's files.
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("rarure_image_decoders_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    // The list also names the directory itself, a missing file and /dev/zero, which are not
    // regular files and are left out here. Reading /dev/zero to its end would never finish.
    for (const HostileImageFile& file : MakeHostileImageFiles(dir))
        if (std::filesystem::is_regular_file(file.path))
            paths.push_back(file.path);
    const std::filesystem::path photographs = "/usr/lib/python3/dist-packages/skimage/data";
    std::error_code error;
    // With the error code a missing directory gives an empty range and the test goes on without
    // photographs. The loop over the fixtures has no such argument, so a missing fixtures
    // directory throws and fails the test.
    for (const auto& entry : std::filesystem::directory_iterator(photographs, error))
        if (entry.is_regular_file())
            paths.push_back(entry.path().string());
    // Directories are listed in no particular order; sorting makes each run compare the files, and
    // report failures, in the same one.
    std::sort(paths.begin(), paths.end());
    int compared = 0;
    for (const std::string& path : paths) {
        const std::string bytes = FileBytes(path);
        // The content decides, not the extension: notes.png holds text and empty.png nothing, so
        // both are passed over, while a truncated PNG keeps its signature and is compared.
        if (bytes.rfind("\x89PNG\r\n\x1a\n", 0) == 0) {
            ExpectSameAsLibrary(path, "PNG", bytes);
            ++compared;
        } else if (bytes.rfind("\xFF\xD8\xFF", 0) == 0) {
            ExpectSameAsLibrary(path, "JPEG", bytes);
            ++compared;
        }
    }
    // Guards against a test that passes because it compared nothing. The hostile files alone bring
    // six, four that begin as PNG and two as JPEG, so the count must reach at least that many.
    EXPECT_GT(compared, 5);
    std::filesystem::remove_all(dir);
}

} // namespace
