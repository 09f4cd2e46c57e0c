#pragma once

// PNG and JPEG files of every layout the decoders meet, written by the test
// with libpng and libjpeg directly, so that each colour type, bit depth,
// interlacing, sampling and coding is chosen outright.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "hostile_image_files.h"

namespace encoded {

inline std::string Big32(std::uint32_t v)
{
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// A PNG chunk: length, type, data and checksum.
inline std::string PngChunk(const std::string& type, const std::string& data, std::uint32_t claimedLength)
{
    const std::string body = type + data;
    return Big32(claimedLength) + body +
           Big32(PngCrc(reinterpret_cast<const unsigned char*>(body.data()), body.size()));
}

inline std::string PngChunk(const std::string& type, const std::string& data)
{
    return PngChunk(type, data, static_cast<std::uint32_t>(data.size()));
}

inline std::uint32_t ChunkLength(const std::string& png, std::size_t at)
{
    return (static_cast<std::uint32_t>(static_cast<std::uint8_t>(png[at])) << 24) |
           (static_cast<std::uint8_t>(png[at + 1]) << 16) | (static_cast<std::uint8_t>(png[at + 2]) << 8) |
           static_cast<std::uint8_t>(png[at + 3]);
}

// Where the first chunk of type `type` begins in `png`, or npos.
inline std::size_t FindChunk(const std::string& png, const std::string& type)
{
    for (std::size_t at = 8; at + 8 <= png.size(); at += 12 + ChunkLength(png, at))
        if (png.compare(at + 4, 4, type) == 0)
            return at;
    return std::string::npos;
}

// `png` with `chunk` inserted before its first chunk of type `before`.
inline std::string WithChunkBefore(const std::string& png, const std::string& before, const std::string& chunk)
{
    const std::size_t at = FindChunk(png, before);
    return at == std::string::npos ? png : png.substr(0, at) + chunk + png.substr(at);
}

// `png` with its first chunk of type `type` replaced by `chunk`.
inline std::string WithChunkReplaced(const std::string& png, const std::string& type, const std::string& chunk)
{
    const std::size_t at = FindChunk(png, type);
    return at == std::string::npos ? png : png.substr(0, at) + chunk + png.substr(at + 12 + ChunkLength(png, at));
}

inline std::string Little(std::uint32_t v, int bytes)
{
    std::string out;
    for (int i = 0; i < bytes; ++i)
        out += static_cast<char>(v >> (8 * i));
    return out;
}

// An icon file of one image stored as the PNG file `png` of `width` x
// `height` pixels (256 or more is written as 0).
inline std::string IconOfPng(const std::string& png, int width, int height)
{
    const std::string entry = std::string(1, static_cast<char>(width >= 256 ? 0 : width)) +
                              static_cast<char>(height >= 256 ? 0 : height) + std::string(2, '\0') + Little(1, 2) +
                              Little(32, 2) + Little(static_cast<std::uint32_t>(png.size()), 4) + Little(6 + 16, 4);
    return Little(0, 2) + Little(1, 2) + Little(1, 2) + entry + png;
}

struct PngSpec {
    int width = 1;
    int height = 1;
    int colourType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    // Row-major, as many samples a pixel as the colour type has (a palette
    // index for a palette image), each below 2^bitDepth.
    std::vector<std::uint16_t> samples;
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;    // a palette image's tRNS
    bool transparentColour = false;        // a grey or RGB image's tRNS
    png_color_16 transparent{};
    // Sets further chunks (gAMA, iCCP, text) before the header is written.
    std::function<void(png_structp, png_infop)> chunks;
};

inline int PngChannels(int colourType)
{
    switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
        return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    default:
        return 4;
    }
}

namespace detail {

inline void PngWrite(png_structp png, png_bytep data, std::size_t length)
{
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
}

inline void PngFlush(png_structp) {}

inline void PngQuiet(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

inline void PngNoWarning(png_structp, png_const_charp) {}

// libpng's errors longjmp here: nothing with a destructor in between.
inline bool WritePng(png_structp png, png_infop info, const PngSpec* spec, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_IHDR(png, info, spec->width, spec->height, spec->bitDepth, spec->colourType,
                 spec->interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (!spec->palette.empty())
        png_set_PLTE(png, info, spec->palette.data(), static_cast<int>(spec->palette.size()));
    if (!spec->paletteAlpha.empty())
        png_set_tRNS(png, info, spec->paletteAlpha.data(), static_cast<int>(spec->paletteAlpha.size()), nullptr);
    if (spec->transparentColour)
        png_set_tRNS(png, info, nullptr, 0, &spec->transparent);
    if (spec->chunks)
        spec->chunks(png, info);
    png_write_info(png, info);
    if (spec->bitDepth < 8)
        png_set_packing(png);
    png_write_image(png, rows);
    png_write_end(png, info);
    return true;
}

} // namespace detail

// The file, or "" when libpng refuses the spec.
inline std::string EncodePng(const PngSpec& spec)
{
    const int channels = PngChannels(spec.colourType);
    const std::size_t rowBytes = static_cast<std::size_t>(spec.width) * channels * (spec.bitDepth == 16 ? 2 : 1);
    std::vector<png_byte> pixels(rowBytes * spec.height);
    for (std::size_t i = 0; i < spec.samples.size() && i < static_cast<std::size_t>(spec.width) * spec.height * channels;
         ++i) {
        if (spec.bitDepth == 16) {
            pixels[2 * i] = static_cast<png_byte>(spec.samples[i] >> 8);
            pixels[2 * i + 1] = static_cast<png_byte>(spec.samples[i]);
        } else {
            pixels[i] = static_cast<png_byte>(spec.samples[i]);
        }
    }
    std::vector<png_bytep> rows(spec.height);
    for (int y = 0; y < spec.height; ++y)
        rows[y] = pixels.data() + rowBytes * y;
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, detail::PngQuiet, detail::PngNoWarning);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(png, &out, detail::PngWrite, detail::PngFlush);
    const bool written = detail::WritePng(png, info, &spec, rows.data());
    png_destroy_write_struct(&png, &info);
    return written ? out : std::string();
}

// The smallest colour profile libpng takes: a header and no tags.
inline std::vector<png_byte> MinimalIccProfile(bool grey)
{
    std::string header = Big32(132) + std::string(4, '\0') + Big32(0x02100000) + "mntr" + (grey ? "GRAY" : "RGB ") +
                         "XYZ " + std::string(12, '\0') + "acsp" + std::string(24, '\0') + Big32(0) +
                         Big32(0x0000F6D6) + Big32(0x00010000) + Big32(0x0000D32D);
    header.resize(128, '\0');
    header += Big32(0);  // no tags
    return std::vector<png_byte>(header.begin(), header.end());
}

struct JpegSpec {
    int width = 1;
    int height = 1;
    int components = 3;
    J_COLOR_SPACE input = JCS_RGB;  // what the samples are
    J_COLOR_SPACE stored = JCS_YCbCr;  // what the file holds
    int quality = 90;
    // Horizontal and vertical sampling factors of each component; empty for
    // libjpeg's defaults.
    std::vector<std::pair<int, int>> sampling;
    bool progressive = false;
    // A progressive file whose every coefficient band of every component is
    // sent bit by bit from this bit down, one scan each (0 for none): with
    // 9, three components take 1900 scans.
    int bitByBit = 0;
    bool arithmetic = false;
    int restartRows = 0;
    bool adobeMarker = true;  // for CMYK and YCCK files
    std::vector<std::uint8_t> samples;  // row-major, `components` a pixel
};

namespace detail {

struct JpegErrorJump {
    jpeg_error_mgr manager;
    jmp_buf jump;
};

inline void JpegQuiet(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrorJump*>(cinfo->err)->jump, 1);
}

inline std::vector<jpeg_scan_info> BitByBitScans(int components, int top)
{
    std::vector<jpeg_scan_info> scans;
    jpeg_scan_info dc{};
    dc.comps_in_scan = components;
    for (int c = 0; c < components; ++c)
        dc.component_index[c] = c;
    for (int bit = top; bit >= 0; --bit) {
        dc.Ah = bit == top ? 0 : bit + 1;
        dc.Al = bit;
        scans.push_back(dc);
    }
    for (int c = 0; c < components; ++c)
        for (int band = 1; band < 64; ++band)
            for (int bit = top; bit >= 0; --bit) {
                jpeg_scan_info ac{};
                ac.comps_in_scan = 1;
                ac.component_index[0] = c;
                ac.Ss = ac.Se = band;
                ac.Ah = bit == top ? 0 : bit + 1;
                ac.Al = bit;
                scans.push_back(ac);
            }
    return scans;
}

inline bool WriteJpeg(jpeg_compress_struct* cinfo, JpegErrorJump* errors, const JpegSpec* spec, JSAMPARRAY rows,
                      const std::vector<jpeg_scan_info>* scans, unsigned char** out, unsigned long* size)
{
    if (setjmp(errors->jump))
        return false;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, out, size);
    cinfo->image_width = spec->width;
    cinfo->image_height = spec->height;
    cinfo->input_components = spec->components;
    cinfo->in_color_space = spec->input;
    jpeg_set_defaults(cinfo);
    jpeg_set_colorspace(cinfo, spec->stored);
    jpeg_set_quality(cinfo, spec->quality, TRUE);
    for (std::size_t c = 0; c < spec->sampling.size() && static_cast<int>(c) < cinfo->num_components; ++c) {
        cinfo->comp_info[c].h_samp_factor = spec->sampling[c].first;
        cinfo->comp_info[c].v_samp_factor = spec->sampling[c].second;
    }
    if (spec->progressive)
        jpeg_simple_progression(cinfo);
    if (!scans->empty()) {
        cinfo->scan_info = scans->data();
        cinfo->num_scans = static_cast<int>(scans->size());
    }
    cinfo->arith_code = spec->arithmetic ? TRUE : FALSE;
    cinfo->restart_in_rows = spec->restartRows;
    if (!spec->adobeMarker)
        cinfo->write_Adobe_marker = FALSE;
    jpeg_start_compress(cinfo, TRUE);
    jpeg_write_scanlines(cinfo, rows, spec->height);
    jpeg_finish_compress(cinfo);
    return true;
}

} // namespace detail

