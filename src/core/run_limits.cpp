#include "core/run_limits.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <limits>
#include <vector>

#include <unistd.h>

namespace {

// 2^29 pixels: the toolkit computes an image's byte count as width x height x 3
// in 32-bit arithmetic, and the alpha bytes beside it.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 29;

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// "8.1 GiB", "512.0 MiB", "900 bytes".
std::string ByteText(std::uint64_t bytes)
{
    if (bytes >= (std::uint64_t{1} << 30))
        return Format("%.1f GiB", static_cast<double>(bytes) / (1 << 30));
    if (bytes >= (std::uint64_t{1} << 20))
        return Format("%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return Format("%llu bytes", static_cast<unsigned long long>(bytes));
}

} // namespace

std::uint64_t RunMemoryBudget()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    if (pages <= 0 || size <= 0)
        return std::uint64_t{8} << 30;
    return static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size) / 2;
}

ImageLimits ImageLimitsFor(std::uint64_t budget)
{
    ImageLimits limits;
    limits.pixels = std::clamp<std::uint64_t>(budget / kRunBytesPerPixel, 1, kMaxPixels);
    limits.width = limits.pixels;
    limits.height = limits.pixels;
    limits.fileBytes = limits.pixels * 8 + (std::uint64_t{1} << 20);
    return limits;
}

std::string ImageSizeRefusal(std::uint64_t width, std::uint64_t height, const ImageLimits& limits)
{
    const std::string size = Format("The image is %llu x %llu pixels", static_cast<unsigned long long>(width),
                                    static_cast<unsigned long long>(height));
    if (width > limits.width)
        return size + Format("; this program reads images at most %llu pixels wide",
                             static_cast<unsigned long long>(limits.width));
    if (height > limits.height)
        return size + Format("; this program reads images at most %llu pixels high",
                             static_cast<unsigned long long>(limits.height));
    // In floating point: the product of two 32-bit sides can pass 2^64 only
    // for sides no file format has, but a wrapped product would pass the test.
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    if (pixels > static_cast<double>(limits.pixels))
        return size + Format(" (%.1f megapixels); this program reads images of at most %.1f megapixels "
                             "(the memory a calculation may use)",
                             pixels / 1e6, static_cast<double>(limits.pixels) / 1e6);
    return "";
}

std::uint64_t DescriptionTableBytes(std::uint64_t objects, int F)
{
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(std::max(F, 0)) * sizeof(float);
    if (rowBytes != 0 && objects > std::numeric_limits<std::uint64_t>::max() / rowBytes)
        return std::numeric_limits<std::uint64_t>::max();
    return objects * rowBytes;
}

std::string DescriptionTableRefusal(std::uint64_t objects, int F, std::uint64_t budget)
{
    const std::uint64_t bytes = DescriptionTableBytes(objects, F);
    // A saturated size stands for one past 64 bits; the vector that holds
    // the table must also be able to hold that many values.
    const bool fits = bytes != std::numeric_limits<std::uint64_t>::max() && bytes <= budget &&
                      bytes / sizeof(float) <= std::vector<float>().max_size();
    if (fits)
        return "";
    return Format("The description table of %llu objects with %d probe functions would take %s, more than the %s "
                  "a calculation may use; choose a larger subimage size or fewer probe functions",
                  static_cast<unsigned long long>(objects), F, ByteText(bytes).c_str(), ByteText(budget).c_str());
}

std::string DescriptionTableRefusal(std::uint64_t objects, int F)
{
    return DescriptionTableRefusal(objects, F, RunMemoryBudget());
}
