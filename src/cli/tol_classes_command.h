#pragma once

// rarure tolclasses IMAGE: the tolerance classes of an image's subimage
// objects as JSON, optionally with one class drawn on the image.

#include <string>
#include <vector>

#include "cli/command_options.h"

namespace rarure::cli {

struct TolClassesOptions {
    std::string image;
    DescribingOptions describing;
    SearchOptions search;
    std::vector<int> draw;       // x, y of the clicked pixel and n (from 1), or empty
    int colour = 0;              // 0 white, 1 black
    std::string out;             // file for the drawn class
};

// Adds the subcommand to `app`; `options` receive the parsed arguments.
CLI::App* AddTolClassesCommand(CLI::App& app, TolClassesOptions& options);

// Runs it and returns the exit status: 0 done, 1 the image could not be read,
// the search ran out of memory or an output was not written, 2 bad arguments
// (one line on standard error).
int RunTolClassesCommand(const TolClassesOptions& options);

}  // namespace rarure::cli
