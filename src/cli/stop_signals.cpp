#include "cli/stop_signals.h"

#include <csignal>

#include "core/util/ending_signals.h"

namespace rarure::cli {

namespace {

// Only what a handler may touch: a lock-free atomic.
std::atomic<int> gSignal{0};
static_assert(std::atomic<int>::is_always_lock_free);

struct sigaction gPreviousInt;
struct sigaction gPreviousTerm;

extern "C" void OnStopSignal(int signal)
{
    int none = 0;
    gSignal.compare_exchange_strong(none, signal);
}

} // namespace

StopSignals::StopSignals()
{
    gSignal.store(0);
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Calls the signal interrupts go on: the command stops at its next look.
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &gPreviousInt);
    sigaction(SIGTERM, &action, &gPreviousTerm);
    // Where the signals are held for a thread of their own, it tells us.
    DivertEndingSignals(&gSignal);
}

StopSignals::~StopSignals()
{
    DivertEndingSignals(nullptr);
    sigaction(SIGINT, &gPreviousInt, nullptr);
    sigaction(SIGTERM, &gPreviousTerm, nullptr);
}

bool StopSignals::Requested() const
{
    return gSignal.load() != 0;
}

int StopSignals::Signal() const
{
    return gSignal.load();
}

const char* StopSignals::Name() const
{
    switch (Signal()) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

}  // namespace rarure::cli