// The file, or "" when libjpeg refuses the spec.
inline std::string EncodeJpeg(const JpegSpec& spec)
{
    std::vector<JSAMPLE> pixels(static_cast<std::size_t>(spec.width) * spec.height * spec.components);
    std::copy_n(spec.samples.begin(), std::min(spec.samples.size(), pixels.size()), pixels.begin());
    std::vector<JSAMPROW> rows(spec.height);
    for (int y = 0; y < spec.height; ++y)
        rows[y] = pixels.data() + static_cast<std::size_t>(spec.width) * spec.components * y;
    jpeg_compress_struct cinfo{};
    detail::JpegErrorJump errors{};
    cinfo.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = detail::JpegQuiet;
    unsigned char* out = nullptr;
    unsigned long size = 0;
    const std::vector<jpeg_scan_info> scans =
        spec.bitByBit > 0 ? detail::BitByBitScans(spec.components, spec.bitByBit) : std::vector<jpeg_scan_info>();
    const bool written = detail::WriteJpeg(&cinfo, &errors, &spec, rows.data(), &scans, &out, &size);
    jpeg_destroy_compress(&cinfo);
    std::string bytes = written && out ? std::string(reinterpret_cast<const char*>(out), size) : std::string();
    std::free(out);
    return bytes;
}

} // namespace encoded
