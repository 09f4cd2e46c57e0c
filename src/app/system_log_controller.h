#pragma once

#include <functional>

#include <wx/log.h>

#include "core/util/log.h"

class wxTextCtrl;

// The log of the main frame: appends every message, exactly as formatted, at
// the end of the log window (no time stamp; "Error: " before error-level
// messages). The main frame makes it the program's log sink and the
// toolkit's log target, so the toolkit's own messages are shown there too.
// While it exists,
// messages that worker threads log through LogPrintf are queued and delivered
// here on the GUI thread in the order they were logged, and any message
// logged on the GUI thread is appended only after the queued ones.
class SystemLogController : public wxLog, public rarure::LogSink {
public:
    // `logWindow` is not owned; the controller must not outlive it.
    explicit SystemLogController(wxTextCtrl* logWindow);
    ~SystemLogController() override;

    // The program's messages.
    void Write(rarure::LogLevel level, const std::string& text) override;

protected:
    // The toolkit's messages.
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override;
    void DoLogText(const wxString& msg) override;

private:
    wxTextCtrl* logWindow_;
    std::function<void()> previousWake_;  // restored on destruction
};
