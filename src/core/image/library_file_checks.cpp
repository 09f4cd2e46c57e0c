#include "core/image/library_file_checks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace rarure {
namespace {

constexpr unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Unsigned integers of 2, 4 or 8 bytes in either byte order.
std::uint64_t Read(const unsigned char* p, int bytes, bool bigEndian)
{
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= static_cast<std::uint64_t>(p[bigEndian ? bytes - 1 - i : i]) << (8 * i);
    return value;
}

// Every image of an icon's directory within the file: the library's coder
// reads each image's bytes by the length its entry claims.
std::string IconRefusal(const unsigned char* bytes, std::size_t size)
{
    if (size < 6)
        return "";
    const std::size_t count = Read(bytes + 4, 2, false);
    for (std::size_t i = 0; i < count && 6 + 16 * (i + 1) <= size; ++i) {
        const std::uint64_t length = Read(bytes + 6 + 16 * i + 8, 4, false);
        const std::uint64_t offset = Read(bytes + 6 + 16 * i + 12, 4, false);
        if (offset > size || length > size - offset)
            return "It is not a valid ICO file (its image " + std::to_string(i + 1) + " claims " +
                   std::to_string(length) + " bytes at byte " + std::to_string(offset) +
                   ", more than the file holds)";
    }
    return "";
}

// The tile size of a TIFF file's first image, checked as an image's size:
// the library's coder allocates a whole tile, whatever the image's size.
std::string TiffRefusal(const unsigned char* bytes, std::size_t size, const ImageLimits& limits)
{
    if (size < 16)
        return "";
    const bool bigEndian = bytes[0] == 'M';
    const bool big = Read(bytes + 2, 2, bigEndian) == 43;  // BigTIFF: 8-byte offsets and counts
    const int offsetBytes = big ? 8 : 4;
    const int countBytes = big ? 8 : 2;
    const std::size_t entryBytes = big ? 20 : 12;
    const std::uint64_t ifd = Read(bytes + (big ? 8 : 4), offsetBytes, bigEndian);
    if (ifd > size || size - ifd < static_cast<std::uint64_t>(countBytes))
        return "";
    const std::uint64_t entries = Read(bytes + ifd, countBytes, bigEndian);
    std::uint64_t tileWidth = 0, tileLength = 0;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t at = ifd + countBytes + i * entryBytes;
        if (at > size || size - at < entryBytes)
            break;
        const unsigned tag = static_cast<unsigned>(Read(bytes + at, 2, bigEndian));
        const unsigned type = static_cast<unsigned>(Read(bytes + at + 2, 2, bigEndian));
        const unsigned char* value = bytes + at + 4 + offsetBytes;  // inline: a single value fits
        const std::uint64_t number = type == 3 ? Read(value, 2, bigEndian)
                                     : type == 4 ? Read(value, 4, bigEndian)
                                     : type == 16 && big ? Read(value, 8, bigEndian)
                                                         : 0;
        if (tag == 322)
            tileWidth = number;
        else if (tag == 323)
            tileLength = number;
    }
    if (tileWidth == 0 || tileLength == 0)
        return "";
    const std::string refusal = ImageSizeRefusal(tileWidth, tileLength, limits);
    const std::string image = "The image is";
    if (refusal.compare(0, image.size(), image) != 0)
        return refusal;
    return "The TIFF file's tiles are" + refusal.substr(image.size());
}

}  // namespace

ByteSpan FirstIconPng(const unsigned char* bytes, std::size_t size)
{
    // A directory of at least one entry; the first entry's data length and
    // offset are its last eight bytes.
    if (size < 6 + 16 || Read(bytes + 4, 2, false) == 0)
        return {};
    const std::uint64_t length = Read(bytes + 6 + 8, 4, false);
    const std::uint64_t offset = Read(bytes + 6 + 12, 4, false);
    if (offset >= size || size - offset < sizeof kPngSignature ||
        std::memcmp(bytes + offset, kPngSignature, sizeof kPngSignature) != 0)
        return {};
    return {bytes + offset, static_cast<std::size_t>(std::min<std::uint64_t>(length, size - offset))};
}

std::string LibraryFileRefusal(const char* coder, const unsigned char* bytes, std::size_t size,
                               const ImageLimits& limits)
{
    if (std::strcmp(coder, "ICO") == 0)
        return IconRefusal(bytes, size);
    if (std::strcmp(coder, "TIFF") == 0)
        return TiffRefusal(bytes, size, limits);
    return "";
}

}  // namespace rarure
