#pragma once

// rarure merge FILE...: the parts of a query split into shards (the results
// files of `rarure query --shard K/N --results FILE`) put together into
// exactly what one `rarure query` over the whole directory prints and writes.

#include <string>
#include <vector>

#include "cli/query_output.h"

namespace CLI {
class App;
}

namespace rarure::cli {

struct MergeOptions {
    std::vector<std::string> parts;
    QueryOutputOptions output;
    bool allowMissing = false;  // merge though images of the listing are in no part
};

// Adds the subcommand to `app`; `options` receive the parsed arguments.
CLI::App* AddMergeCommand(CLI::App& app, MergeOptions& options);

// Runs it and returns the exit status: 0 done; 1 a part could not be read,
// the parts are not of one query (another query image, directory, listing or
// parameter), an image is in two parts, images of the listing are in no part
// (without --allow-missing), no image could be compared, or an output file
// could not be written; 2 bad arguments. Each refusal is one line on
// standard error naming the parts, the difference or the images.
int RunMergeCommand(const MergeOptions& options);

}  // namespace rarure::cli
