#include "core/util/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>
#include <string>

#include <wx/log.h>
#include <wx/thread.h>

namespace {

struct QueuedMessage {
    wxLogLevel level;
    wxString text;
    time_t time;
};

// Guards everything below, and serialises direct deliveries from worker
// threads so that a target never sees two messages at once.
std::recursive_mutex gLogMutex;  // a target may log while it delivers
std::deque<QueuedMessage> gQueue;
std::function<void()> gWake;  // set while the GUI forwards worker messages
bool gWakePending = false;    // a wake-up was sent and the queue not yet emptied
thread_local bool gFlushing = false;  // a flush is in progress on this thread

void DisableTimestampsOnce()
{
    // The log shows every message exactly as formatted: no time stamp, even
    // on wx's default standard-error target.
    static std::once_flag once;
    std::call_once(once, [] { wxLog::DisableTimestamp(); });
}

// A worker's message: queued for the GUI thread while it forwards them, else
// handed straight to the active target.
void EmitFromWorker(wxLogLevel level, const wxString& text)
{
    std::lock_guard<std::recursive_mutex> lock(gLogMutex);
    if (gWake) {
        gQueue.push_back({level, text, time(nullptr)});
        if (!gWakePending) {
            gWakePending = true;
            gWake();
        }
        return;
    }
    // No GUI (command-line program, core tests): wx would buffer the message
    // until an idle event that never comes, so deliver it now, one thread at
    // a time.
    if (wxLog* target = wxLog::GetActiveTarget())
        target->LogRecord(level, text, wxLogRecordInfo(__FILE__, __LINE__, __func__, nullptr));
}

void Emit(wxLogLevel level, const char* utf8)
{
    DisableTimestampsOnce();
    // From here on the text is the message itself, never a format: a '%' in
    // a file name is shown as it stands.
    const wxString text = wxString::FromUTF8(utf8);
    if (!wxThread::IsMain()) {
        EmitFromWorker(level, text);
        return;
    }
    FlushWorkerLogMessages();
    std::unique_lock<std::recursive_mutex> lock(gLogMutex);
    // The GUI's target flushes the queue itself before it appends, so it is
    // called without the lock; other targets are called one at a time.
    if (gWake)
        lock.unlock();
    wxLog::OnLog(level, text, time(nullptr));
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

void EmitFormatted(wxLogLevel level, const char* format, va_list args)
{
    char buffer[4096];
    const int written = std::vsnprintf(buffer, sizeof buffer, format, args);
    if (written < 0)
        return;
    const std::size_t length = std::min(static_cast<std::size_t>(written), sizeof buffer - 1);
    Emit(level, ValidUtf8(buffer, length, static_cast<std::size_t>(written) >= sizeof buffer).c_str());
}

} // namespace

void LogPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    EmitFormatted(wxLOG_Message, format, args);
    va_end(args);
}

void LogErrorPrintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    EmitFormatted(wxLOG_Error, format, args);
    va_end(args);
}

std::function<void()> SetWorkerLogWakeUp(std::function<void()> wake)
{
    if (!wake && wxThread::IsMain())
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
        // message logged on the GUI thread.
        gWakePending = false;
    }
    return previous;
}

void FlushWorkerLogMessages()
{
    if (gFlushing)
        return;
    gFlushing = true;
    for (;;) {
        QueuedMessage message;
        {
            std::lock_guard<std::recursive_mutex> lock(gLogMutex);
            if (gQueue.empty()) {
                gWakePending = false;
                break;
            }
            message = std::move(gQueue.front());
            gQueue.pop_front();
        }
        wxLog::OnLog(message.level, message.text, message.time);
    }
    gFlushing = false;
}
