#pragma once

#include <functional>

// The program-wide log. Every part of the program writes its messages through
// LogPrintf. The GUI installs a log target that appends them to the log
// window; without one they go to wx's default target (standard error for the
// command-line program and the core tests), always without time stamps.
//
// Messages logged on a worker thread while the GUI forwards them (see
// SetWorkerLogWakeUp) are queued and shown on the GUI thread, in the order in
// which they were logged. Any message logged on the GUI thread first delivers
// the queued ones, so a worker's "Done.\n" always precedes the line the GUI
// logs after it has seen the worker finish.

// Formats its arguments printf-style into a 4096-byte buffer (longer output is
// cut at 4095 bytes, or before a character the cut would split) and hands the
// text, taken literally, to the log as an informational message. The text is
// taken as UTF-8; a byte that does not belong to a valid UTF-8 character is
// shown as U+FFFD. Every message carries its own "\n".
// Safe to call from any thread.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// As LogPrintf, at error level: the log target shows "Error: " before the text.
void LogErrorPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Makes messages from worker threads wait in a queue for the GUI thread.
// `wake` is called on the logging thread when the queue turns non-empty; it
// must arrange for FlushWorkerLogMessages to run soon on the GUI thread (for
// instance through wxTheApp->CallAfter). An empty function turns forwarding
// off: queued messages are delivered first (when called on the GUI thread),
// and later worker messages go straight to the active target again.
// Returns the previous function, so that nested log targets can restore it.
std::function<void()> SetWorkerLogWakeUp(std::function<void()> wake);

// Delivers the queued worker messages to the active log target, oldest first.
// GUI thread only; does nothing when called from inside a delivery.
void FlushWorkerLogMessages();
