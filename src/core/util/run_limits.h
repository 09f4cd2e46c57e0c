#pragma once

// The limits a calculation keeps to, all derived from one memory budget: the
// images the program reads and converts, the image files it reads, and the
// description tables it builds. A request over a limit is refused up front
// with a sentence for the user, before anything is allocated for it.

#include <cstdint>
#include <string>

namespace rarure {

// What the system lets this process have, read once from /proc and /sys: 0
// stands for no limit (or, for the physical memory, not known).
struct MemoryLimits {
    std::uint64_t physical = 0;
    std::uint64_t cgroupLimit = 0;   // the container's (memory cgroup's) limit
    std::uint64_t cgroupUsage = 0;   // what the cgroup holds already
    std::uint64_t addressLimit = 0;  // the address-space limit (ulimit -v)
    std::uint64_t addressUsed = 0;   // the process's address space now
};
MemoryLimits ReadMemoryLimits();

// The memory one calculation may use under `limits`: half of what the
// tightest of the physical memory, the room left under the cgroup limit and
// the room left in the address space allows (8 GiB when nothing is known),
// so that the libraries, the threads' stacks and the allocator's slack fit
// beside it and the system never has to end the process. A `requested`
// budget (non-zero) takes the place of the half, up to the whole of that room.
std::uint64_t MemoryBudgetFor(const MemoryLimits& limits, std::uint64_t requested = 0);

// The memory one calculation may use, in bytes: MemoryBudgetFor the limits
// read at the first call and the budget set by SetRequestedMemoryBudget. The
// images, the description tables, the neighbour lists and the classes are
// all held to it.
std::uint64_t RunMemoryBudget();

// A budget asked for (the command line's --max-memory); 0 for none. Set
// before anything reads RunMemoryBudget (the image limits are derived from
// it once).
void SetRequestedMemoryBudget(std::uint64_t bytes);

// Parses a size such as "512M", "2G", "1.5GiB", "800000000" (bytes; K, M, G
// and T are powers of 1024, with or without "iB" or "B"). False for anything
// else, or a size of 0 or beyond 2^63.
bool ParseMemorySize(const std::string& text, std::uint64_t& bytes);

// "8.1 GiB", "512.0 MiB", "900 bytes".
std::string MemorySizeText(std::uint64_t bytes);

// "Not enough memory for WHAT: they would take more than the SIZE a
// calculation may use" (no final full stop).
std::string OutOfBudgetText(const char* what, std::uint64_t budget);

struct ImageLimits {
    // Width and height each at most this many pixels.
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    // Width x height at most this many pixels.
    std::uint64_t pixels = 0;
    // Image files of at most this many bytes are read.
    std::uint64_t fileBytes = 0;
};

// The limits for a memory budget: an image may take kRunBytesPerPixel bytes
// per pixel while it is read, converted, described and shown, so it may have
// budget / kRunBytesPerPixel pixels, and never more than 2^29 (the toolkit
// sizes an image's bytes with 32-bit arithmetic). A row or column may be as
// long as the pixel count allows. A file may hold 8 bytes per pixel of the
// largest image (16-bit RGBA, uncompressed) and 1 MiB of headers.
inline constexpr std::uint64_t kRunBytesPerPixel = 64;
ImageLimits ImageLimitsFor(std::uint64_t budget);

// The image limits in force: ImageLimitsFor(RunMemoryBudget()), fixed at the
// first call.
const ImageLimits& ProgramImageLimits();

// "" when a width x height image is within `limits`; otherwise a sentence for
// the user (no final full stop) naming the limit and the image's size, for
// example "The image is 16001 x 1 pixels; this program reads images at most
// 16000 pixels wide".
// The limits in force are ProgramImageLimits().
std::string ImageSizeRefusal(std::uint64_t width, std::uint64_t height, const ImageLimits& limits);

// The bytes of a description table of `objects` rows of F single-precision
// values, without overflow (saturates at the largest value).
std::uint64_t DescriptionTableBytes(std::uint64_t objects, int F);

// "" when a table of `objects` rows of F values fits in `budget` bytes;
// otherwise a sentence for the user (no final full stop) saying how large it
// would be, for example "The description table of 77440000 objects with 28
// probe functions would take 8.1 GiB, more than the 5.0 GiB a calculation
// may use; choose a larger subimage size or fewer probe functions".
std::string DescriptionTableRefusal(std::uint64_t objects, int F, std::uint64_t budget);
std::string DescriptionTableRefusal(std::uint64_t objects, int F);

}  // namespace rarure
