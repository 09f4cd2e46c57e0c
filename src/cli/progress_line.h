#pragma once

// The progress line of a long command on standard error: the whole run's
// percentage, the stage running and how far it has come (the program's
// RunProgress(), which the windows' progress dialog shows too), the time
// elapsed and the time left at the stage's pace so far. Drawn only when
// standard error is a terminal, so that logs and pipes never see it, only
// once the command has run for a moment, and cut to the terminal's width so
// that it never wraps.

#include <string>

#include "core/util/progress.h"

namespace rarure::cli {

// Shows the line of `command` ("rarure COMMAND: ...") for as long as it
// lives (one per command run). Log messages written meanwhile go above the
// line, which is drawn again below them; the line is erased when the object
// goes.
class CommandProgressLine {
public:
    explicit CommandProgressLine(const std::string& command);
    ~CommandProgressLine();
    CommandProgressLine(const CommandProgressLine&) = delete;
    CommandProgressLine& operator=(const CommandProgressLine&) = delete;
};

// Draws the line at once, in place (the next item of a run begins: its name
// shows even when the command is shorter than the first drawing's wait).
// Does nothing without a line.
void RedrawProgressLine();

// Erases the line before a message goes to standard error by other means
// than the log; it is drawn again at its next update.
void ClearProgressLine();

// Erases the line for good before the results go to standard output, which
// may be the same terminal: a line drawn again would break into them.
void EndProgressLine();

// The text of the line: `label` (the command's name and part), then from
// `progress` the whole run's percentage, the stage with its own percentage,
// `elapsed` (seconds since the command started) and the time left
// (TimeLeftText): "rarure tolclasses: 47%, class growth 12.3%, 0:41
// elapsed, about 1:10 left in this stage".
std::string ProgressLineText(const std::string& label, const rarure::ProgressSnapshot& progress, double elapsed);

// `text` cut to `columns` characters (UTF-8), ending in "..." when cut; as it
// is when `columns` is 0 (not known).
std::string FitToColumns(const std::string& text, int columns);

}  // namespace rarure::cli
