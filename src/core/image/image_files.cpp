#include "core/image/image_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/image/jpeg_decoder.h"
#include "core/image/library_file_checks.h"
#include "core/image/magick_image.h"
#include "core/util/log.h"
#include "core/image/png_decoder.h"
#include "core/util/file_output.h"
#include "core/util/run_limits.h"

namespace rarure {

namespace {

bool StartsWith(const std::vector<unsigned char>& bytes, const char* magic, std::size_t length)
{
    return bytes.size() >= length && std::memcmp(bytes.data(), magic, length) == 0;
}

std::uint32_t Little32(const unsigned char* p)
{
    return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// A Targa header, which has no magic number: a colour map type of 0 or 1, a
// known image type, a known pixel depth and a non-empty size.
bool LooksLikeTarga(const std::vector<unsigned char>& bytes)
{
    if (bytes.size() < 18)
        return false;
    const unsigned char mapType = bytes[1], imageType = bytes[2], depth = bytes[16];
    const bool knownType = imageType == 1 || imageType == 2 || imageType == 3 || imageType == 9 ||
                           imageType == 10 || imageType == 11;
    const bool knownDepth = depth == 8 || depth == 15 || depth == 16 || depth == 24 || depth == 32;
    const int width = bytes[12] | (bytes[13] << 8), height = bytes[14] | (bytes[15] << 8);
    return mapType <= 1 && knownType && knownDepth && width > 0 && height > 0;
}

// An icon or cursor directory: type 1 or 2, at least one entry, and the
// first entry's reserved byte 0 and its data after the directory. A Targa
// file can begin with the same four bytes.
bool LooksLikeIcon(const std::vector<unsigned char>& bytes)
{
    if (!StartsWith(bytes, "\0\0\1\0", 4) && !StartsWith(bytes, "\0\0\2\0", 4))
        return false;
    const std::size_t count = bytes.size() >= 6 ? bytes[4] | (bytes[5] << 8) : 0;
    const std::size_t directory = 6 + 16 * count;
    if (count == 0 || bytes.size() < directory || bytes[9] != 0)
        return false;
    const std::size_t offset = Little32(bytes.data() + 18);
    return offset >= directory && offset < bytes.size();
}

// The library coder for the file's format, told by its first bytes; null for
// a format the program does not read (and for animated cursors, see below).
const char* CoderFor(const std::vector<unsigned char>& bytes)
{
    if (StartsWith(bytes, "\x89PNG\r\n\x1a\n", 8))
        return "PNG";
    if (StartsWith(bytes, "\xFF\xD8\xFF", 3))
        return "JPEG";
    if (StartsWith(bytes, "GIF87a", 6) || StartsWith(bytes, "GIF89a", 6))
        return "GIF";
    if (StartsWith(bytes, "BM", 2))
        return "BMP";
    if (bytes.size() >= 3 && bytes[0] == 0x0A && (bytes[1] <= 5 && bytes[1] != 1) && bytes[2] == 1)
        return "PCX";
    if (bytes.size() >= 2 && bytes[0] == 'P' && bytes[1] >= '1' && bytes[1] <= '6')
        return "PNM";
    if (StartsWith(bytes, "II*\0", 4) || StartsWith(bytes, "MM\0*", 4) || StartsWith(bytes, "II+\0", 4) ||
        StartsWith(bytes, "MM\0+", 4))
        return "TIFF";
    if (StartsWith(bytes, "/* XPM */", 9))
        return "XPM";
    if (LooksLikeIcon(bytes))
        return "ICO";  // the library's icon coder reads cursors too
    if (LooksLikeTarga(bytes))
        return "TGA";
    return nullptr;
}

bool IsAnimatedCursor(const std::vector<unsigned char>& bytes)
{
    return bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
           std::memcmp(bytes.data() + 8, "ACON", 4) == 0;
}

// The first frame of an animated cursor: a RIFF file whose "LIST" chunk of
// type "fram" holds one "icon" chunk, an icon or cursor file, per frame.
// Every chunk is checked against the bounds of what holds it. Returns false
// when there is none.
bool FirstCursorFrame(const std::vector<unsigned char>& bytes, std::vector<unsigned char>& frame)
{
    const std::size_t end = std::min<std::size_t>(bytes.size(), std::size_t{8} + Little32(bytes.data() + 4));
    for (std::size_t at = 12; at + 8 <= end;) {
        const std::size_t size = Little32(bytes.data() + at + 4);
        const std::size_t data = at + 8;
        if (size > end - data)
            return false;
        if (std::memcmp(bytes.data() + at, "LIST", 4) == 0 && size >= 4 &&
            std::memcmp(bytes.data() + data, "fram", 4) == 0) {
            for (std::size_t sub = data + 4; sub + 8 <= data + size;) {
                const std::size_t subSize = Little32(bytes.data() + sub + 4);
                const std::size_t subData = sub + 8;
                if (subSize > data + size - subData)
                    return false;
                if (std::memcmp(bytes.data() + sub, "icon", 4) == 0) {
                    frame.assign(bytes.begin() + subData, bytes.begin() + subData + subSize);
                    return true;
                }
                sub = subData + subSize + (subSize & 1);
            }
        }
        at = data + size + (size & 1);
    }
    return false;
}

// The formats the program reads, for messages.
constexpr char kReadFormats[] = "PNG, JPEG, GIF, BMP, PCX, PNM, TIFF, TGA, XPM, ICO, CUR or ANI";

// Reads the whole of a regular file of at most `limit` bytes. Opening does
// not wait for a writer (a named pipe), and the file is checked once opened,
// so what is read is what was checked.
bool ReadRegularFile(const std::string& path, std::uint64_t limit, std::vector<unsigned char>& bytes,
                     std::string& reason)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        reason = std::string("It cannot be opened: ") + std::strerror(errno);
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { close(fd); }
    } closer{fd};
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        reason = std::string("It cannot be examined: ") + std::strerror(errno);
        return false;
    }
    if (S_ISDIR(status.st_mode)) {
        reason = "It is a directory, not an image file";
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        reason = "It is not a regular file (a device, a pipe or a socket)";
        return false;
    }
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    if (size == 0) {
        reason = "The file is empty";
        return false;
    }
    if (size > limit) {
        reason = "The file holds " + std::to_string(size) + " bytes; this program reads image files of at most " +
                 std::to_string(limit) + " bytes";
        return false;
    }
    try {
        bytes.resize(static_cast<std::size_t>(size));
    } catch (const std::bad_alloc&) {
        reason = "There is not enough memory to read the file";
        return false;
    }
    // A file that grows while it is read is read up to the size checked.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = read(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            reason = std::string("It cannot be read: ") + std::strerror(errno);
            return false;
        }
        if (n == 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    if (bytes.empty()) {
        reason = "The file is empty";
        return false;
    }
    return true;
}

