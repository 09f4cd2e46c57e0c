#pragma once

// Helpers shared by the class search's sources in this folder; not part of
// the classes library's interface.

#include <cstdint>

namespace rarure {

// The progress 99 * done / total, truncated; 99 for an empty total (no object
// or no probe function): nothing is left to do.
inline int Percent99(std::int64_t done, std::int64_t total)
{
    return total > 0 ? static_cast<int>(99 * done / total) : 99;
}

}  // namespace rarure
