#include "core/util/timed_lock.h"

#include <algorithm>
#include <thread>

#include "core/util/log.h"

namespace rarure {

// The wait is made of try_lock calls rather than try_lock_for: the library's
// timed lock goes through pthread_mutex_clocklock, which the thread
// sanitizer does not know, so every lock taken that way would look like a
// race to it. The lock guards a few instructions at a time, so a waiter
// yields first and only then sleeps, for ever longer up to a millisecond.
std::unique_lock<std::timed_mutex> LockWithTimeoutLog(std::timed_mutex& mutex, std::chrono::milliseconds step)
{
    std::unique_lock<std::timed_mutex> lock(mutex, std::try_to_lock);
    if (lock.owns_lock())
        return lock;
    using Clock = std::chrono::steady_clock;
    constexpr int kYields = 64;
    constexpr std::chrono::microseconds kLongestSleep(1000);
    auto deadline = Clock::now() + step;
    std::chrono::microseconds sleep(10);
    for (int attempt = 0;; ++attempt) {
        if (lock.try_lock())
            return lock;
        if (Clock::now() >= deadline) {
            LogPrintf("Timeout waiting for mutex\n");
            deadline = Clock::now() + step;
        }
        if (attempt < kYields) {
            std::this_thread::yield();
        } else {
            std::this_thread::sleep_for(std::min(sleep, std::chrono::duration_cast<std::chrono::microseconds>(step)));
            sleep = std::min(sleep * 2, kLongestSleep);
        }
    }
}

}  // namespace rarure
