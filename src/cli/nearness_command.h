#pragma once

// rarure nearness IMAGE_A IMAGE_B: the nearness measures of two images and the
// tolerance classes of their subimage objects taken together, as JSON.

#include <string>

#include "cli/command_options.h"

namespace rarure::cli {

struct NearnessOptions {
    std::string imageA;
    std::string imageB;
    DescribingOptions describing;
    SearchOptions search;
};

// Adds the subcommand to `app`; `options` receive the parsed arguments.
CLI::App* AddNearnessCommand(CLI::App& app, NearnessOptions& options);

// Runs it and returns the exit status: 0 done, 1 an image could not be read or
// the search ran out of memory, 2 bad arguments (one line on standard error).
int RunNearnessCommand(const NearnessOptions& options);

}  // namespace rarure::cli
