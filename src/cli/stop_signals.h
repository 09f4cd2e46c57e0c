#pragma once

// Ctrl-C and SIGTERM during a long command: instead of ending the program at
// once, they ask the command to stop cleanly (keep what it finished, leave no
// half-written output) and to end with the status a shell expects of a
// process ended by that signal (128 + its number).

#include <atomic>
#include <cstddef>
#include <string>

namespace rarure::cli {

// Catches SIGINT and SIGTERM while it lives; the handlers it replaced are
// put back when it goes. One at a time.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Whether a signal asked the command to stop (any thread).
    bool Requested() const;
    // The first signal's number; 0 when none came.
    int Signal() const;
    // The exit status for it: 128 + its number.
    int ExitStatus() const { return 128 + Signal(); }
    // "SIGINT" or "SIGTERM".
    const char* Name() const;

    // Ends a command that a signal stopped: clears the progress line, says
    // so on standard error ("rarure query: stopped by SIGTERM" and
    // `withoutResults`, or with a results file how many of the `total`
    // `items` it holds and that --resume goes on from there) and returns
    // ExitStatus().
    int Stopped(const char* command, const std::string& resultsFile, std::size_t done, std::size_t total,
                const char* items, const char* withoutResults = "") const;
};

}  // namespace rarure::cli
