#pragma once

// rarure cech QUERY TEST --roi-q ... --roi-t ...: the Cech distance between
// the neighbourhoods of a query region and of a test region growing over a
// series of dilation steps, as the neighbourhood window runs it, as JSON;
// optionally with the files the window writes.

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_options.h"

namespace rarure::cli {

struct CechOptions {
    std::string query;
    std::string test;
    std::vector<int> roiQuery;  // x0, y0, x1, y1
    std::vector<int> roiTest;
    // The neighbourhood parameter dialog's presets.
    DescribingOptions describing{1, {}, {}};
    double epsilon = 0.01;
    int dilation = 1;
    int iterations = 10;
    bool weak = false;
    std::int64_t seed = -1;  // the marking colours' seed; -1: from the time
    std::string outDir;      // where the step images and the values file go, or empty
    bool plot = false;       // also the plot of the values file
};

// Adds the subcommand to `app`; `options` receive the parsed arguments.
CLI::App* AddCechCommand(CLI::App& app, CechOptions& options);

// Runs it and returns the exit status: 0 done, 1 an image could not be read
// or an output file not written (the series still runs and its JSON is
// printed), 2 bad arguments (one line on standard error).
int RunCechCommand(const CechOptions& options);

}  // namespace rarure::cli
