#include "core/log.h"

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <deque>
#include <mutex>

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

void EmitFormatted(wxLogLevel level, const char* format, va_list args)
{
    char buffer[4096];
    std::vsnprintf(buffer, sizeof buffer, format, args);
    Emit(level, buffer);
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
