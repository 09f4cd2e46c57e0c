#include "core/image/png_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include <png.h>

namespace rarure {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// libpng's own bound on a chunk's data when a program sets none.
constexpr std::uint64_t kLibpngChunkBytes = 8000000;

// Ancillary chunks libpng would otherwise keep in memory, at most.
constexpr png_uint_32 kChunkCache = 64;

std::uint32_t Big32(const unsigned char* p)
{
    return (static_cast<std::uint32_t>(p[0]) << 24) | (static_cast<std::uint32_t>(p[1]) << 16) |
           (static_cast<std::uint32_t>(p[2]) << 8) | p[3];
}

bool IsChunkLetter(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

std::string InvalidPng(const std::string& why)
{
    return "It is not a valid PNG file (" + why + ")";
}

// libpng's error as a reason: running out of memory is no fault of the file.
std::string LibpngFailure(const char* message)
{
    if (std::strcmp(message, "Out of memory") == 0 || std::strcmp(message, "out of memory") == 0)
        return "There is not enough memory to read the file";
    return InvalidPng(message);
}

// What the libpng callbacks share with the decoder. Plain data only: a libpng
// error leaves libpng's functions by longjmp.
struct PngStream {
    const unsigned char* bytes;
    std::size_t size;
    std::size_t at;
    char error[200];
};

void ReadFromStream(png_structp png, png_bytep out, std::size_t length)
{
    PngStream* stream = static_cast<PngStream*>(png_get_io_ptr(png));
    if (length > stream->size - stream->at)
        png_error(png, "the file ends before its IEND chunk");
    std::memcpy(out, stream->bytes + stream->at, length);
    stream->at += length;
}

void OnError(png_structp png, png_const_charp message)
{
    PngStream* stream = static_cast<PngStream*>(png_get_error_ptr(png));
    std::snprintf(stream->error, sizeof stream->error, "%s",
                  message && *message ? message : "libpng gave no reason");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// A libpng read struct with its info struct, destroyed together.
class PngReader {
public:
    explicit PngReader(PngStream& stream)
    {
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, &stream, OnError, OnWarning);
        if (png_)
            info_ = png_create_info_struct(png_);
        if (info_)
            png_set_read_fn(png_, &stream, ReadFromStream);
    }
    ~PngReader()
    {
        if (png_)
            png_destroy_read_struct(&png_, info_ ? &info_ : nullptr, nullptr);
    }
    PngReader(const PngReader&) = delete;
    PngReader& operator=(const PngReader&) = delete;

    bool IsValid() const { return info_ != nullptr; }
    png_structp Png() const { return png_; }
    png_infop Info() const { return info_; }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
};

// The rows libpng is set to give: 8-bit RGB (straight into the image), or
// one to four channels of 8 or 16 bits converted here.
struct RowFormat {
    int channels = 0;
    int depth = 0;
    bool hasAlpha = false;
    bool interlaced = false;
    // Grey samples are linear light (below): the grey bytes of each sample.
    bool linearGrey = false;
    // Palette indexes, one byte each: the colours (and alpha) of each entry.
    bool palette = false;
    int colours = 0;
    std::array<png_byte, 3 * 256> paletteRgb{};
    std::array<png_byte, 256> paletteAlpha{};
    // The largest index found past the palette's end; -1 for none.
    int badIndex = -1;
};

// The imaging library's coder takes a grey image (colour type 0 or 4) whose
// gAMA is above 0.75 to hold linear grey, which the library then converts to
// sRGB; grey images of a lower gamma, and colour and palette images of any,
// are taken as they are.
constexpr png_fixed_point kLinearGreyGamma = 75000;

// The functions below call libpng, whose errors longjmp back to their setjmp:
// they hold nothing with a destructor, and return false after an error (its
// message in the stream).

// Reads the chunks up to the first IDAT and sets the transforms. Only the
// chunks that make pixels or tell how to take them are read (IHDR, PLTE,
// tRNS, IDAT and the colour chunks gAMA, sRGB, iCCP and cHRM, which libpng
// weighs against each other); every other one, text or unknown, is skipped
// unread but for its checksum, so none takes memory.
bool ReadPngHeader(png_structp png, png_infop info, const ImageLimits& limits, std::uint64_t chunkBytes,
                   RowFormat* format)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    // As the imaging library's coder does: a benign error (a chunk out of
    // place or repeated, a tRNS longer than the palette, ...) is a warning.
    png_set_benign_errors(png, 1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    static const png_byte kColourChunks[] = "gAMA\0sRGB\0iCCP\0cHRM";
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, kColourChunks, 4);
    const std::uint64_t most = PNG_UINT_31_MAX;
    png_set_user_limits(png, static_cast<png_uint_32>(std::min(limits.width, most)),
                        static_cast<png_uint_32>(std::min(limits.height, most)));
    png_set_chunk_cache_max(png, kChunkCache);
    png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(chunkBytes));
    png_read_info(png, info);
    const int colourType = png_get_color_type(png, info);
    png_fixed_point gamma = 0;
    format->linearGrey = (colourType & PNG_COLOR_MASK_COLOR) == 0 && png_get_gAMA_fixed(png, info, &gamma) != 0 &&
                         gamma > kLinearGreyGamma;
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        // Mapped here rather than by libpng, which would paint an index past
        // the palette's end black where the imaging library refuses the file.
        format->palette = true;
        png_colorp colours = nullptr;
        png_get_PLTE(png, info, &colours, &format->colours);
        format->paletteAlpha.fill(255);
        for (int i = 0; i < format->colours; ++i) {
            format->paletteRgb[3 * i] = colours[i].red;
            format->paletteRgb[3 * i + 1] = colours[i].green;
            format->paletteRgb[3 * i + 2] = colours[i].blue;
        }
        png_bytep alpha = nullptr;
        int alphas = 0;
        if (png_get_tRNS(png, info, &alpha, &alphas, nullptr) != 0 && alphas > 0) {
            std::copy_n(alpha, std::min(alphas, 256), format->paletteAlpha.begin());
            format->hasAlpha = true;
        }
        format->channels = 1;
        png_set_packing(png);
        format->depth = 8;
        format->interlaced = png_set_interlace_handling(png) > 1;
        png_read_update_info(png, info);
        return png_get_channels(png, info) == 1 && png_get_bit_depth(png, info) == 8;
    }
    png_set_expand(png);  // grey of 1, 2 or 4 bits to 8, tRNS to alpha
    if (format->linearGrey) {
        format->depth = png_get_bit_depth(png, info) == 16 ? 16 : 8;
    } else {
        png_set_scale_16(png);  // v / 257 rounded, as the library's 16-bit quanta become bytes
        png_set_gray_to_rgb(png);
        format->depth = 8;
    }
    format->interlaced = png_set_interlace_handling(png) > 1;
    png_read_update_info(png, info);
    format->channels = png_get_channels(png, info);
    format->hasAlpha = format->channels == 2 || format->channels == 4;
    return png_get_bit_depth(png, info) == format->depth;
}

