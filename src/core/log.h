#pragma once

// The program-wide log. Every part of the program writes its messages through
// LogPrintf; the GUI installs a log target that appends them to the log window,
// and without one they go to standard error.

// Formats its arguments printf-style into a 4096-byte buffer (longer output is
// cut at 4095 characters) and hands the text, taken literally, to wx's log as
// an informational message. Every message carries its own "\n".
// Safe to call from any thread.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
