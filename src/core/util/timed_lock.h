#pragma once

#include <chrono>
#include <mutex>

namespace rarure {

// Takes `mutex`, waiting for it in steps of `step` (10 seconds in the
// program). After each step that ends without the mutex, logs
// "Timeout waiting for mutex\n" and waits again, so a stuck lock shows in the
// log instead of freezing silently.
std::unique_lock<std::timed_mutex> LockWithTimeoutLog(std::timed_mutex& mutex,
                                                      std::chrono::milliseconds step = std::chrono::seconds(10));

}  // namespace rarure