// Decodes a file of the format `coder` names: PNG and JPEG files, and icons
// whose first image is a PNG file, with the program's own decoders; every
// other format with the imaging library's coder, once the fields it would
// size a buffer by are checked (see library_file_checks.h).
Status DecodeWithCoder(const char* coder, const std::vector<unsigned char>& bytes, Image& image)
{
    const bool jpeg = std::strcmp(coder, "JPEG") == 0;
    ByteSpan png;
    if (std::strcmp(coder, "PNG") == 0) {
        png = {bytes.data(), bytes.size()};
    } else if (!jpeg) {
        const std::string refusal = LibraryFileRefusal(coder, bytes.data(), bytes.size(), ProgramImageLimits());
        if (!refusal.empty())
            return Status::Refused(refusal);
        if (std::strcmp(coder, "ICO") == 0)
            png = FirstIconPng(bytes.data(), bytes.size());
        if (!png.data)
            return DecodeWithLibrary(coder, bytes.data(), bytes.size(), image);
    }
    std::string reason;
    Image decoded;
    if (!(jpeg ? DecodeJpeg(bytes.data(), bytes.size(), ProgramImageLimits(), decoded, reason)
               : DecodePng(png.data, png.size, ProgramImageLimits(), decoded, reason))) {
        const std::string invalid = "It is not a valid PNG file (";
        const bool icon = png.data && png.data != bytes.data();
        if (icon && reason.rfind(invalid, 0) == 0)
            reason = "It is not a valid ICO file (its first image is not a valid PNG file: " +
                     reason.substr(invalid.size());
        return Status::Refused(reason);
    }
    image = std::move(decoded);
    return Status();
}

} // namespace

