#pragma once

#include <wx/log.h>

// Drops the engines' log lines, from every thread, while it is installed.
class QuietLog : public wxLog {
public:
    QuietLog() : previous_(wxLog::SetActiveTarget(this)) {}
    ~QuietLog() override { wxLog::SetActiveTarget(previous_); }

protected:
    void DoLogRecord(wxLogLevel, const wxString&, const wxLogRecordInfo&) override {}

private:
    wxLog* previous_;
};