// Decodes the image into `rows` and reads the chunks after it.
bool ReadPngImage(png_structp png, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

std::uint8_t SixteenToEight(unsigned value)
{
    return static_cast<std::uint8_t>(((value + 128) - ((value + 128) >> 8)) >> 8);
}

// The byte the imaging library makes of a linear grey quantum (0..65535)
// when it converts it to sRGB.
std::uint8_t LinearGreyToSrgb(unsigned quantum)
{
    constexpr double Q = 65535.0;
    const double p = quantum;
    const double value = p <= 0.0031306684425005883 * Q ? 12.92 * p : Q * (1.055 * std::pow(p / Q, 1.0 / 2.4) - 0.055);
    return SixteenToEight(value <= 0.0 ? 0u : value >= Q ? 65535u : static_cast<unsigned>(value + 0.5));
}

// Converts `pixels` pixels of a row of `format` to RGB and alpha (null when
// the row has none); `greyTable` maps linear grey samples.
void ConvertRow(const png_byte* row, std::size_t pixels, RowFormat& format, const std::uint8_t* greyTable,
                std::uint8_t* rgb, std::uint8_t* alpha)
{
    if (format.palette) {
        for (std::size_t i = 0; i < pixels; ++i) {
            const int index = row[i];
            if (index >= format.colours)
                format.badIndex = std::max(format.badIndex, index);
            std::copy_n(format.paletteRgb.data() + 3 * index, 3, rgb + 3 * i);
            if (alpha)
                alpha[i] = format.paletteAlpha[index];
        }
        return;
    }
    const int channels = format.channels;
    if (format.linearGrey) {
        const bool wide = format.depth == 16;
        const std::size_t step = wide ? 2 : 1;
        for (std::size_t i = 0; i < pixels; ++i) {
            const png_byte* sample = row + i * channels * step;
            const unsigned grey = wide ? (sample[0] << 8) | sample[1] : sample[0];
            std::fill_n(rgb + 3 * i, 3, greyTable[grey]);
            if (alpha)
                alpha[i] = wide ? SixteenToEight((sample[step] << 8) | sample[step + 1]) : sample[step];
        }
        return;
    }
    for (std::size_t i = 0; i < pixels; ++i) {
        rgb[3 * i] = row[channels * i];
        rgb[3 * i + 1] = row[channels * i + 1];
        rgb[3 * i + 2] = row[channels * i + 2];
        if (alpha)
            alpha[i] = row[channels * i + 3];
    }
}

// Decodes a non-interlaced image row by row through `row`, converting each
// into the RGB and alpha planes, and reads the chunks after it.
bool ReadPngRows(png_structp png, png_bytep row, png_uint_32 width, png_uint_32 height, RowFormat* format,
                 const std::uint8_t* greyTable, std::uint8_t* rgb, std::uint8_t* alpha)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(png, row, nullptr);
        ConvertRow(row, width, *format, greyTable, rgb + std::size_t{3} * width * y,
                   alpha ? alpha + std::size_t{width} * y : nullptr);
    }
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

