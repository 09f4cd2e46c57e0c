#pragma once

// What `rarure query` and `rarure merge` both give once a query's results are
// together: the JSON on standard output, and the three values files with
// their plots as one set of files in the output directory.

#include <string>
#include <vector>

#include "core/runs/query_results.h"
#include "core/util/file_output.h"

namespace CLI {
class App;
}

namespace rarure::cli {

class StopSignals;

// --out-dir, --plot and --plot-format.
struct QueryOutputOptions {
    std::string outDir;  // where the values files go; the working directory when empty
    bool plot = false;   // also the plots of the values files
    std::string plotFormat = "png";
};

void AddQueryOutputOptions(CLI::App& command, QueryOutputOptions& options);

// The files the output writes: the values files and, with --plot, their plots.
std::vector<std::string> QueryOutputFiles(const QueryOutputOptions& options);

// Checks that the output directory can be made and written and that no
// folder stands in the place of one of its files, then takes the folder's
// lock, which `lock` holds until the command ends: a second run writing into
// the same folder is refused at once. Prints why not and returns false.
bool PrepareQueryOutput(const char* command, const QueryOutputOptions& options, FolderLock& lock);

// Writes the values files (and plots) of `ordered` as one set, unless
// `signals` say the command is stopping (then nothing is written), and
// prints the JSON: {"query","directory","images","ranking","skipped"}.
// Returns the exit status: 0, or 1 when a file or the JSON could not be
// written; when a signal came, says so and returns the signal's status.
int WriteQueryOutput(const char* command, const QueryOutputOptions& options, const std::string& query,
                     const std::string& directory, const QueryResultSet::Ordered& ordered,
                     const StopSignals& signals);

}  // namespace rarure::cli
