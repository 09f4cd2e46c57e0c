#include "app/system_log_controller.h"

#include <wx/app.h>
#include <wx/textctrl.h>

using rarure::FlushWorkerLogMessages;

SystemLogController::SystemLogController(wxTextCtrl* logWindow) : logWindow_(logWindow)
{
    wxLog::DisableTimestamp();
    // A worker's message wakes the GUI thread through the application's
    // event queue (safe from any thread); the GUI thread then appends it.
    previousWake_ = rarure::SetWorkerLogWakeUp([] {
        if (wxTheApp)
            wxTheApp->CallAfter([] { FlushWorkerLogMessages(); });
    });
}

SystemLogController::~SystemLogController()
{
    rarure::SetWorkerLogWakeUp(std::move(previousWake_));
}

void SystemLogController::Write(rarure::LogLevel level, const std::string& text)
{
    // Appending moves the insertion point to the end, so the window scrolls
    // to show the newest line.
    const wxString message = wxString::FromUTF8(text);
    logWindow_->AppendText(level == rarure::LogLevel::kError ? "Error: " + message : message);
}

void SystemLogController::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    // Whatever the workers logged before comes first.
    FlushWorkerLogMessages();
    wxLog::DoLogRecord(level, msg, info);
}

void SystemLogController::DoLogText(const wxString& msg)
{
    logWindow_->AppendText(msg);
}
