#include "cli/stop_signals.h"

#include <csignal>
#include <cstdio>

#include "cli/progress_line.h"
#include "core/util/file_output.h"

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
    // Where the signals wait for a thread of their own (the command line's
    // main), they reach the command through it instead of the handler.
    SetStopRequest(OnStopSignal);
}

StopSignals::~StopSignals()
{
    SetStopRequest(nullptr);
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

int StopSignals::Stopped(const char* command, const std::string& resultsFile, std::size_t done, std::size_t total,
                         const char* items, const char* withoutResults) const
{
    ClearProgressLine();
    if (resultsFile.empty())
        std::fprintf(stderr, "rarure %s: stopped by %s%s\n", command, Name(), withoutResults);
    else
        std::fprintf(stderr, "rarure %s: stopped by %s; the results of %zu of %zu %s are in \"%s\" (--resume goes on "
                     "from there)\n",
                     command, Name(), done, total, items, resultsFile.c_str());
    return ExitStatus();
}

}  // namespace rarure::cli
