// Decoding a 1024 x 768 photograph, as a PNG file and as a JPEG file (quality
// 90, 4:2:0), by the imaging library's coders (DecodeWithLibrary, what the
// reader used before) and by the program's own decoders (DecodePng,
// DecodeJpeg). The photograph is the cat of the host's image-processing
// package for Python (skimage/data/chelsea.png), resized by the library to
// 1024 x 768; without that package, the photograph-like image of the other
// benchmarks.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include <Magick++.h>

#include "core/image/jpeg_decoder.h"
#include "core/image/png_decoder.h"
#include "core/image/magick_image.h"
#include "photograph_like_image.h"

namespace {

constexpr char kPhotograph[] = "/usr/lib/python3/dist-packages/skimage/data/chelsea.png";

// The photograph encoded in `format`, made once per format.
const std::string& Encoded(const char* format)
{
    static const auto encode = [](const char* magick) {
        (void)rarure::LoadImagingLibrary();
        Magick::Image image;
        if (std::filesystem::is_regular_file(kPhotograph)) {
            image.read(kPhotograph);
            Magick::Geometry size(kWidth, kHeight);
            size.aspect(true);  // exactly 1024 x 768
            image.resize(size);
        } else {
            const rarure::Image generated = PhotographLikeImage();
            image = Magick::Image(generated.Width(), generated.Height(), "RGB", Magick::CharPixel, generated.Rgb());
        }
        image.magick(magick);
        image.quality(90);
        image.defineValue("jpeg", "sampling-factor", "2x2");
        Magick::Blob blob;
        image.write(&blob);
        return std::string(static_cast<const char*>(blob.data()), blob.length());
    };
    static const std::string png = encode("PNG");
    static const std::string jpeg = encode("JPEG");
    return std::string(format) == "PNG" ? png : jpeg;
}

void BM_DecodeWithLibrary(benchmark::State& state, const char* format)
{
    const std::string& bytes = Encoded(format);
    for (auto _ : state) {
        rarure::Image image;
        const rarure::Status status = rarure::DecodeWithLibrary(format, bytes.data(), bytes.size(), image);
        if (!status)
            state.SkipWithError(status.Reason().c_str());
        benchmark::DoNotOptimize(image.Rgb());
    }
    state.counters["file_KB"] = static_cast<double>(bytes.size()) / 1024.0;
}

void BM_DecodeWithDecoder(benchmark::State& state, const char* format)
{
    const std::string& bytes = Encoded(format);
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (auto _ : state) {
        rarure::Image image;
        std::string reason;
        const bool read = std::string(format) == "PNG"
                              ? rarure::DecodePng(data, bytes.size(), ProgramImageLimits(), image, reason)
                              : rarure::DecodeJpeg(data, bytes.size(), ProgramImageLimits(), image, reason);
        if (!read)
            state.SkipWithError(reason.c_str());
        benchmark::DoNotOptimize(image.Rgb());
    }
    state.counters["file_KB"] = static_cast<double>(bytes.size()) / 1024.0;
}

BENCHMARK_CAPTURE(BM_DecodeWithLibrary, png, "PNG")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeWithDecoder, png, "PNG")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeWithLibrary, jpeg, "JPEG")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_DecodeWithDecoder, jpeg, "JPEG")->Unit(benchmark::kMillisecond);

} // namespace
