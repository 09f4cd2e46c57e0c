#pragma once

// rarure query QUERY DIRECTORY: the images of a directory ranked by their
// nearness to a query image, as the image query window ranks them, as JSON,
// with the three measure values files and optionally their plots. The
// comparisons run side by side on the threads given; the results can be kept
// a line at a time (--results) so that a stopped run goes on where it was
// (--resume), and the directory can be split into shards (--shard, or a
// Slurm array task's) whose results `rarure merge` puts together.

#include <string>

#include "cli/command_options.h"
#include "cli/query_output.h"
#include "core/runs/image_query.h"
#include "core/util/status.h"

namespace rarure::cli {

struct QueryOptions {
    std::string query;
    std::string directory;
    DescribingOptions describing;
    SearchOptions search;
    QueryOutputOptions output;
    std::string results;  // the results file, or empty
    bool resume = false;  // go on with the results file
    std::string shard;    // "K/N", or empty
};

// Adds the subcommand to `app`; `options` receive the parsed arguments.
CLI::App* AddQueryCommand(CLI::App& app, QueryOptions& options);

// The shard of a Slurm array task from its environment: with
// SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_COUNT set,
// task ID is shard (ID - MIN) / STEP + 1 of COUNT (STEP from
// SLURM_ARRAY_TASK_STEP, 1 when unset). `found` is false when the variables
// are not set; a refusal says which is wrong.
Status SlurmShard(QueryShard& shard, bool& found);

// Runs it and returns the exit status: 0 done, 1 the query image could not be
// read, the directory not listed, no image of it compared (outside a shard),
// the results file not usable or an output file not written, 2 bad
// arguments (one line on standard error), 128 + the signal's number when
// SIGINT or SIGTERM stopped it. Directory images that cannot be read or
// compared are skipped and listed in the JSON.
int RunQueryCommand(const QueryOptions& options);

}  // namespace rarure::cli
