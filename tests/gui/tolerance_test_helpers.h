#pragma once

// What the tests of the windows built on tolerance classes share: the run on
// the grey ramp, the class display's controls, and a run long enough to be
// cancelled while its search threads work.

#include <string>
#include <vector>

#include <wx/image.h>

#include "core/classes/tolerance_class.h"
#include "window_test_dialogs.h"

using namespace rarure;

class TCDisplay;

// Average Grey, subimage size 8, epsilon 0.45: on GreyRamp the classes below.
RunChoices RampRun();
// The start line of that run and its feature list.
inline constexpr const char* kRampRunStart =
    "Starting tolerance class calculations with subimage size 8, epsilon 0.450000, and features:\n\tAverage Grey\n";
// The ramp's classes in collection order (on an image pair, each with the
// same objects of the second image added).
inline const std::vector<std::vector<int>> kRampClasses{{0, 1, 2}, {1, 2, 3}, {2, 3, 4}, {3, 4, 5}};

// The classes of a collection, in its order (the window tests' name for it).
inline std::vector<ToleranceClass> ClassList(const ClassCollection& classes)
{
    return ClassesInOrder(classes);
}

// Checks a run's log: it begins with `start`, ends with `end`, and in
// between the engine builds the classes ("Constructing tolerance classes ...
// \n"; it may log lines of its own about the search around it).
// The line with the run's numbers that closes a complete run ("4 tolerance
// classes, the largest with 3 objects." or "tNM = ..., tHD = ..., tHM =
// ..."), if it is there, is not part of `end`.
void ExpectRunLog(const std::string& log, const std::string& start, const std::string& end);
// `log` without its closing lines of the run's numbers, if it has them.
std::string WithoutResultLine(const std::string& log);

// The class display's spin control set to n, and its colour chosen (0 White,
// 1 Black), with the events the user's change sends.
void StepTo(TCDisplay* display, int n);
void ChooseColour(TCDisplay* display, int colour);

// A noisy colour image, side by side pixels, whose tolerance classes with LongRun take far longer
// to build than the first percent of them, so a Cancel at 1 % reliably falls
// while the search threads are working.
wxImage LongRunImage(int side);
// Average R, G and B at subimage size 1, a large epsilon, two threads, and
// the line that starts that run.
RunChoices LongRun();
inline constexpr const char* kLongRunStart =
    "Starting tolerance class calculations with subimage size 1, epsilon 0.400000, and features:\n"
    "\tAverage R\n\tAverage G\n\tAverage B\n";
// The sides of the long-run image in the tolerance class window and of each
// image of the pair in the near image window (about 5,000 objects either way:
// some 15 s for the whole search on a 2-core machine, under 1 s to 1 %).
inline constexpr int kLongRunSide = 70;
inline constexpr int kLongRunPairSide = 50;
