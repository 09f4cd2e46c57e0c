#include "cli/progress_line.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include <unistd.h>

#include "core/util/log.h"
#include "core/util/progress.h"

namespace rarure::cli {

namespace {

using Clock = std::chrono::steady_clock;

// A command that ends within this shows no line at all.
constexpr std::chrono::milliseconds kFirstDraw{700};
constexpr std::chrono::milliseconds kRedraw{250};

// Everything the line's thread, the log and the command share.
struct LineState {
    std::mutex mutex;
    std::condition_variable wake;
    bool active = false;
    bool stopping = false;
    bool visible = false;
    bool ended = false;
    std::string command;
    std::string stage;
    Clock::time_point start;
    Clock::time_point stageStart;
    int lastPercent = 0;
};

LineState& State()
{
    static LineState state;
    return state;
}

double Seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

void EraseLocked(LineState& state)
{
    if (!state.visible)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    state.visible = false;
}

void DrawLocked(LineState& state)
{
    if (state.ended)
        return;
    const Clock::time_point now = Clock::now();
    const int percent = std::clamp(GetSharedProgress(), 0, 100);
    // A calculation that starts sets the value back; its pace is its own.
    if (percent < state.lastPercent)
        state.stageStart = now;
    state.lastPercent = percent;
    const std::string label = "rarure " + state.command + ":" + (state.stage.empty() ? "" : " " + state.stage);
    const std::string text =
        ProgressLineText(label, percent, Seconds(now - state.start), Seconds(now - state.stageStart));
    std::fprintf(stderr, "\r\033[K%s", text.c_str());
    std::fflush(stderr);
    state.visible = true;
}

// Log messages go to standard error as always; the line makes room for them.
class LineAwareLog : public LogSink {
public:
    void Write(LogLevel level, const std::string& text) override
    {
        LineState& state = State();
        std::lock_guard<std::mutex> lock(state.mutex);
        const bool shown = state.visible;
        EraseLocked(state);
        const std::string line = LogLine(level, text);
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        // Kept below the log at all times.
        if (shown)
            DrawLocked(state);
    }
};

std::thread gDrawer;
LineAwareLog gLineAwareLog;
LogSink* gPreviousLog = nullptr;

} // namespace

std::string FormatDuration(double seconds)
{
    const long long total = seconds > 0 ? static_cast<long long>(std::llround(seconds)) : 0;
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

std::string ProgressLineText(const std::string& stage, int percent, double elapsed, double stageElapsed)
{
    std::string text = stage + " " + std::to_string(percent) + "%, " + FormatDuration(elapsed) + " elapsed";
    if (percent >= 100)
        return text;
    // Too early a guess is mostly noise.
    if (percent < 1 || stageElapsed < 1.0)
        return text + ", estimating the time left";
    return text + ", about " + FormatDuration(stageElapsed * (100 - percent) / percent) + " left";
}

CommandProgressLine::CommandProgressLine(const std::string& command)
{
    if (isatty(fileno(stderr)) == 0)
        return;
    LineState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.active = true;
        state.stopping = false;
        state.ended = false;
        state.command = command;
        state.stage.clear();
        state.start = state.stageStart = Clock::now();
        state.lastPercent = GetSharedProgress();
    }
    try {
        gDrawer = std::thread([&state] {
            std::unique_lock<std::mutex> lock(state.mutex);
            if (state.wake.wait_for(lock, kFirstDraw, [&state] { return state.stopping; }))
                return;
            do
                DrawLocked(state);
            while (!state.wake.wait_for(lock, kRedraw, [&state] { return state.stopping; }));
        });
    } catch (const std::system_error&) {
        // No thread, no line; the command itself goes on.
        std::lock_guard<std::mutex> lock(state.mutex);
        state.active = false;
        return;
    }
    gPreviousLog = SetLogSink(&gLineAwareLog);
}

CommandProgressLine::~CommandProgressLine()
{
    LineState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!state.active)
            return;
        state.stopping = true;
    }
    state.wake.notify_all();
    gDrawer.join();
    SetLogSink(gPreviousLog);
    std::lock_guard<std::mutex> lock(state.mutex);
    EraseLocked(state);
    state.active = false;
}

void SetProgressStage(const std::string& stage)
{
    LineState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (!state.active)
        return;
    // The stage that ends keeps its line, with the percentage it reached.
    if (state.visible) {
        DrawLocked(state);
        std::fputs("\n", stderr);
        state.visible = false;
    }
    state.stage = stage;
    state.stageStart = Clock::now();
    SetSharedProgress(0);
    state.lastPercent = 0;
    DrawLocked(state);
}

void ClearProgressLine()
{
    LineState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    EraseLocked(state);
}

void EndProgressLine()
{
    LineState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    EraseLocked(state);
    state.ended = true;
}

}  // namespace rarure::cli
