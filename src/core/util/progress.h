#pragma once

#include <atomic>

namespace rarure {

// The percentage (0 to 100) of the calculation in progress. Only one
// calculation runs at a time in the whole program, so one value serves all
// windows. The worker side writes it with release ordering once its results
// are stored; the GUI thread reads it with acquire ordering, so seeing 100
// means seeing the results.
extern std::atomic<int> SharedProgress;

// Where SetSharedProgress writes on the calling thread: null (the default)
// for SharedProgress itself. A run that makes several calculations side by
// side gives each its own value and reports their sum over the whole run
// (core/runs/ordered_run.h); the threads a calculation starts for itself take
// the target over (thread_context.h). Returns the target it replaces.
std::atomic<int>* SetThreadProgressTarget(std::atomic<int>* target);
std::atomic<int>* ThreadProgressTarget();

inline void SetSharedProgress(int percent)
{
    std::atomic<int>* target = ThreadProgressTarget();
    (target ? *target : SharedProgress).store(percent, std::memory_order_release);
}

inline int GetSharedProgress()
{
    return SharedProgress.load(std::memory_order_acquire);
}

}  // namespace rarure
