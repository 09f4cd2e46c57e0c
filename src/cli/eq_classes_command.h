#pragma once

// rarure eqclasses IMAGE: the equivalence classes of an image's subimage
// objects as JSON, optionally with the quotient image and a highlighted class.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_options.h"

namespace rarure::cli {

struct EqClassesOptions {
    std::string image;
    DescribingOptions describing;
    std::int64_t seed = -1;      // the class colours' seed; -1: from the time
    std::string quotient;        // file for the quotient image, or empty
    std::vector<int> highlight;  // x, y of the clicked pixel, or empty
    std::string out;             // file for the highlighted class
};

// Adds the subcommand to `app`; `options` receive the parsed arguments.
CLI::App* AddEqClassesCommand(CLI::App& app, EqClassesOptions& options);

// Runs it and returns the exit status: 0 done, 1 the image could not be read
// or an output not written, 2 bad arguments (one line on standard error).
int RunEqClassesCommand(const EqClassesOptions& options);

}  // namespace rarure::cli
