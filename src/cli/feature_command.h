#pragma once

// rarure feature IMAGE: one probe function's values over the subimages of an
// image, written as the feature value image and printed as JSON.

#include <string>

#include "cli/command_options.h"

namespace rarure::cli {

struct FeatureOptions {
    std::string image;
    int feature = 0;  // bit number
    int size = 20;
    EdgeParameters edges;
    std::string out;  // file for the feature value image
};

// Adds the subcommand to `app`; `options` receive the parsed arguments.
CLI::App* AddFeatureCommand(CLI::App& app, FeatureOptions& options);

// Runs it and returns the exit status: 0 done, 1 the image could not be read
// or the output not written, 2 bad arguments (one line on standard error).
int RunFeatureCommand(const FeatureOptions& options);

}  // namespace rarure::cli
