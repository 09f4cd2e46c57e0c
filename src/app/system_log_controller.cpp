#include "app/system_log_controller.h"

#include <wx/app.h>
#include <wx/textctrl.h>

#include "core/util/log.h"

SystemLogController::SystemLogController(wxTextCtrl* logWindow) : logWindow_(logWindow)
{
    wxLog::DisableTimestamp();
    // A worker's message wakes the GUI thread through the application's
    // event queue (safe from any thread); the GUI thread then appends it.
    previousWake_ = SetWorkerLogWakeUp([] {
        if (wxTheApp)
            wxTheApp->CallAfter([] { FlushWorkerLogMessages(); });
    });
}

SystemLogController::~SystemLogController()
{
    SetWorkerLogWakeUp(std::move(previousWake_));
}

void SystemLogController::DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info)
{
    // Also for wx's own messages: whatever the workers logged before comes
    // first.
    FlushWorkerLogMessages();
    wxLog::DoLogRecord(level, msg, info);
}

void SystemLogController::DoLogText(const wxString& msg)
{
    // Appending moves the insertion point to the end, so the window scrolls
    // to show the newest line.
    logWindow_->AppendText(msg);
}
