#pragma once

// rarure describe IMAGE: the description of every subimage object of an image,
// exactly as the engines compute it, as JSON or CSV on standard output.

#include <string>

#include "cli/command_options.h"

namespace rarure::cli {

struct DescribeOptions {
    std::string image;
    DescribingOptions describing;
    bool normalise = false;
    std::string format = "json";
};

// Adds the subcommand to `app`; `options` receive the parsed arguments.
CLI::App* AddDescribeCommand(CLI::App& app, DescribeOptions& options);

// Runs it and returns the exit status: 0 done, 1 the image could not be read
// or the output not written, 2 bad arguments (with a one-line message on
// standard error in both failure cases).
int RunDescribeCommand(const DescribeOptions& options);

}  // namespace rarure::cli
