/*
 * Turns what the system reports about memory into one byte budget, and that budget into size
 * limits and refusal sentences for images and tables. ReadMemoryLimits gathers the figures,
 * MemoryBudgetFor reduces them to a number, and RunMemoryBudget joins both with the request held
 * in gRequested. The system is read once per process, but the request is loaded at each call.
 * ProgramImageLimits freezes its result at its first call, so a request stored after that changes
 * the budget and leaves the image limits as they were. The refusal functions answer with an empty
 * string when the size fits.
 */
#include "core/util/run_limits.h"

#include "core/util/status.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <locale>
#include <mutex>
#include <utility>
#include <sstream>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#include "core/util/log.h"
#include "core/util/number_parsing.h"

namespace rarure {

namespace {

// 2^29 pixels: the toolkit computes an image's byte count as width x height x 3
// in 32-bit arithmetic, and the alpha bytes beside it.
constexpr std::uint64_t kMaxPixels = std::uint64_t{1} << 29;

// "8.1 GiB", "512.0 MiB", "900 bytes".
std::string ByteText(std::uint64_t bytes)
{
    // The unit is chosen before rounding, so one byte under 1 GiB prints as "1024.0 MiB".
    if (bytes >= (std::uint64_t{1} << 30))
        return Format("%.1f GiB", static_cast<double>(bytes) / (1 << 30));
    if (bytes >= (std::uint64_t{1} << 20))
        return Format("%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    return Format("%llu bytes", static_cast<unsigned long long>(bytes));
}

} // namespace

namespace {

// 0 means no request. Atomic, so one thread may store a request while another computes its budget.
std::atomic<std::uint64_t> gRequested{0};

// A number from the first line of a file; 0 when it cannot be read.
std::uint64_t ReadNumber(const std::string& path)
{
    std::ifstream file(path);
    std::string text;
    // The digit test turns "max" into 0, and keeps strtoull from accepting a minus sign, which
    // would wrap "-1" to the largest value.
    if (!std::getline(file, text) || text.empty() || !std::isdigit(static_cast<unsigned char>(text[0])))
        return 0;
    // A number too large for 64 bits saturates at the largest value, which ReadCgroup takes as no
    // limit.
    return std::strtoull(text.c_str(), nullptr, 10);
}

// The smallest limit of the memory cgroup the process is in and of its
// parents, with that cgroup's usage. Both versions of the hierarchy are read.
void ReadCgroup(MemoryLimits& limits)
{
    std::ifstream self("/proc/self/cgroup");
    std::string line;
    while (std::getline(self, line)) {
        // "hierarchy:controllers:path"; version 2 has "0::path".
        const std::size_t first = line.find(':');
        // With no first colon, first + 1 wraps to 0 and this search finds nothing either, so the
        // test below drops the line.
        const std::size_t second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        std::string path = line.substr(second + 1);
        const bool v2 = controllers.empty();
        std::stringstream list(controllers);
        std::string controller;
        bool memory = false;
        while (std::getline(list, controller, ','))
            memory = memory || controller == "memory";
        // Version 1 has a line per controller group, and only the one listing "memory" counts. On
        // a host with both hierarchies, both lines are walked and the smallest limit of either
        // wins.
        if (!v2 && !memory)
            continue;
        const std::string root = v2 ? "/sys/fs/cgroup" : "/sys/fs/cgroup/memory";
        const char* limitFile = v2 ? "/memory.max" : "/memory.limit_in_bytes";
        const char* usageFile = v2 ? "/memory.current" : "/memory.usage_in_bytes";
        bool own = true;
        for (;;) {
            // The root path "/" adds nothing, since the file names already begin with a slash.
            const std::string dir = root + (path == "/" ? "" : path);
            const std::uint64_t limit = ReadNumber(dir + limitFile);
            // "max", or a page count near 2^63, means none.
            if (limit != 0 && limit < (std::uint64_t{1} << 62) &&
                (limits.cgroupLimit == 0 || limit < limits.cgroupLimit)) {
                // Limit and usage must come from the same cgroup, because MemoryBudgetFor
                // subtracts one from the other. With 4 GiB on the process's own cgroup and 2 GiB
                // on its parent, the parent's limit and the parent's usage are kept.
                limits.cgroupLimit = limit;
                limits.cgroupUsage = ReadNumber(dir + usageFile);
            } else if (own && limits.cgroupLimit == 0) {
                limits.cgroupUsage = ReadNumber(dir + usageFile);
            }
            own = false;
            if (path.empty() || path == "/")
                break;
            const std::size_t slash = path.find_last_of('/');
            // Climbs one level: "/a/b" becomes "/a", then "/", where the loop ends after reading
            // the root.
            path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
        }
    }
    if (limits.cgroupLimit == 0)
        limits.cgroupUsage = 0;
}

std::uint64_t AddressSpaceUsed()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel gives VmSize in kB, hence the factor 1024. Without such a line the result is 0,
    // and the whole address limit then counts as room.
    while (std::getline(status, line))
        if (line.rfind("VmSize:", 0) == 0)
            return std::strtoull(line.c_str() + 7, nullptr, 10) * 1024;
    return 0;
}

} // namespace

MemoryLimits ReadMemoryLimits()
{
    MemoryLimits limits;
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long size = sysconf(_SC_PAGE_SIZE);
    // sysconf gives -1 on failure, which the cast would turn into an enormous size; physical then
    // stays 0, not known.
    if (pages > 0 && size > 0)
        limits.physical = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(size);
    ReadCgroup(limits);
    rlimit address{};
    // The soft limit is the one the kernel enforces. The usage is read only when there is a limit
    // to compare it with.
    if (getrlimit(RLIMIT_AS, &address) == 0 && address.rlim_cur != RLIM_INFINITY) {
        limits.addressLimit = static_cast<std::uint64_t>(address.rlim_cur);
        limits.addressUsed = AddressSpaceUsed();
    }
    return limits;
}

std::uint64_t MemoryBudgetFor(const MemoryLimits& limits, std::uint64_t requested)
{
    // The largest value stands for "nothing known" until a limit lowers it. With 16 GiB physical
    // and a 4 GiB cgroup holding 1 GiB, the room is 3 GiB: the budget is 1.5 GiB without a
    // request, 2 GiB for a request of 2 GiB, and 3 GiB for one of 5 GiB.
    std::uint64_t room = std::numeric_limits<std::uint64_t>::max();
    if (limits.physical != 0)
        room = limits.physical;
    // Usage can stand above the limit; the comparison then gives 0 where an unsigned subtraction
    // would wrap to a huge room.
    if (limits.cgroupLimit != 0)
        room = std::min(room, limits.cgroupLimit > limits.cgroupUsage ? limits.cgroupLimit - limits.cgroupUsage : 0);
    if (limits.addressLimit != 0)
        room = std::min(room, limits.addressLimit > limits.addressUsed ? limits.addressLimit - limits.addressUsed : 0);
    if (room == std::numeric_limits<std::uint64_t>::max())
        room = std::uint64_t{16} << 30;
    // At least a little, so that tiny calculations still run; a limit that
    // leaves less stops them with a message instead.
    const std::uint64_t budget = requested != 0 ? std::min(requested, room) : room / 2;
    return std::max<std::uint64_t>(budget, 1);
}

std::uint64_t RunMemoryBudget()
{
    static std::once_flag once;
    static MemoryLimits limits;
    // Threads arriving together wait for a single reading. The usage figures stay those of that
    // moment, however much is allocated later.
    std::call_once(once, [] { limits = ReadMemoryLimits(); });
    return MemoryBudgetFor(limits, gRequested.load());
}

void SetRequestedMemoryBudget(std::uint64_t bytes)
{
    gRequested.store(bytes);
}

bool ParseMemorySize(const std::string& text, std::uint64_t& bytes)
{
    // A plain decimal number ("512", "1.5"), then the unit.
    std::size_t end = 0;
    // Takes any mix of digits and dots; whether it forms a number is left to IsPlainDecimal.
    while (end < text.size() && (std::isdigit(static_cast<unsigned char>(text[end])) || text[end] == '.'))
        ++end;
    const std::string number = text.substr(0, end);
    if (!IsPlainDecimal(number, true))
        return false;
    const double value = ParseDouble(number).value;
    // Everything after the number must match a unit exactly, so "512 M" is refused for its blank.
    std::string unit = text.substr(end);
    for (char& ch : unit)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    static const std::pair<const char*, double> units[] = {
        {"", 1.0},         {"B", 1.0},           {"K", 1024.0},         {"KB", 1024.0},        {"KIB", 1024.0},
        {"M", 1048576.0},  {"MB", 1048576.0},    {"MIB", 1048576.0},    {"G", 1073741824.0},   {"GB", 1073741824.0},
        {"GIB", 1073741824.0}, {"T", 1099511627776.0}, {"TB", 1099511627776.0}, {"TIB", 1099511627776.0}};
    double scale = 0;
    for (const auto& [name, factor] : units)
        if (unit == name)
            scale = factor;
    // No factor in the table is 0, so a scale of 0 means the unit was not found.
    const bool known = scale != 0;
    const double total = value * scale;
    // The upper bound lies just under 2^63, which keeps the cast below in range. "1.5G" gives
    // 1610612736, "0.5K" gives 512, and "0.5" is refused as less than a byte. `bytes` is untouched
    // on refusal.
    if (!known || !std::isfinite(total) || total < 1 || total >= 9.2e18)
        return false;
    bytes = static_cast<std::uint64_t>(total);
    return true;
}

std::string OutOfBudgetText(const char* what, std::uint64_t budget)
{
    return Format("Not enough memory for %s: they would take more than the %s a calculation may use", what,
                  ByteText(budget).c_str());
}

ImageLimits ImageLimitsFor(std::uint64_t budget)
{
    ImageLimits limits;
    // A budget of 1 GiB gives 2^24 = 16777216 pixels and files of up to 135266304 bytes. A budget
    // under 64 bytes still allows one pixel, and from 32 GiB on the cap of 2^29 holds.
    limits.pixels = std::clamp<std::uint64_t>(budget / kRunBytesPerPixel, 1, kMaxPixels);
    limits.width = limits.pixels;
    limits.height = limits.pixels;
    limits.fileBytes = limits.pixels * 8 + (std::uint64_t{1} << 20);
    return limits;
}

const ImageLimits& ProgramImageLimits()
{
    static const ImageLimits limits = ImageLimitsFor(RunMemoryBudget());
    return limits;
}

namespace {

// A number of pixels as a reader takes it in: "192 pixels", "501000 pixels",
// "12.3 megapixels".
std::string PixelCountText(double pixels)
{
    if (pixels < 1e7)
        return Format("%.0f pixel%s", pixels, pixels == 1 ? "" : "s");
    return Format("%.1f megapixels", pixels / 1e6);
}

}  // namespace

// The sides are tested before the product, so the sentence names the first limit broken. A side of
// 0 passes.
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
    // At the cap a larger budget would not help, so this sentence leaves memory out.
    if (pixels > static_cast<double>(limits.pixels) && limits.pixels >= kMaxPixels)
        return size + Format(" (%s); this program reads images of at most %s", PixelCountText(pixels).c_str(),
                             PixelCountText(static_cast<double>(limits.pixels)).c_str());
    if (pixels > static_cast<double>(limits.pixels)) {
        // The budget it would need, rounded up to a whole KiB.
        const double needed = std::ceil(pixels * static_cast<double>(kRunBytesPerPixel) / 1024.0) * 1024.0;
        return size + Format(" (%s); the memory a calculation may use holds images of at most %s; this one needs "
                             "at least %s",
                             PixelCountText(pixels).c_str(), PixelCountText(static_cast<double>(limits.pixels)).c_str(),
                             needed >= 9.2e18 ? "more than the machine can address"
                                              : ByteText(static_cast<std::uint64_t>(needed)).c_str());
    }
    return "";
}

std::uint64_t DescriptionTableBytes(std::uint64_t objects, int F)
{
    const std::uint64_t rowBytes = static_cast<std::uint64_t>(std::max(F, 0)) * sizeof(float);
    // Dividing first finds an overflow before it happens. An F of 0 or less makes the row 0 bytes,
    // which skips the division and gives an empty table.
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

std::string MemorySizeText(std::uint64_t bytes)
{
    return ByteText(bytes);
}

std::string DescriptionTableRefusal(std::uint64_t objects, int F)
{
    // Takes the budget anew at each call, so unlike the image limits it follows a later request.
    return DescriptionTableRefusal(objects, F, RunMemoryBudget());
}

}  // namespace rarure
