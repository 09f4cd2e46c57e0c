#pragma once

// Files that once crashed the program or could steer its image reader, made
// by the test in a directory of its own (sizes are written into headers, so
// nothing large is stored), with what the reader says about each.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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
