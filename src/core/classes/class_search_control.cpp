// The control of a class search: the cancel flag, the wake-ups that end the
// launcher's 100 ms waits early, stopping the threads from outside and the
// stop for memory.
#include "core/classes/class_search.h"

#include <algorithm>
#include <chrono>

#include "core/util/log.h"
#include "core/util/run_limits.h"
#include "core/util/timed_lock.h"

namespace rarure {

namespace {

// How long the launcher and TerminateWorkers wait before they look again.
constexpr std::chrono::milliseconds kPollStep(100);

} // namespace

void ClassSearch::ClearCancel()
{
    cancel_.store(false);
}

bool ClassSearch::Cancelled() const
{
    return cancel_.load();
}

// The wake-ups so far; read before looking, so that one that comes between
// the look and the wait is not missed.
unsigned ClassSearch::WakeCount()
{
    std::lock_guard<std::mutex> lock(wakeMutex_);
    return wakeCount_;
}

// Waits for a wake-up after `seen`, at most one poll step.
void ClassSearch::WaitForWake(unsigned seen)
{
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wake_.wait_for(lock, kPollStep, [&] { return wakeCount_ != seen; });
}

// Ends the current waits of the launcher and TerminateWorkers.
void ClassSearch::Wake()
{
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        ++wakeCount_;
    }
    wake_.notify_all();
}

// Cancels the search for want of memory for `what`; only the first reason
// is kept, for the caller to report.
void ClassSearch::StopForMemory(const char* what)
{
    const std::string reason = OutOfBudgetText(what, budgetInForce_);
    {
        auto lock = LockWithTimeoutLog(lock_);
        // The first reason is the one that stopped the search.
        if (!memoryStop_.empty())
            return;
        memoryStop_ = reason;
        cancel_.store(true);
    }
}

std::string ClassSearch::MemoryStop()
{
    auto lock = LockWithTimeoutLog(lock_);
    return memoryStop_;
}

int ClassSearch::ThreadsStarted()
{
    auto lock = LockWithTimeoutLog(lock_);
    return threadsStarted_;
}

// Waits in poll steps, woken early by each thread that finishes.
void ClassSearch::TerminateWorkers(int count)
{
    int started = 0;
    {
        auto lock = LockWithTimeoutLog(lock_);
        cancel_.store(true);
        started = threadsStarted_;
    }
    Wake();
    // Only the threads this run started have flags; asking for more waits for
    // those that exist.
    const int waitFor = std::min(count, started);
    for (;;) {
        const unsigned seen = WakeCount();
        {
            auto lock = LockWithTimeoutLog(lock_);
            const int n = std::min(waitFor, static_cast<int>(finished_.size()));
            if (std::all_of(finished_.begin(), finished_.begin() + std::max(0, n), [](char f) { return f != 0; }))
                return;
        }
        WaitForWake(seen);
    }
}

}  // namespace rarure
