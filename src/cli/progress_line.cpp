/*
 * Keeps one live status line at the bottom of a terminal on standard error while a command runs.
 * The CommandProgressLine constructor starts the run's progress and, on a terminal, a thread that
 * redraws the line at intervals, and routes log messages through a sink that lifts the line out of
 * their way. The thread, the sink and the free functions meet in one LineState under its mutex.
 * The destructor stops the thread, puts the earlier log sink back and erases the line.
 */
#include "cli/progress_line.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>

#include <sys/ioctl.h>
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
    // Guards the fields below and is also held while the line or a log message is written, so that
    // the two don't mix on the terminal.
    std::mutex mutex;
    std::condition_variable wake;
    bool active = false;
    bool stopping = false;
    bool visible = false;
    // Set by EndProgressLine and cleared by the next CommandProgressLine; until then DrawLocked
    // draws nothing.
    bool ended = false;
    std::string command;
    Clock::time_point start;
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

// The caller holds the mutex. The carriage return and the erase code clear a single terminal row,
// which is why the text must never wrap.
void EraseLocked(LineState& state)
{
    if (!state.visible)
        return;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
    state.visible = false;
}

// The terminal's width in characters; 0 when it cannot be told.
int TerminalColumns()
{
    winsize size{};
    if (ioctl(fileno(stderr), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

// The caller holds the mutex. Nothing called from here may log through LineAwareLog, whose Write
// would lock the same non-recursive mutex again.
void DrawLocked(LineState& state)
{
    if (state.ended)
        return;
    const std::string label = "rarure " + state.command + ":";
    const std::string text = ProgressLineText(label, RunProgress().Read(), Seconds(Clock::now() - state.start));
    // One column short: a line that fills the last column would leave the
    // cursor waiting to wrap on some terminals.
    const int columns = TerminalColumns();
    // A width of 0 or 1 is passed on as 0, which leaves the text uncut.
    std::fprintf(stderr, "\r\033[K%s", FitToColumns(text, columns > 1 ? columns - 1 : 0).c_str());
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
        // Remembered before EraseLocked resets it, so a message logged before the first drawing
        // does not bring the line up early.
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

std::string ProgressLineText(const std::string& label, const ProgressSnapshot& progress, double elapsed)
{
    std::string text = label + " " + std::to_string(progress.percent) + "%, ";
    if (!progress.finished && !progress.stage.empty())
        text += progress.stage + " " + FormatStagePercent(progress.stageFraction) + ", ";
    text += FormatDuration(elapsed) + " elapsed";
    const std::string left = TimeLeftText(progress);
    return left.empty() ? text : text + ", " + left;
}

std::string FitToColumns(const std::string& text, int columns)
{
    if (columns <= 0)
        return text;
    // Characters begin at every byte that does not continue a UTF-8 sequence.
    const auto starts = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    const auto count = std::count_if(text.begin(), text.end(), starts);
    if (count <= columns)
        return text;
    // With 12 characters and 10 columns, keep is 7: the loop stops at the first byte of the eighth
    // character, and the dots fill the other three columns. Stopping only at a first byte never
    // splits a UTF-8 sequence. With 2 columns keep is 0 and just two dots remain.
    const int keep = std::max(0, columns - 3);
    int seen = 0;
    std::size_t cut = 0;
    for (; cut < text.size(); ++cut) {
        if (starts(text[cut]) && seen++ == keep)
            break;
    }
    return text.substr(0, cut) + std::string("...").substr(0, static_cast<std::size_t>(std::min(columns, 3)));
}

CommandProgressLine::CommandProgressLine(const std::string& command)
{
    RunProgress().Start();
    if (isatty(fileno(stderr)) == 0)
        return;
    LineState& state = State();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        state.active = true;
        state.stopping = false;
        state.ended = false;
        state.command = command;
        state.start = Clock::now();
    }
    try {
        gDrawer = std::thread([&state] {
            std::unique_lock<std::mutex> lock(state.mutex);
            // The wait releases the mutex, so logging and the command go on meanwhile; a true
            // result means the command ended before the first drawing was due.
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
    // Reached only once the thread runs, so the destructor, which returns early when the line is
    // inactive, has a sink to restore exactly when one was replaced.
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
    // The mutex is released before the join, because the thread must take it again to leave its
    // wait; holding it here would deadlock.
    state.wake.notify_all();
    gDrawer.join();
    SetLogSink(gPreviousLog);
    std::lock_guard<std::mutex> lock(state.mutex);
    EraseLocked(state);
    state.active = false;
}

void RedrawProgressLine()
{
    LineState& state = State();
    std::lock_guard<std::mutex> lock(state.mutex);
    if (state.active)
        DrawLocked(state);
}

// Leaves `ended` alone, so the thread's next round brings the line back.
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
    // The thread keeps waking until the destructor stops it, but its drawings now return at once.
    state.ended = true;
}

}  // namespace rarure::cli
