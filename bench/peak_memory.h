#pragma once

// The process's resident memory, for the benchmarks' memory figures: the peak
// is reset before an iteration through /proc/self/clear_refs and read from
// VmHWM afterwards, so it is the iteration's own peak (on top of whatever the
// process already held, which VmRSS before the iteration tells).

#include <malloc.h>

#include <fstream>
#include <string>

// Starts a new peak. Memory freed earlier but still held by the allocator
// is given back first, so the peak is not hidden by an earlier workload's heap.
inline void ResetPeakMemory()
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
}

namespace peak_memory_detail {
inline double StatusMB(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = field;
    while (std::getline(status, line))
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    return 0.0;
}
} // namespace peak_memory_detail

// The resident peak since the last ResetPeakMemory, in MiB.
inline double PeakMemoryMB()
{
    return peak_memory_detail::StatusMB("VmHWM:");
}

// The resident memory now, in MiB.
inline double ResidentMemoryMB()
{
    return peak_memory_detail::StatusMB("VmRSS:");
}
