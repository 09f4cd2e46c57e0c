#pragma once

#include <atomic>

namespace rarure {

// The percentage (0 to 100) of the calculation in progress. Only one
// calculation runs at a time in the whole program, so one value serves all
// windows. The worker side writes it with release ordering once its results
// are stored; the GUI thread reads it with acquire ordering, so seeing 100
// means seeing the results.
extern std::atomic<int> SharedProgress;

inline void SetSharedProgress(int percent)
{
    SharedProgress.store(percent, std::memory_order_release);
}

inline int GetSharedProgress()
{
    return SharedProgress.load(std::memory_order_acquire);
}

}  // namespace rarure