std::string PngChunkProblem(const unsigned char* bytes, std::size_t size)
{
    if (size < sizeof kSignature || std::memcmp(bytes, kSignature, sizeof kSignature) != 0)
        return "it does not begin with the PNG signature";
    for (std::size_t at = sizeof kSignature; at < size;) {
        if (size - at < 8)
            return "the file ends inside a chunk's header";
        const std::uint32_t length = Big32(bytes + at);
        const unsigned char* type = bytes + at + 4;
        if (!std::all_of(type, type + 4, IsChunkLetter))
            return "it holds a chunk whose type is not four letters";
        const std::string name(reinterpret_cast<const char*>(type), 4);
        // The data and the checksum after it.
        if (length > PNG_UINT_31_MAX || std::uint64_t{length} + 4 > size - at - 8)
            return "its " + name + " chunk claims " + std::to_string(length) + " bytes, more than the file holds";
        at += std::size_t{12} + length;
        if (name == "IEND")
            break;
    }
    return "";
}

std::uint64_t PngChunkByteLimit(std::uint64_t budget)
{
    return std::max<std::uint64_t>(1, std::min(budget / 16, kLibpngChunkBytes));
}

bool DecodePng(const unsigned char* bytes, std::size_t size, const ImageLimits& limits, Image& image,
               std::string& reason)
{
    const std::string problem = PngChunkProblem(bytes, size);
    if (!problem.empty()) {
        reason = InvalidPng(problem);
        return false;
    }
    // The header chunk, which PngChunkProblem found whole, is checked here,
    // before libpng sizes anything by it.
    if (size >= 24 && std::memcmp(bytes + 12, "IHDR", 4) == 0) {
        reason = ImageSizeRefusal(Big32(bytes + 16), Big32(bytes + 20), limits);
        if (!reason.empty())
            return false;
    }
    PngStream stream{bytes, size, 0, {}};
    PngReader reader(stream);
    if (!reader.IsValid()) {
        reason = "There is not enough memory to read the file";
        return false;
    }
    png_structp png = reader.Png();
    png_infop info = reader.Info();
    RowFormat format;
    if (!ReadPngHeader(png, info, limits, PngChunkByteLimit(RunMemoryBudget()), &format)) {
        reason = stream.error[0] ? LibpngFailure(stream.error) : InvalidPng("libpng could not convert its pixels");
        return false;
    }
    const png_uint_32 width = png_get_image_width(png, info);
    const png_uint_32 height = png_get_image_height(png, info);
    reason = ImageSizeRefusal(width, height, limits);
    if (!reason.empty())
        return false;
    const bool hasAlpha = format.hasAlpha;
    const bool direct = format.channels == 3 && !format.linearGrey && !format.palette;  // rows straight into the image
    const std::size_t pixels = std::size_t{width} * height;
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<std::uint8_t> rgb, alpha, buffer, greyTable;
    std::vector<png_bytep> rows;
    try {
        rgb.resize(3 * pixels);
        if (hasAlpha)
            alpha.resize(pixels);
        if (!direct)
            buffer.resize(format.interlaced ? rowBytes * height : rowBytes);
        if (direct || format.interlaced)
            rows.resize(height);
        if (format.linearGrey) {
            greyTable.resize(format.depth == 16 ? 65536 : 256);
            for (std::size_t v = 0; v < greyTable.size(); ++v)
                greyTable[v] = LinearGreyToSrgb(static_cast<unsigned>(format.depth == 16 ? v : v * 257));
        }
    } catch (const std::bad_alloc&) {
        reason = "There is not enough memory for the image";
        return false;
    }
    std::uint8_t* alphaPlane = hasAlpha ? alpha.data() : nullptr;
    bool read = false;
    if (direct) {
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = rgb.data() + std::size_t{3} * width * y;
        read = ReadPngImage(png, rows.data());
    } else if (format.interlaced) {
        for (png_uint_32 y = 0; y < height; ++y)
            rows[y] = buffer.data() + rowBytes * y;
        read = ReadPngImage(png, rows.data());
        for (png_uint_32 y = 0; read && y < height; ++y)
            ConvertRow(rows[y], width, format, greyTable.data(), rgb.data() + std::size_t{3} * width * y,
                       alphaPlane ? alphaPlane + std::size_t{width} * y : nullptr);
    } else {
        read = ReadPngRows(png, buffer.data(), width, height, &format, greyTable.data(), rgb.data(), alphaPlane);
    }
    if (!read) {
        reason = LibpngFailure(stream.error);
        return false;
    }
    if (format.badIndex >= 0) {
        reason = InvalidPng("its pixels use palette entry " + std::to_string(format.badIndex) +
                            ", past the end of its palette of " + std::to_string(format.colours) + " colours");
        return false;
    }
    image = Image(static_cast<int>(width), static_cast<int>(height), std::move(rgb), std::move(alpha));
    reason.clear();
    return true;
}

}  // namespace rarure
