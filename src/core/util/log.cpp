#include "core/util/log.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

namespace rarure {
namespace {

struct QueuedMessage {
    LogLevel level;
    std::string text;
};

// Taken while the program starts, on the thread that starts it.
const std::thread::id gMainThread = std::this_thread::get_id();

// Guards everything below, and serialises deliveries, so that a sink never
// sees two messages at once.
std::recursive_mutex gLogMutex;  // a sink may log while it writes
LogSink* gSink = nullptr;        // null: standard error
std::deque<QueuedMessage> gQueue;
std::function<void()> gWake;  // set while the GUI forwards worker messages
bool gWakePending = false;    // a wake-up was sent and the queue not yet emptied
thread_local bool gFlushing = false;  // a flush is in progress on this thread
thread_local LogDiversion* gDiversion = nullptr;

// Hands one message to the sink; the caller holds gLogMutex.
void DeliverLocked(LogLevel level, const std::string& text)
{
    if (gSink) {
        gSink->Write(level, text);
        return;
    }
    const std::string line = LogLine(level, text);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void EmitUndiverted(LogLevel level, std::string text)
{
    if (!IsMainThread()) {
        std::lock_guard<std::recursive_mutex> lock(gLogMutex);
        if (gWake) {
            gQueue.push_back({level, std::move(text)});
            if (!gWakePending) {
                gWakePending = true;
                gWake();
            }
            return;
        }
        DeliverLocked(level, text);
        return;
    }
    FlushWorkerLogMessages();
    std::lock_guard<std::recursive_mutex> lock(gLogMutex);
    DeliverLocked(level, text);
}

// What the bytes at text[0 .. length) begin with: a valid UTF-8 sequence (its
// length), kCutShort for the valid start of a sequence whose remaining bytes
// are missing, or 0 for anything else (an overlong form, a surrogate, a value
// past U+10FFFF, a stray continuation byte).
constexpr int kCutShort = -1;

int Utf8Sequence(const unsigned char* text, std::size_t length)
{
    const unsigned char lead = text[0];
    int size = 0;
    unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
    if (lead < 0x80)
        return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        size = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        size = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    for (int i = 1; i < size; ++i) {
        if (static_cast<std::size_t>(i) >= length)
            return kCutShort;
        const bool fits = i == 1 ? text[i] >= low && text[i] <= high : (text[i] & 0xC0) == 0x80;
        if (!fits)
            return 0;
    }
    return size;
}

// The message as valid UTF-8: every byte that does not belong to a valid
// sequence becomes U+FFFD. When `cut` (the formatting ran out of room), a
// character whose last bytes the cut removed is left out instead.
std::string ValidUtf8(const char* message, std::size_t length, bool cut)
{
    const auto* text = reinterpret_cast<const unsigned char*>(message);
    if (cut) {
        for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
            if (Utf8Sequence(text + length - back, back) == kCutShort) {
                length -= back;
                break;
            }
        }
    }
    std::string valid;
    valid.reserve(length);
    for (std::size_t i = 0; i < length;) {
        const int size = Utf8Sequence(text + i, length - i);
        if (size <= 0) {
            valid += "\xEF\xBF\xBD";
            ++i;
        } else {
            valid.append(message + i, static_cast<std::size_t>(size));
            i += static_cast<std::size_t>(size);
        }
    }
    return valid;
}

std::atomic<LogWatch> gWatch{nullptr};

void EmitFormatted(LogLevel level, const char* format, va_list args, bool note = false)
{
    char buffer[4096];
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (written < 0)
        return;
    const std::size_t length = std::min(static_cast<std::size_t>(written), sizeof buffer - 1);
    // From here on the text is the message itself, never a format: a '%' in
    // a file name is shown as it stands.
    std::string text = ValidUtf8(buffer, length, static_cast<std::size_t>(written) >= sizeof buffer);
    if (const LogWatch watch = gWatch.load())
        watch(text);
    if (gDiversion && note)
        gDiversion->TakeNote(level, text);
    else if (gDiversion)
        gDiversion->Take(level, text);
    else
        EmitUndiverted(level, std::move(text));
}

} // namespace

std::string LogLine(LogLevel level, const std::string& text)
{
    std::string line = level == LogLevel::kError ? "Error: " + text : text;
    if (line.empty() || line.back() != '\n')
        line += '\n';
    return line;
}

LogSink* SetLogSink(LogSink* sink)
{
    std::lock_guard<std::recursive_mutex> lock(gLogMutex);
    return std::exchange(gSink, sink);
}

void LogRefusal(const Status& status)
{
    if (!status.Ok())
        LogErrorPrintf("%s.\n", status.Reason().c_str());
}

bool IsMainThread()
{
    return std::this_thread::get_id() == gMainThread;
}

void LogPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    EmitFormatted(LogLevel::kMessage, format, args);
    va_end(args);
}

void LogErrorPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    EmitFormatted(LogLevel::kError, format, args);
    va_end(args);
}

void LogNotePrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    EmitFormatted(LogLevel::kMessage, format, args, true);
    va_end(args);
}

std::function<void()> SetWorkerLogWakeUp(std::function<void()> wake)
{
    if (!wake && IsMainThread())
        FlushWorkerLogMessages();
    std::lock_guard<std::recursive_mutex> lock(gLogMutex);
    std::function<void()> previous = std::move(gWake);
    gWake = std::move(wake);
    if (gWake && gWakePending) {
        // The pending wake-up went to the previous function and may never
        // arrive: ask again.
        gWake();
    }
    else if (!gWake) {
        // Whatever a worker queued after the flush above waits for the next
        // message logged on the main thread.
        gWakePending = false;
    }
    return previous;
}

LogDiversion* ThreadLogDiversion()
{
    return gDiversion;
}

LogDiversion* SetThreadLogDiversion(LogDiversion* diversion)
{
    return std::exchange(gDiversion, diversion);
}

void SetLogWatch(LogWatch watch)
{
    gWatch.store(watch);
}

void LogUndiverted(LogLevel level, const std::string& text)
{
    EmitUndiverted(level, text);
}

void FlushWorkerLogMessages()
{
    if (gFlushing)
        return;
    gFlushing = true;
    for (;;) {
        std::lock_guard<std::recursive_mutex> lock(gLogMutex);
        if (gQueue.empty()) {
            gWakePending = false;
            break;
        }
        const QueuedMessage message = std::move(gQueue.front());
        gQueue.pop_front();
        DeliverLocked(message.level, message.text);
    }
    gFlushing = false;
}

}  // namespace rarure
