#pragma once

// A log sink for tests: collects the messages that reach it; `onMessage`,
// when set, sees each one as it arrives (on the thread that logged it). And a
// scope that makes one the program's sink.

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/util/log.h"

using namespace rarure;

class CapturingLog : public LogSink {
public:
    std::vector<std::string> messages;
    std::function<void(const std::string&)> onMessage;

    // True when `line` was logged, exactly.
    bool Has(const std::string& line) const
    {
        return std::find(messages.begin(), messages.end(), line) != messages.end();
    }

    void Write(LogLevel, const std::string& text) override
    {
        messages.push_back(text);
        if (onMessage)
            onMessage(messages.back());
    }
};

// A CapturingLog that is the program's log sink from its construction to its
// destruction, when the sink it replaced is restored.
class ScopedCapturingLog : public CapturingLog {
public:
    ScopedCapturingLog() { previous_ = SetLogSink(this); }
    ~ScopedCapturingLog() override { SetLogSink(previous_); }
    ScopedCapturingLog(const ScopedCapturingLog&) = delete;
    ScopedCapturingLog& operator=(const ScopedCapturingLog&) = delete;

private:
    LogSink* previous_ = nullptr;
};
