/*
 * Runs one calculation at a time, on a worker thread, while the calling thread serves Python.
 * Construction checks the log target, takes the process-wide slot, then sets the memory budget and
 * installs the sink; destruction undoes this in reverse. During a run the worker's messages queue
 * in the sink, and the calling thread wakes at least every 40 ms to deliver them and look for
 * signals. An interruption is held back until the worker has ended, because the worker uses the
 * caller's locals.
 */
#include "python/calculation.h"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <optional>
#include <thread>

#include "core/util/run_limits.h"

namespace rarure::python {

namespace {

// How often the calling thread looks at Ctrl-C and the log while it waits.
constexpr std::chrono::milliseconds kPollInterval{40};

std::timed_mutex gSlot;
std::atomic<std::thread::id> gSlotOwner{};

// The module's one calculation slot, taken with the interpreter lock
// released so that the calculation holding it can end.
std::unique_lock<std::timed_mutex> TakeSlot()
{
    // The log callable runs on the thread that holds the slot, which would otherwise wait for
    // itself.
    if (gSlotOwner.load() == std::this_thread::get_id())
        throw std::runtime_error("a calculation cannot be started from the log callable of another");
    std::unique_lock<std::timed_mutex> slot(gSlot, std::defer_lock);
    for (;;) {
        {
            // The inner block ends before the signal check, which needs the interpreter lock back.
            py::gil_scoped_release release;
            if (slot.try_lock_for(kPollInterval))
                break;
        }
        if (PyErr_CheckSignals() != 0)
            throw py::error_already_set();
    }
    gSlotOwner.store(std::this_thread::get_id());
    return slot;
}

} // namespace

void Calculation::Sink::Write(LogLevel level, const std::string& text)
{
    // Without a target nobody empties the queue, so it must not grow.
    if (!keep_)
        return;
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(LogLine(level, text));
}

std::deque<std::string> Calculation::Sink::Take()
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::deque<std::string> lines;
    lines.swap(lines_);
    return lines;
}

Calculation::MemoryRequest::MemoryRequest(std::uint64_t bytes)
{
    SetRequestedMemoryBudget(bytes);
}

Calculation::MemoryRequest::~MemoryRequest()
{
    SetRequestedMemoryBudget(0);
}

// Members are initialised in their declared order, so a bad log argument throws before any waiting
// for the slot.
Calculation::Calculation(bool verbose, const py::object& log, std::uint64_t maxMemory)
    : log_(LogTarget(verbose, log)), strip_(!log.is_none()), slot_(TakeSlot()), memory_(maxMemory),
      sink_(static_cast<bool>(log_)), scope_(&sink_)
{
}

Calculation::~Calculation()
{
    // Cleared while slot_ is still locked; after the unlock this could erase the next holder's id.
    gSlotOwner.store(std::thread::id());
}

py::object Calculation::LogTarget(bool verbose, const py::object& log)
{
    if (!log.is_none()) {
        if (!PyCallable_Check(log.ptr()))
            throw py::type_error("log: a callable taking one message is wanted, not " +
                                 std::string(py::str(py::type::handle_of(log).attr("__name__"))));
        return log;
    }
    if (verbose)
        return py::module_::import("sys").attr("stderr").attr("write");
    return py::object();
}

void Calculation::Deliver()
{
    if (!log_)
        return;
    for (std::string& line : sink_.Take()) {
        // A callable of the caller's gets the message as print() takes it.
        if (strip_ && !line.empty() && line.back() == '\n')
            line.pop_back();
        log_(py::str(line));
    }
}

void Calculation::Run(const std::function<void()>& work, const std::function<void()>& cancel)
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    std::thread worker([&] {
        try {
            // An exception leaving a thread's function would terminate the process, so it is kept
            // for the calling thread.
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        ended.notify_all();
    });

    std::optional<py::error_already_set> interruption;
    for (bool finished = false; !finished;) {
        {
            // Declared before the mutex lock, so the mutex is let go before the interpreter lock
            // is awaited.
            py::gil_scoped_release release;
            std::unique_lock<std::mutex> lock(mutex);
            finished = ended.wait_for(lock, kPollInterval, [&] { return done; });
        }
        if (interruption)
            continue;  // only waiting for the work to stop
        // Also done on the pass that finds the work ended, so a Ctrl-C arriving late still counts.
        try {
            Deliver();
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
        } catch (py::error_already_set& error) {
            interruption = std::move(error);
            // Set before cancel, so that work returning early because of it already finds
            // Stopped() true.
            stop_.store(true);
            cancel();
        }
    }
    worker.join();
    if (interruption) {
        // The lines of the stopped work too; an error of the callable now
        // would only hide the interruption.
        try {
            Deliver();
        } catch (py::error_already_set&) {
        }
        // Takes precedence over a failure of the worker, which is dropped.
        throw *interruption;
    }
    // The last messages go out before the worker's failure is rethrown.
    Deliver();
    if (failure)
        std::rethrow_exception(failure);
}

}  // namespace rarure::python
