#include "cli/query_command.h"

#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include "cli/stop_signals.h"
#include "core/image/image_files.h"
#include "core/util/log.h"
#include "core/util/number_parsing.h"
#include "core/util/progress.h"
#include "core/runs/query_results.h"
#include "core/runs/results_file.h"

namespace rarure::cli {

namespace {

constexpr char kCommand[] = "query";

// A whole decimal number of at least 0, written plainly.
bool ParseCount(const char* text, int& value)
{
    const ParsedInt parsed = ParseInt(text);
    value = parsed.value;
    return parsed.complete && parsed.value >= 0;
}


} // namespace

Status SlurmShard(QueryShard& shard, bool& found)
{
    const char* id = std::getenv("SLURM_ARRAY_TASK_ID");
    const char* min = std::getenv("SLURM_ARRAY_TASK_MIN");
    const char* count = std::getenv("SLURM_ARRAY_TASK_COUNT");
    const char* step = std::getenv("SLURM_ARRAY_TASK_STEP");
    found = id != nullptr;
    if (!found)
        return Status();
    int taskId = 0, taskMin = 0, tasks = 0, taskStep = 1;
    if (!min || !count)
        return Status::Refused("SLURM_ARRAY_TASK_ID is set without SLURM_ARRAY_TASK_MIN and SLURM_ARRAY_TASK_COUNT; "
                               "give the shard with --shard K/N");
    if (!ParseCount(id, taskId) || !ParseCount(min, taskMin) || !ParseCount(count, tasks) || tasks < 1 ||
        (step && (!ParseCount(step, taskStep) || taskStep < 1)))
        return Status::Refused(Format("The Slurm array variables (SLURM_ARRAY_TASK_ID=%s, SLURM_ARRAY_TASK_MIN=%s, "
                                      "SLURM_ARRAY_TASK_COUNT=%s) do not name a task; give the shard with --shard K/N",
                                      id, min, count));
    const int offset = taskId - taskMin;
    if (offset < 0 || offset % taskStep != 0 || offset / taskStep >= tasks)
        return Status::Refused(Format("Slurm array task %d is not one of %d tasks from %d in steps of %d; "
                                      "give the shard with --shard K/N",
                                      taskId, tasks, taskMin, taskStep));
    shard.index = offset / taskStep + 1;
    shard.count = tasks;
    return Status();
}

CLI::App* AddQueryCommand(CLI::App& app, QueryOptions& options)
{
    CLI::App* command = app.add_subcommand(
        kCommand, "Images of a directory ranked by their nearness (tNM, tHD, tHM) to a query image (JSON)");
    command->add_option("QUERY", options.query, "Query image file")->required();
    command->add_option("DIRECTORY", options.directory,
                        "Directory of the images to rank (PNG, BMP, GIF, TIFF, JPEG, PNM, PGM, PPM by extension)")
        ->required();
    AddDescribingOptions(*command, options.describing);
    AddSearchOptions(*command, options.search);
    AddQueryOutputOptions(*command, options.output);
    CLI::Option* results = command->add_option(
        "--results", options.results,
        "Keep the results in FILE as they come, one JSON line per image after a line recording the query and its "
        "parameters");
    command->add_flag("--resume", options.resume,
                      "Go on with the --results FILE of an earlier run of the same query: compare only the images "
                      "it does not hold (a missing FILE starts afresh)")
        ->needs(results);
    command->add_option("--shard", options.shard,
                        "Compare only shard K of N: the images whose position in the sorted listing is K-1 modulo N "
                        "(default: the Slurm array task's, else all)")
        ->check(CLI::Validator(
            [](std::string& text) {
                QueryShard shard;
                return ParseShard(text, shard) ? std::string() : "not K/N with 1 <= K <= N: " + text;
            },
            "K/N"));
    command->footer(ProbeFunctionList());
    return command;
}

int RunQueryCommand(const QueryOptions& options)
{
    QueryShard shard;
    if (!options.shard.empty()) {
        ParseShard(options.shard, shard);  // validated while parsing
    } else {
        bool fromSlurm = false;
        if (const Status slurm = SlurmShard(shard, fromSlurm); !slurm)
            return BadArgument(kCommand, slurm.Reason());
        if (fromSlurm && !shard.Whole())
            LogPrintf("rarure %s: shard %s, from the Slurm array task\n", kCommand, shard.Text().c_str());
    }

    // The output folder is checked and held from the start: a second run
    // into it is refused before either has compared anything.
    FolderLock lock;
    if (!PrepareQueryOutput(kCommand, options.output, lock))
        return 1;
    if (!options.results.empty() && !options.resume && !CheckOutputPaths(kCommand, {options.results}))
        return 1;
    Image query;
    if (!ReadInputImage(kCommand, options.query, query))
        return 1;
    std::vector<std::string> listing;
    std::string reason;
    if (!ListQueryImages(options.directory, listing, &reason))
        return Failed(kCommand, "cannot read directory \"" + options.directory + "\": " + reason);

    QueryRecord record;
    record.query = options.query;
    if (const Status digest = FileDigest(options.query, record.queryDigest); !digest)
        return Failed(kCommand, "cannot read image \"" + options.query + "\": " + digest.Reason());
    record.directory = options.directory;
    record.listed = listing.size();
    record.listingDigest = NamesDigest(listing);
    const ToleranceParameters parameters = ToleranceParametersOf(options.describing, options.search);
    record.parameters = QueryParametersRecord(parameters);
    record.shard = shard;
    const std::vector<std::string> names = ShardOf(listing, shard);

    // What an earlier run kept, and the file this one keeps its results in.
    QueryResultSet results;
    ResultsFileWriter writer;
    if (!options.results.empty()) {
        QueryResultsFile earlier;
        struct stat status {};
        const bool exists = stat(options.results.c_str(), &status) == 0;
        if (options.resume && exists) {
            if (const Status read = ReadQueryResults(options.results, earlier); !read)
                return Failed(kCommand, "cannot go on with the results in \"" + options.results + "\": " + read.Reason());
        }
        if (earlier.hasRecord) {
            const std::string difference = QueryRecordDifference(record, earlier.record, true);
            if (!difference.empty())
                return Failed(kCommand, "\"" + options.results + "\" holds the results of another query: this one has " +
                              difference + "; give the same query, directory and options, or another results file");
            for (QueryImageResult& result : earlier.results)
                results.Add(std::move(result));
            LogPrintf("Going on with the results in %s: %zu of %zu images are there.\n", options.results.c_str(),
                      results.Size(), names.size());
            if (const Status opened = writer.Continue(options.results, earlier.completeBytes); !opened)
                return Failed(kCommand, "cannot write \"" + options.results + "\": " + opened.Reason());
        } else if (const Status created = writer.Create(options.results, QueryRecordJson(record)); !created) {
            return Failed(kCommand, "cannot write \"" + options.results + "\": " + created.Reason());
        }
    }
    const std::vector<std::string> todo = results.Missing(names);

    // Stopped by a signal, the run keeps what it finished and writes nothing else.
    const StopSignals signals;
    Status notKept;
    DirectoryQuery run;
    run.directory = options.directory;
    run.names = todo;
    run.parameters = parameters;
    run.doneBefore = static_cast<int>(names.size() - todo.size());
    // The images whose results are in the file, those of an earlier run included.
    std::size_t kept = results.Size();
    run.finished = [&](const QueryImageResult& result) {
        if (!options.results.empty() && notKept.Ok()) {
            notKept = writer.Append(QueryResultJson(result));
            kept += notKept.Ok() ? 1 : 0;
        }
    };
    run.release = [&](const QueryImageResult& result) {
        if (!result.compared) {
            ClearProgressLine();
            std::fprintf(stderr, "rarure %s: skipping \"%s\": %s\n", kCommand,
                         QueryImagePath(options.directory, result.name).c_str(), result.error.c_str());
        }
        results.Add(result);
    };
    // One line for the whole directory: each image's comparison fills its
    // share of the run's stage ("comparing images: image 3 of 20: a.png —
    // class growth"; of images side by side, the first begun), so that the
    // percentage and the time left are the directory's. The line is drawn
    // again as each image begins, so that it is named however short the run.
    run.begun = [](const std::string&) { RedrawProgressLine(); };
    // A results file that cannot be written any more stops the run as a
    // signal does: what is finished but not kept would be lost.
    run.stopRequested = [&] { return signals.Requested() || !notKept.Ok(); };
    DirectoryQueryRun comparisons(std::move(run));
    const QueryRunEnd end = comparisons.Run(query);
    if (end == QueryRunEnd::kQueryUnusable)
        return ImageNotConverted(kCommand, options.query);
    Status closed = writer.Close();
    if (!notKept.Ok() || !closed.Ok())
        return Failed(kCommand, "cannot write \"" + options.results + "\": " + (notKept.Ok() ? closed : notKept).Reason() +
                      "; the results of the images compared before are in it");
    if (end == QueryRunEnd::kStopped || signals.Requested())
        return signals.Stopped(kCommand, options.results, kept, names.size(), "images", "; nothing was written");

    const QueryResultSet::Ordered ordered = results.InOrder(names);
    // A shard may hold no image that can be compared, or none at all: the
    // merge of all shards decides.
    if (ordered.rankings.Empty() && shard.Whole())
        return Failed(kCommand, "no image of \"" + options.directory + "\" could be compared with the query image");
    RunProgress().BeginStage("writing values files", 1.0, 1.0, 1);
    return WriteQueryOutput(kCommand, options.output, options.query, options.directory, ordered, signals);
}

}  // namespace rarure::cli
