#pragma once

// The progress line of a long command on standard error: the stage, its
// percentage (the program-wide progress value the windows' progress dialogs
// poll), the time elapsed and the time the stage still needs at its pace so
// far. Drawn only when standard error is a terminal, so that logs and pipes
// never see it, and only once the command has run for a moment.

#include <string>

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

// Names the stage now running within the command (shown after its name) and
// draws its line at once; the previous stage's line stays above it, as a
// record of the stages run. The new stage's percentage and remaining time
// start afresh. Does nothing without a line.
void SetProgressStage(const std::string& stage);

// Erases the line before a message goes to standard error by other means
// than the log; it is drawn again at its next update.
void ClearProgressLine();

// Erases the line for good before the results go to standard output, which
// may be the same terminal: a line drawn again would break into them.
void EndProgressLine();

// "M:SS", or "H:MM:SS" from an hour on.
std::string FormatDuration(double seconds);

// The text of the line for `stage` (the command and stage names) at `percent`, `elapsed` seconds into the
// command and `stageElapsed` into the stage; the remaining time is
// estimated from the stage's pace once it has shown some progress.
std::string ProgressLineText(const std::string& stage, int percent, double elapsed, double stageElapsed);

}  // namespace rarure::cli
