#include "core/image_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stream.h>

#include "core/image/jpeg_decoder.h"
#include "core/image/library_file_checks.h"
#include "core/image/png_decoder.h"
#include "core/magick_image.h"

namespace {

template <typename Handler>
void AddHandlerOnce(wxBitmapType type)
{
    if (!wxImage::FindHandler(type))
        wxImage::AddHandler(new Handler);
}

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
// other format with the imaging library's coder (see library_file_checks.h).
bool DecodeWithCoder(const char* coder, const std::vector<unsigned char>& bytes, wxImage& image, std::string& reason)
{
    const bool jpeg = std::strcmp(coder, "JPEG") == 0;
    rarure::ByteSpan png;
    if (std::strcmp(coder, "PNG") == 0) {
        png = {bytes.data(), bytes.size()};
    } else if (!jpeg) {
        reason = rarure::LibraryFileRefusal(coder, bytes.data(), bytes.size(), ProgramImageLimits());
        if (!reason.empty())
            return false;
        if (std::strcmp(coder, "ICO") == 0)
            png = rarure::FirstIconPng(bytes.data(), bytes.size());
        if (!png.data)
            return DecodeImageBytes(coder, bytes.data(), bytes.size(), image, reason);
    }
    rarure::Image decoded;
    if (!(jpeg ? rarure::DecodeJpeg(bytes.data(), bytes.size(), ProgramImageLimits(), decoded, reason)
               : rarure::DecodePng(png.data, png.size, ProgramImageLimits(), decoded, reason))) {
        const std::string invalid = "It is not a valid PNG file (";
        const bool icon = png.data && png.data != bytes.data();
        if (icon && reason.rfind(invalid, 0) == 0)
            reason = "It is not a valid ICO file (its first image is not a valid PNG file: " +
                     reason.substr(invalid.size());
        return false;
    }
    wxImage converted(decoded.Width(), decoded.Height(), false);
    if (!converted.IsOk()) {
        reason = "There is not enough memory for the image";
        return false;
    }
    std::memcpy(converted.GetData(), decoded.Rgb(), 3 * decoded.PixelCount());
    if (decoded.HasAlpha()) {
        converted.SetAlpha();
        std::memcpy(converted.GetAlpha(), decoded.Alpha(), decoded.PixelCount());
    }
    image = converted;
    return true;
}

} // namespace

void RegisterImageHandlers()
{
    // The first call may come from a worker writing a result image while
    // another thread writes one too: no thread uses the list half made.
    static std::mutex registering;
    const std::lock_guard<std::mutex> lock(registering);
    AddHandlerOnce<wxPNGHandler>(wxBITMAP_TYPE_PNG);
    AddHandlerOnce<wxJPEGHandler>(wxBITMAP_TYPE_JPEG);
    AddHandlerOnce<wxGIFHandler>(wxBITMAP_TYPE_GIF);
    AddHandlerOnce<wxPCXHandler>(wxBITMAP_TYPE_PCX);
    AddHandlerOnce<wxPNMHandler>(wxBITMAP_TYPE_PNM);
    AddHandlerOnce<wxTIFFHandler>(wxBITMAP_TYPE_TIFF);
    AddHandlerOnce<wxTGAHandler>(wxBITMAP_TYPE_TGA);
    AddHandlerOnce<wxXPMHandler>(wxBITMAP_TYPE_XPM);
    AddHandlerOnce<wxICOHandler>(wxBITMAP_TYPE_ICO);
    AddHandlerOnce<wxCURHandler>(wxBITMAP_TYPE_CUR);
    AddHandlerOnce<wxANIHandler>(wxBITMAP_TYPE_ANI);
    InitialiseMagick();
}

bool ReadImageFile(const std::string& path, wxImage& image, std::string* reason)
{
    std::string why;
    std::vector<unsigned char> bytes;
    // The file is read here rather than by name through a library, whose
    // conversion of the name could depend on the locale.
    if (!ReadRegularFile(path, ProgramImageLimits().fileBytes, bytes, why)) {
        if (reason)
            *reason = why;
        return false;
    }
    return DecodeImageFile(std::move(bytes), image, reason);
}

bool DecodeImageFile(std::vector<unsigned char> bytes, wxImage& image, std::string* reason)
{
    std::string why;
    if (bytes.empty()) {
        if (reason)
            *reason = "The file is empty";
        return false;
    }
    // The library has no coder for animated cursors; their frames are icons.
    const bool cursor = IsAnimatedCursor(bytes);
    if (cursor) {
        std::vector<unsigned char> frame;
        if (!FirstCursorFrame(bytes, frame)) {
            if (reason)
                *reason = "It is not a valid ANI file (it holds no frame)";
            return false;
        }
        bytes.swap(frame);
    }
    const char* coder = CoderFor(bytes);
    if (cursor && (!coder || std::strcmp(coder, "ICO") != 0)) {
        if (reason)
            *reason = "It is not a valid ANI file (its first frame is not an icon)";
        return false;
    }
    if (!coder) {
        if (reason)
            *reason = std::string("It is not an image in a format this program reads (") + kReadFormats + ")";
        return false;
    }
    wxImage decoded;
    if (!DecodeWithCoder(coder, bytes, decoded, why)) {
        if (reason)
            *reason = why;
        return false;
    }
    image = decoded;
    if (reason)
        reason->clear();
    return true;
}

wxBitmapType ResultImageType(const std::string& path)
{
    const size_t dot = path.find_last_of("./");
    if (dot == std::string::npos || path[dot] != '.')
        return wxBITMAP_TYPE_INVALID;
    std::string extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    if (extension == "png")
        return wxBITMAP_TYPE_PNG;
    if (extension == "bmp")
        return wxBITMAP_TYPE_BMP;
    if (extension == "jpg" || extension == "jpeg")
        return wxBITMAP_TYPE_JPEG;
    if (extension == "pcx")
        return wxBITMAP_TYPE_PCX;
    if (extension == "pnm" || extension == "ppm")
        return wxBITMAP_TYPE_PNM;  // written as binary PPM
    return wxBITMAP_TYPE_INVALID;
}

const char* ResultImageExtensions()
{
    return ".png, .bmp, .jpg, .jpeg, .pcx, .pnm, .ppm";
}

bool WriteImageFile(const std::string& path, const wxImage& image, wxBitmapType type)
{
    RegisterImageHandlers();
    if (!image.IsOk())
        return false;
    // Encoded in memory and written here, for the same reason as in ReadImageFile.
    wxMemoryOutputStream encoded;
    {
        wxLogNull quiet;
        if (!image.SaveFile(encoded, type))
            return false;
    }
    std::vector<char> bytes(encoded.GetSize());
    encoded.CopyTo(bytes.data(), bytes.size());
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    file.close();
    return static_cast<bool>(file);
}
