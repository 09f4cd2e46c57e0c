#pragma once

// A command that stops at its own pace on SIGINT or SIGTERM (keeping what it
// finished) beside EndOnSignalsLeavingNoPartialFiles (file_output.h), whose
// thread is the only one that receives those signals.

#include <atomic>

namespace rarure {

// While `flag` is not null, an ending signal does not end the program: the
// signal thread stores the first one in `*flag` (which was 0) and goes on
// waiting, and the command stops when it next looks. Null ends the program
// on the signals again. Without the signal thread this does nothing: the
// signals reach the command's own handler.
void DivertEndingSignals(std::atomic<int>* flag);

}  // namespace rarure
