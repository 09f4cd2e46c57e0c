/*
 * Acquires a timed mutex however long it takes, logging once for each wait of `step` that fails.
 */
#include "core/timed_lock.h"

#include "core/log.h"

std::unique_lock<std::timed_mutex> LockWithTimeoutLog(std::timed_mutex& mutex, std::chrono::milliseconds step)
{
    std::unique_lock<std::timed_mutex> lock(mutex, std::defer_lock);
    while (!lock.try_lock_for(step))
        LogPrintf("Timeout waiting for mutex\n");
    return lock;
}
