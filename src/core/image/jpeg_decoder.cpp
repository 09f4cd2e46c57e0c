#include "core/image/jpeg_decoder.h"

#include <array>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>
#include <utility>
#include <vector>

// libjpeg's header needs the standard I/O declarations first.
#include <jerror.h>
#include <jpeglib.h>

namespace rarure {
namespace {

// The imaging library's coder gives up on a file once it has begun its
// 1024th scan: a small progressive file of endless scans would otherwise
// take minutes.
constexpr int kMostScans = 1023;

std::string InvalidJpeg(const std::string& why)
{
    return "It is not a valid JPEG file (" + why + ")";
}

// libjpeg's error manager with where its errors go. Plain data only: an error
// leaves libjpeg's functions by longjmp. libjpeg hands the callbacks a pointer
// to `manager`, the first member.
struct JpegErrors {
    jpeg_error_mgr manager;
    jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool outOfMemory;
};

[[noreturn]] void Fail(j_common_ptr cinfo)
{
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, errors->message);
    errors->outOfMemory = cinfo->err->msg_code == JERR_NO_BACKING_STORE || cinfo->err->msg_code == JERR_OUT_OF_MEMORY;
    std::longjmp(errors->jump, 1);
}

// A warning means corrupt data (a bad Huffman code, data ending early, ...),
// where libjpeg would go on with pixels the file never held; the decoding
// stops there. Stray bytes between two markers are only skipped: every pixel
// is still decoded. Trace messages (level 0 and above) are not shown.
void OnMessage(j_common_ptr cinfo, int level)
{
    if (level >= 0 || cinfo->err->msg_code == JWRN_EXTRANEOUS_DATA)
        return;
    Fail(cinfo);
}

void OnProgress(j_common_ptr cinfo)
{
    j_decompress_ptr decompress = reinterpret_cast<j_decompress_ptr>(cinfo);
    if (decompress->input_scan_number <= kMostScans)
        return;
    JpegErrors* errors = reinterpret_cast<JpegErrors*>(cinfo->err);
    std::snprintf(errors->message, sizeof errors->message, "it has more than %d scans", kMostScans);
    errors->outOfMemory = false;
    std::longjmp(errors->jump, 1);
}

// A decompressor with its error manager and progress monitor, destroyed with
// its scope (jpeg_destroy_decompress is safe on one never created).
struct JpegDecompressor {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    jpeg_progress_mgr progress{};

