#pragma once

// The time since a moment of the steady clock, for the timings that runs
// report and the estimates that choose a search method.

#include <chrono>

namespace rarure {

// Seconds from `start` to now on the steady clock.
inline double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace rarure
