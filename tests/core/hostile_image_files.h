#pragma once

// Files that once crashed the program, could steer its image reader or made
// it take gigabytes, made by the test in a directory of its own (sizes are
// written into headers, so nothing large is stored), with what the reader
// says about each.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <zlib.h>

#include "core/image/image.h"
#include "core/image/image_files.h"

using namespace rarure;

struct HostileImageFile {
    std::string name;
    std::string path;
    // How the reader's reason begins; empty for a file that is read.
    std::string reason;
};

inline std::uint32_t PngCrc(const unsigned char* data, std::size_t size)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A file of `image` in `format` as the program writes it.
inline std::string ImageFileBytes(const Image& image, ImageFormat format)
{
    std::vector<std::uint8_t> bytes;
    if (!EncodeImage(image, format, bytes))
        return {};
    return std::string(bytes.begin(), bytes.end());
}

// A PNG file of `image` as the program writes it.
inline std::string PngBytes(const Image& image)
{
    return ImageFileBytes(image, ImageFormat::kPng);
}

// The PNG with the size in its header replaced (and the header's checksum
// made right again): the pixel data no longer matches it.
inline std::string PngClaimingSize(std::string png, std::uint32_t width, std::uint32_t height)
{
    // Signature (8), IHDR length (4) and type (4), then width and height.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    const std::uint32_t crc = PngCrc(reinterpret_cast<const unsigned char*>(png.data()) + 12, 4 + 13);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

// A JPEG file of `image` as the program writes it.
inline std::string JpegBytes(const Image& image)
{
    return ImageFileBytes(image, ImageFormat::kJpeg);
}

// The JPEG with the code counts of its first Huffman table made impossible,
// which the decoder calls a "Bogus Huffman table definition".
inline std::string WithBogusHuffmanTable(std::string jpeg)
{
    const std::size_t table = jpeg.find("\xFF\xC4");
    for (std::size_t i = table + 5; table != std::string::npos && i < table + 21 && i < jpeg.size(); ++i)
        jpeg[i] = '\xFF';
    return jpeg;
}

// The PNG with a text chunk whose checksum is wrong, after its header: the
// decoder warns about it and reads the pixels.
inline std::string WithDamagedTextChunk(const std::string& png)
{
    const std::string text("\0\0\0\x08tEXtkey\0textXXXX", 20);
    return png.substr(0, 33) + text + png.substr(33);
}

inline std::string WriteTestFile(const std::filesystem::path& dir, const std::string& name, const std::string& bytes)
{
    const std::string path = (dir / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
}

inline std::string Big32Bytes(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG chunk of `type` holding `data`, with its checksum.
inline std::string WholePngChunk(const std::string& type, const std::string& data)
{
    const std::string body = type + data;
    return Big32Bytes(static_cast<std::uint32_t>(data.size())) + body +
           Big32Bytes(PngCrc(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

// The PNG with a chunk of `type` that claims `claimed` bytes and holds a
// hundred, inserted after the header or before the end: it runs past the
// end of the file.
inline std::string WithChunkClaiming(const std::string& png, const std::string& type, std::uint32_t claimed,
                                     bool beforePixels)
{
    const std::string chunk = Big32Bytes(claimed) + type + std::string(100, 'x');
    const std::size_t at = beforePixels ? 33 : png.size() - 12;  // after IHDR, or before IEND
    return png.substr(0, at) + chunk + png.substr(at);
}

// `count` bytes of `byte` after `head`, deflated: a few hundred kilobytes
// that inflate to `count` bytes.
inline std::string DeflatedFill(const std::string& head, std::size_t count, char byte)
{
    z_stream stream{};
    deflateInit(&stream, Z_BEST_COMPRESSION);
    std::string out, in = head;
    std::vector<unsigned char> fill(1 << 16, static_cast<unsigned char>(byte)), buffer(1 << 16);
    std::size_t left = count;
    for (bool first = true;; first = false) {
        const bool headNow = first && !in.empty();
        stream.next_in = headNow ? reinterpret_cast<Bytef*>(in.data()) : fill.data();
        stream.avail_in = headNow ? static_cast<uInt>(in.size()) : static_cast<uInt>(std::min(left, fill.size()));
        if (!headNow)
            left -= stream.avail_in;
        const int flush = !headNow && left == 0 ? Z_FINISH : Z_NO_FLUSH;
        do {
            stream.next_out = buffer.data();
            stream.avail_out = static_cast<uInt>(buffer.size());
            deflate(&stream, flush);
            out.append(reinterpret_cast<const char*>(buffer.data()), buffer.size() - stream.avail_out);
        } while (stream.avail_out == 0);
        if (flush == Z_FINISH)
            break;
    }
    deflateEnd(&stream);
    return out;
}

inline std::string Little16(unsigned v)
{
    return {static_cast<char>(v), static_cast<char>(v >> 8)};
}

inline std::string Little32Bytes(std::uint32_t v)
{
    return Little16(v & 0xFFFF) + Little16(v >> 16);
}

// An icon of one image, the PNG file `png` of 64 x 48 pixels.
inline std::string IconOf(const std::string& png)
{
    return Little16(0) + Little16(1) + Little16(1) + std::string("\x40\x30\0\0", 4) + Little16(1) + Little16(32) +
           Little32Bytes(static_cast<std::uint32_t>(png.size())) + Little32Bytes(6 + 16) + png;
}

// A TIFF file of 16 x 16 RGB pixels stored in one tile of `tile` x `tile`.
inline std::string TiffOfTiles(std::uint32_t tile)
{
    const std::uint16_t tags[][2] = {{256, 16}, {257, 16}, {258, 8}, {259, 1}, {262, 2}, {277, 3}, {284, 1}};
    std::string entries;
    auto entry = [&](unsigned tag, unsigned type, std::uint32_t value) {
        entries += Little16(tag) + Little16(type) + Little32Bytes(1) +
                   (type == 3 ? Little16(value) + Little16(0) : Little32Bytes(value));
    };
    for (const auto& t : tags)
        entry(t[0], 3, t[1]);
    const std::uint32_t data = 8 + 2 + 11 * 12 + 4;
    entry(322, 4, tile);
    entry(323, 4, tile);
    entry(324, 4, data);
    entry(325, 4, 64);
    return "II*" + std::string(1, '\0') + Little32Bytes(8) + Little16(11) + entries + Little32Bytes(0) +
           std::string(64, '\0');
}

// Files whose fields claim gigabytes they do not hold, or inflate to far
// more than the memory a calculation may use: a decoder that believed them
// would take gigabytes. Each is refused, or read without the part that
// inflates, within the memory budget (--max-memory 100M), written into
// `dir`.
inline std::vector<HostileImageFile> MakeMemoryHostileImageFiles(const std::filesystem::path& dir)
{
    Image noise(64, 48);
    for (int i = 0; i < 64 * 48 * 3; ++i)
        noise.Rgb()[i] = static_cast<unsigned char>(i * 7919 % 251);
    const std::string png = PngBytes(noise);  // about 9 KB
    std::vector<HostileImageFile> files;
    for (const char* type : {"tEXt", "zTXt", "iTXt", "iCCP", "abCd"})
        for (const bool before : {true, false}) {
            const std::string name = std::string(type) + (before ? " chunk before the pixels" : " chunk after the pixels");
            const std::string file = std::string(type) + (before ? "_before.png" : "_after.png");
            files.push_back({name, WriteTestFile(dir, file, WithChunkClaiming(png, type, 2000000000, before)),
                             std::string("It is not a valid PNG file (its ") + type +
                                 " chunk claims 2000000000 bytes, more than the file holds)"});
        }
    const std::string claimingIcon = IconOf(WithChunkClaiming(png, "tEXt", 2000000000, true));
    files.push_back({"icon of a PNG image with a tEXt chunk claiming 2 GB", WriteTestFile(dir, "text.ico", claimingIcon),
                     "It is not a valid ICO file (its first image is not a valid PNG file: its tEXt chunk claims "
                     "2000000000 bytes, more than the file holds)"});
    // Compressed text and a colour profile (whose header claims its size)
    // that inflate to 256 MiB: skipped, or dropped at libpng's chunk limit.
    constexpr std::uint32_t kInflated = 256u << 20;
    const std::string text = WholePngChunk("zTXt", std::string("Comment\0\0", 9) + DeflatedFill("", kInflated, ' '));
    const std::string profileHead = Big32Bytes(kInflated) + std::string(12, '\0') + "acsp";
    const std::string profile =
        WholePngChunk("iCCP", std::string("icc\0\0", 5) + DeflatedFill(profileHead, kInflated, '\0'));
    const std::string withText = png.substr(0, 33) + text + png.substr(33);
    files.push_back({"PNG with a zTXt chunk inflating to 256 MiB", WriteTestFile(dir, "ztxt_bomb.png", withText), ""});
    files.push_back({"PNG with an iCCP chunk inflating to 256 MiB",
                     WriteTestFile(dir, "iccp_bomb.png", png.substr(0, 33) + profile + png.substr(33)), ""});
    files.push_back({"icon of a PNG image with a zTXt chunk inflating to 256 MiB",
                     WriteTestFile(dir, "ztxt_bomb.ico", IconOf(withText)), ""});
    files.push_back({"TIFF of 16 x 16 pixels in a tile of 32768 x 32768", WriteTestFile(dir, "tile.tif", TiffOfTiles(32768)),
                     "The TIFF file's tiles are 32768 x 32768 pixels"});
    return files;
}

// The files, written into `dir` (which must exist).
inline std::vector<HostileImageFile> MakeHostileImageFiles(const std::filesystem::path& dir)
{
    Image noise(64, 48);
    for (int i = 0; i < 64 * 48 * 3; ++i)
        noise.Rgb()[i] = static_cast<unsigned char>(i * 7919 % 251);
    const std::string png = PngBytes(noise);
    const std::string jpeg = JpegBytes(noise);
    const std::string notRead = "It is not an image in a format this program reads";
    return {
        // Once refused by the host's library policy and then an abort.
        {"16001 x 1 PNG", WriteTestFile(dir, "wide.png", PngBytes(Image(16001, 1))), ""},
        {"PNG over the pixel limit", WriteTestFile(dir, "huge.png", PngClaimingSize(png, 100000, 100000)),
         "The image is 100000 x 100000 pixels"},
        {"PNM with maxval 0", WriteTestFile(dir, "maxval0.ppm", std::string("P6 1 1 0\n\0\0\0", 12)),
         "It is not a valid PNM file"},
        {"directory", dir.string(), "It is a directory"},
        {"/dev/zero", "/dev/zero", "It is not a regular file"},
        {"empty file", WriteTestFile(dir, "empty.png", ""), "The file is empty"},
        {"missing file", (dir / "missing.png").string(), "It cannot be opened"},
        {"text file", WriteTestFile(dir, "notes.png", "Not an image, only some text.\n"), notRead},
        {"truncated PNG", WriteTestFile(dir, "truncated.png", png.substr(0, png.size() / 2)),
         "It is not a valid PNG file"},
        // The decoders' own messages are the reason, never output of their own.
        {"JPEG with a bogus Huffman table", WriteTestFile(dir, "bogus.jpg", WithBogusHuffmanTable(jpeg)),
         "It is not a valid JPEG file (Bogus Huffman table definition)"},
        {"truncated JPEG", WriteTestFile(dir, "truncated.jpg", jpeg.substr(0, jpeg.size() * 2 / 3)),
         "It is not a valid JPEG file ("},
        {"PNG with a damaged text chunk", WriteTestFile(dir, "damaged_text.png", WithDamagedTextChunk(png)), ""},
        // Formats the imaging library reads, and can be asked to by a file's content.
        {"SVG", WriteTestFile(dir, "drawing.svg",
                              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\">"
                              "<rect width=\"10\" height=\"10\"/></svg>\n"),
         notRead},
        {"MVG", WriteTestFile(dir, "drawing.mvg", "viewbox 0 0 10 10\nfill red\nrectangle 0,0 9,9\n"), notRead},
    };
}
