#pragma once

// Turning an exception that reached the program's outermost handlers (the
// event loop, a calculation's worker) into a line for the log.

#include <string>

// Within a catch block: what the exception being handled says, for the
// user ("not enough memory" for an allocation that failed).
std::string CurrentExceptionText();
