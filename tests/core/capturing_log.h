#pragma once

// A log target for tests: collects the messages that reach it.

#include <string>
#include <vector>

#include <wx/log.h>

class CapturingLog : public wxLog {
public:
    std::vector<std::string> messages;

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override
    {
        messages.push_back(msg.utf8_string());
    }
};