    JpegDecompressor()
    {
        cinfo.err = jpeg_std_error(&errors.manager);
        errors.manager.error_exit = Fail;
        errors.manager.emit_message = OnMessage;
        progress.progress_monitor = OnProgress;
    }
    ~JpegDecompressor() { jpeg_destroy_decompress(&cinfo); }
    JpegDecompressor(const JpegDecompressor&) = delete;
    JpegDecompressor& operator=(const JpegDecompressor&) = delete;
};

// The functions below call libjpeg, whose errors longjmp back to their
// setjmp: they hold nothing with a destructor, and return false after an
// error (its message in the error manager).

bool ReadJpegHeader(JpegDecompressor* jpeg, const unsigned char* bytes, std::size_t size, long memory)
{
    if (setjmp(jpeg->errors.jump))
        return false;
    jpeg_create_decompress(&jpeg->cinfo);
    jpeg->cinfo.progress = &jpeg->progress;
    // Past this, libjpeg would need a backing store, which it has not: it
    // refuses the file instead.
    jpeg->cinfo.mem->max_memory_to_use = memory;
    jpeg_mem_src(&jpeg->cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&jpeg->cinfo, TRUE);
    return true;
}

bool StartJpeg(JpegDecompressor* jpeg)
{
    if (setjmp(jpeg->errors.jump))
        return false;
    jpeg_start_decompress(&jpeg->cinfo);
    return true;
}

// Decodes RGB rows straight into `rgb`.
bool ReadJpegRgb(JpegDecompressor* jpeg, std::uint8_t* rgb)
{
    if (setjmp(jpeg->errors.jump))
        return false;
    j_decompress_ptr cinfo = &jpeg->cinfo;
    const std::size_t stride = std::size_t{3} * cinfo->output_width;
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = rgb + stride * cinfo->output_scanline;
        jpeg_read_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

// Decodes CMYK rows through `row` (four bytes a pixel) into `rgb`.
bool ReadJpegCmyk(JpegDecompressor* jpeg, std::uint8_t* row, std::uint8_t* rgb)
{
    if (setjmp(jpeg->errors.jump))
        return false;
    j_decompress_ptr cinfo = &jpeg->cinfo;
    const std::size_t width = cinfo->output_width;
    while (cinfo->output_scanline < cinfo->output_height) {
        std::uint8_t* out = rgb + 3 * width * cinfo->output_scanline;
        JSAMPROW in = row;
        jpeg_read_scanlines(cinfo, &in, 1);
        for (std::size_t x = 0; x < width; ++x, in += 4, out += 3) {
            out[0] = CmykToRgbByte(in[0], in[3]);
            out[1] = CmykToRgbByte(in[1], in[3]);
            out[2] = CmykToRgbByte(in[2], in[3]);
        }
    }
    jpeg_finish_decompress(cinfo);
    return true;
}

using ByteTable = std::array<std::uint8_t, 256 * 256>;

ByteTable MakeCmykTable()
{
    // The library holds the inverted samples as 16-bit quanta (times 257),
    // computes red = Q - (C * (Q - K) / Q + K) in double precision, rounds
    // it to a quantum and scales that to a byte with its own rounding.
    ByteTable table{};
    constexpr double Q = 65535.0;
    for (int black = 0; black < 256; ++black)
        for (int colour = 0; colour < 256; ++colour) {
            const double c = Q - colour * 257.0;
            const double k = Q - black * 257.0;
            const double value = Q - ((1.0 / Q) * c * (Q - k) + k);
            const unsigned quantum = value <= 0.0 ? 0u : value >= Q ? 65535u : static_cast<unsigned>(value + 0.5);
            table[black * 256 + colour] = static_cast<std::uint8_t>(((quantum + 128) - ((quantum + 128) >> 8)) >> 8);
        }
    return table;
}

}  // namespace

std::uint8_t CmykToRgbByte(std::uint8_t colour, std::uint8_t black)
{
    static const ByteTable table = MakeCmykTable();
    return table[black * 256 + colour];
}

bool DecodeJpeg(const unsigned char* bytes, std::size_t size, const ImageLimits& limits, Image& image,
                std::string& reason)
{
    const std::uint64_t budget = RunMemoryBudget();
    const long memory = static_cast<long>(std::min<std::uint64_t>(budget, std::numeric_limits<long>::max()));
    JpegDecompressor jpeg;
    const auto failure = [&] {
        if (jpeg.errors.outOfMemory)
            return "There is not enough memory to decode the image within the " + MemorySizeText(budget) +
                   " a calculation may use";
        return InvalidJpeg(jpeg.errors.message);
    };
    if (!ReadJpegHeader(&jpeg, bytes, size, memory)) {
        reason = failure();
        return false;
    }
    jpeg_decompress_struct& cinfo = jpeg.cinfo;
    reason = ImageSizeRefusal(cinfo.image_width, cinfo.image_height, limits);
    if (!reason.empty())
        return false;
    // libjpeg's own settings, as the imaging library keeps them: the accurate
    // integer inverse DCT, fancy upsampling and block smoothing.
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_fancy_upsampling = TRUE;
    cinfo.do_block_smoothing = TRUE;
    bool cmyk = false;
    switch (cinfo.jpeg_color_space) {
    case JCS_GRAYSCALE:
    case JCS_YCbCr:
    case JCS_RGB:
        cinfo.out_color_space = JCS_RGB;  // grey becomes equal red, green and blue
        break;
    case JCS_CMYK:
    case JCS_YCCK:
        cinfo.out_color_space = JCS_CMYK;
        cmyk = true;
        break;
    default:
        reason = InvalidJpeg("it has " + std::to_string(cinfo.num_components) +
                             " colour components, which make no colour space this program reads");
        return false;
    }
    if (!StartJpeg(&jpeg)) {
        reason = failure();
        return false;
    }
    const std::size_t width = cinfo.output_width;
    const std::size_t height = cinfo.output_height;
    std::vector<std::uint8_t> rgb, row;
    try {
        rgb.resize(3 * width * height);
        if (cmyk)
            row.resize(4 * width);
    } catch (const std::bad_alloc&) {
        reason = "There is not enough memory for the image";
        return false;
    }
    if (!(cmyk ? ReadJpegCmyk(&jpeg, row.data(), rgb.data()) : ReadJpegRgb(&jpeg, rgb.data()))) {
        reason = failure();
        return false;
    }
    image = Image(static_cast<int>(width), static_cast<int>(height), std::move(rgb));
    reason.clear();
    return true;
}

}  // namespace rarure
