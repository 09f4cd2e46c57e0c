#pragma once

// rarure query QUERY DIRECTORY: the images of a directory ranked by their
// nearness to a query image, as the image query window ranks them, as JSON,
// with the three measure values files and optionally their plots.

#include <string>

#include "cli/command_options.h"

namespace rarure::cli {

struct QueryOptions {
    std::string query;
    std::string directory;
    DescribingOptions describing;
    SearchOptions search;
    std::string outDir;  // where the values files go; the working directory when empty
    bool plot = false;   // also the plots of the values files
    std::string plotFormat = "png";
};

// Adds the subcommand to `app`; `options` receive the parsed arguments.
CLI::App* AddQueryCommand(CLI::App& app, QueryOptions& options);

// Runs it and returns the exit status: 0 done, 1 the query image could not be
// read, the directory not listed, no image of it compared or an output file
// not written, 2 bad arguments (one line on standard error). Directory images
// that cannot be read or compared are skipped and listed in the JSON.
int RunQueryCommand(const QueryOptions& options);

}  // namespace rarure::cli
