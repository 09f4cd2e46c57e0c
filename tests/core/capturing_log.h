#pragma once

// A log target for tests: collects the messages that reach it; `onMessage`,
// when set, sees each one as it arrives (on the thread that logged it). And a
// scope that makes one the active target.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <wx/log.h>

class CapturingLog : public wxLog {
public:
    std::vector<std::string> messages;
    std::function<void(const std::string&)> onMessage;

    // True when `line` was logged, exactly.
    bool Has(const std::string& line) const
    {
        return std::find(messages.begin(), messages.end(), line) != messages.end();
    }

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override
    {
        messages.push_back(msg.utf8_string());
        if (onMessage)
            onMessage(messages.back());
    }
};

// A CapturingLog that is the active log target from its construction to its
// destruction, when the target it replaced is restored. Declare it after any
// wxInitializer of the same scope, so it is gone before wx is cleaned up.
class ScopedCapturingLog : public CapturingLog {
public:
    ScopedCapturingLog() { previous_ = wxLog::SetActiveTarget(this); }
    ~ScopedCapturingLog() override { wxLog::SetActiveTarget(previous_); }
    ScopedCapturingLog(const ScopedCapturingLog&) = delete;
    ScopedCapturingLog& operator=(const ScopedCapturingLog&) = delete;

private:
    wxLog* previous_ = nullptr;
};
