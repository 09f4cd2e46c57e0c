#pragma once

#include <functional>

#include <wx/log.h>

class wxTextCtrl;

// The log target of the main frame: appends every message, exactly as
// formatted, at the end of the log window (no time stamp; wx's "Error: "
// prefix for error-level messages). While it exists, messages that worker
// threads log through LogPrintf are queued and delivered here on the GUI
// thread in the order they were logged, and any message logged on the GUI
// thread is appended only after the queued ones.
class SystemLogController : public wxLog {
public:
    // `logWindow` is not owned; the controller must not outlive it.
    explicit SystemLogController(wxTextCtrl* logWindow);
    ~SystemLogController() override;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
    void DoLogText(const wxString& msg) override;

private:
    wxTextCtrl* logWindow_;
    std::function<void()> previousWake_;  // restored on destruction
};
