#pragma once

// How the module runs a calculation: one at a time in the process (the log
// sink and the progress value are the program's own), on a worker thread
// with the interpreter lock released, while the calling thread hands the
// log's messages to Python and watches for Ctrl-C, which stops the engines
// through their own cancel and ends the call with KeyboardInterrupt.

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>

#include <pybind11/pybind11.h>

#include "core/util/log.h"

namespace rarure::python {

namespace py = pybind11;

class Calculation {
public:
    // Waits (interpreter lock released, Ctrl-C watched) until no other
    // calculation of the module runs, then makes the log's messages go to
    // `log` (a callable taking one message, without its final newline), or
    // to sys.stderr when `verbose` and no callable is given, or nowhere.
    // While it lasts, the memory budget is `maxMemory` bytes (0: the
    // default). GIL held; RuntimeError from inside another calculation's
    // log callable.
    Calculation(bool verbose, const py::object& log, std::uint64_t maxMemory);
    ~Calculation();
    Calculation(const Calculation&) = delete;
    Calculation& operator=(const Calculation&) = delete;

    // Runs `work` on a worker thread and returns when it has ended,
    // rethrowing what it threw. Ctrl-C (or an exception of the log
    // callable) sets Stopped(), calls `cancel` once, waits for the work to
    // end and throws the Python exception (KeyboardInterrupt). GIL held.
    void Run(const std::function<void()>& work, const std::function<void()>& cancel);

    // True once the calculation was asked to stop; the work reads it
    // between its steps, since an engine's cancel flag is cleared when it
    // is given its images.
    bool Stopped() const { return stop_.load(); }
    // The same flag, for the describing loop to read after every object.
    const std::atomic<bool>* StopFlag() const { return &stop_; }

private:
    class Sink : public LogSink {
    public:
        explicit Sink(bool keep) : keep_(keep) {}
        void Write(LogLevel level, const std::string& text) override;
        // The lines logged since the last call, oldest first.
        std::deque<std::string> Take();

    private:
        bool keep_;
        std::mutex mutex_;
        std::deque<std::string> lines_;
    };

    // Where the messages go: `log`, checked; sys.stderr.write; or nowhere (null).
    static py::object LogTarget(bool verbose, const py::object& log);
    // Hands the waiting lines to Python. GIL held; throws what the callable throws.
    void Deliver();

    py::object log_;
    bool strip_;  // the final newline is taken off for the caller's callable
    std::unique_lock<std::timed_mutex> slot_;
    // Set once the slot is held, back to the default when the calculation ends.
    struct MemoryRequest {
        explicit MemoryRequest(std::uint64_t bytes);
        ~MemoryRequest();
    } memory_;
    Sink sink_;
    std::atomic<bool> stop_{false};
    // Last: installed once the slot is held, removed before it is given up.
    ScopedLogSink scope_;
};

}  // namespace rarure::python
