#pragma once

// The program-wide log. Every part of the program writes its messages through
// LogPrintf to one sink: the GUI installs one that appends them to the log
// window, the command-line program one that keeps them apart from its
// progress line; without one they go to standard error. Messages are shown as
// formatted, without time stamps; error-level ones after "Error: ".
//
// Messages logged on a worker thread while the GUI forwards them (see
// SetWorkerLogWakeUp) are queued and handed to the sink on the GUI thread, in
// the order in which they were logged. Any message logged on the GUI thread
// first delivers the queued ones, so a worker's "Done.\n" always precedes the
// line the GUI logs after it has seen the worker finish.

#include <functional>
#include <string>

#include "core/util/status.h"

namespace rarure {

enum class LogLevel { kMessage, kError };

// Where log messages go. Write is given one whole message at a time (never
// two at once) as valid UTF-8, exactly as formatted, with its own "\n".
class LogSink {
public:
    virtual ~LogSink() = default;
    virtual void Write(LogLevel level, const std::string& text) = 0;
};

// What a message looks like on its own line: "Error: " before an error-level
// message, and a "\n" at the end when it has none.
std::string LogLine(LogLevel level, const std::string& text);

// Makes `sink` the sink of every message from now on (null: standard error,
// each message as LogLine shows it). The sink must stay alive until it is
// replaced. Returns the sink it replaces (null for standard error), so that
// nested sinks can restore it. Any thread; messages being written to the old
// sink are finished first.
LogSink* SetLogSink(LogSink* sink);

// Makes `sink` the log's sink for the life of the scope, then restores the
// one it replaced.
class ScopedLogSink {
public:
    explicit ScopedLogSink(LogSink* sink) : previous_(SetLogSink(sink)) {}
    ~ScopedLogSink() { SetLogSink(previous_); }
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

private:
    LogSink* previous_;
};

// Drops every message while it lives (a calculation run quietly: benchmarks,
// checks whose log lines do not matter).
class ScopedQuietLog : private LogSink {
public:
    ScopedQuietLog() : scope_(this) {}

private:
    void Write(LogLevel, const std::string&) override {}
    ScopedLogSink scope_;
};

// Formats its arguments printf-style into a 4096-byte buffer (longer output is
// cut at 4095 bytes, or before a character the cut would split) and hands the
// text, taken literally, to the log as an informational message. The text is
// taken as UTF-8; a byte that does not belong to a valid UTF-8 character is
// shown as U+FFFD. Every message carries its own "\n".
// Safe to call from any thread.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As LogPrintf, at error level: the sink shows "Error: " before the text.
void LogErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As LogPrintf, for a note that a run gives once however many calculations
// it makes: where the calculations run side by side and their lines are
// gathered (LogDiversion), only the first one in order keeps it.
void LogNotePrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Logs a refusal at error level as a sentence: its reason and a full stop.
// Nothing for a success.
void LogRefusal(const Status& status);

// True on the program's main thread, the one that ran its start-up (and
// runs the GUI when there is one).
bool IsMainThread();

// Makes messages from worker threads wait in a queue for the main thread.
// `wake` is called on the logging thread when the queue turns non-empty; it
// must arrange for FlushWorkerLogMessages to run soon on the main thread (for
// instance through the toolkit's CallAfter). An empty function turns
// forwarding off: queued messages are delivered first (when called on the
// main thread), and later worker messages go straight to the sink again.
// Returns the previous function, so that nested forwarders can restore it.
std::function<void()> SetWorkerLogWakeUp(std::function<void()> wake);

// Delivers the queued worker messages to the sink, oldest first. Main thread
// only; does nothing when called from inside a delivery.
void FlushWorkerLogMessages();

// Where the messages a thread logs go instead of the log while it is set: a
// run that makes several calculations side by side keeps the lines of each
// together and hands them on in order (core/runs/ordered_run.h). The threads
// a calculation starts for itself take it over (thread_context.h).
class LogDiversion {
public:
    virtual ~LogDiversion() = default;
    // Takes one message as LogPrintf formatted it, on the thread that logged
    // it (any of the calculation's threads).
    virtual void Take(LogLevel level, const std::string& text) = 0;
    // Takes a note logged with LogNotePrintf; the diversion may drop it when
    // an earlier calculation of its run gave the same note.
    virtual void TakeNote(LogLevel level, const std::string& text) { Take(level, text); }
};

// The calling thread's diversion; null (the default) when its messages go
// to the log.
LogDiversion* ThreadLogDiversion();
// Sets the calling thread's diversion (null: none) and returns the one it
// replaces.
LogDiversion* SetThreadLogDiversion(LogDiversion* diversion);

// Hands a message already formatted (valid UTF-8, as a diversion took it) to
// the log as LogPrintf would, whatever the calling thread's diversion.
void LogUndiverted(LogLevel level, const std::string& text);

// For tests that stop a calculation at a given message: `watch` sees every
// message formatted by LogPrintf and its kin, on the thread that logs it,
// before the message goes anywhere and before any lock of the log is taken.
// Null: none. Set it while no other thread logs.
using LogWatch = void (*)(const std::string& text);
void SetLogWatch(LogWatch watch);

}  // namespace rarure