Status ReadImageFile(const std::string& path, Image& image)
{
    std::string why;
    std::vector<unsigned char> bytes;
    // The file is read here rather than by name through a library, whose
    // conversion of the name could depend on the locale.
    if (!ReadRegularFile(path, ProgramImageLimits().fileBytes, bytes, why))
        return Status::Refused(why);
    return DecodeImageFile(std::move(bytes), image);
}

Status DecodeImageFile(std::vector<unsigned char> bytes, Image& image)
{
    if (bytes.empty())
        return Status::Refused("The file is empty");
    // The library has no coder for animated cursors; their frames are icons.
    const bool cursor = IsAnimatedCursor(bytes);
    if (cursor) {
        std::vector<unsigned char> frame;
        if (!FirstCursorFrame(bytes, frame))
            return Status::Refused("It is not a valid ANI file (it holds no frame)");
        bytes.swap(frame);
    }
    const char* coder = CoderFor(bytes);
    if (cursor && (!coder || std::strcmp(coder, "ICO") != 0))
        return Status::Refused("It is not a valid ANI file (its first frame is not an icon)");
    if (!coder)
        return Status::Refused(std::string("It is not an image in a format this program reads (") + kReadFormats +
                               ")");
    return DecodeWithCoder(coder, bytes, image);
}

ImageFormat ResultImageFormat(const std::string& path)
{
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return ImageFormat::kNone;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (extension == "png")
        return ImageFormat::kPng;
    if (extension == "bmp")
        return ImageFormat::kBmp;
    if (extension == "jpg" || extension == "jpeg")
        return ImageFormat::kJpeg;
    if (extension == "pcx")
        return ImageFormat::kPcx;
    if (extension == "pnm" || extension == "ppm")
        return ImageFormat::kPnm;  // written as binary PPM
    return ImageFormat::kNone;
}

const char* ResultImageExtensions()
{
    return ".png, .bmp, .jpg, .jpeg, .pcx, .pnm, .ppm";
}

Status EncodeImage(const Image& image, ImageFormat format, std::vector<std::uint8_t>& bytes)
{
    if (!image.IsValid())
        return Status::Refused("There is no image to write");
    switch (format) {
    case ImageFormat::kPng:
        return EncodeWithLibrary(image, "PNG", 0, bytes);
    case ImageFormat::kBmp:
        // The classic uncompressed 24-bit form every program reads.
        return EncodeWithLibrary(image, "BMP3", 0, bytes);
    case ImageFormat::kJpeg:
        return EncodeWithLibrary(image, "JPEG", kJpegQuality, bytes);
    case ImageFormat::kPcx:
        return EncodeWithLibrary(image, "PCX", 0, bytes);
    case ImageFormat::kPnm:
        return EncodeWithLibrary(image, "PPM", 0, bytes);
    case ImageFormat::kNone:
        break;
    }
    return Status::Refused(std::string("The file name has none of the image extensions ") + ResultImageExtensions());
}

void LogUnreadableImage(const std::string& path, const Status& read)
{
    LogErrorPrintf("Can't load image \"%s\". %s.\n", path.c_str(), read.Reason().c_str());
}

Status WriteImageFile(const std::string& path, const Image& image, ImageFormat format)
{
    std::vector<std::uint8_t> bytes;
    Status encoded = EncodeImage(image, format, bytes);
    if (!encoded)
        return encoded;
    // Written here, for the same reason as in ReadImageFile, and whole.
    return WriteFileWhole(path, bytes.data(), bytes.size());
}

}  // namespace rarure
