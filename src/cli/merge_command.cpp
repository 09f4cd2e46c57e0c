/*
 * Puts the results files of a query's shards together and writes the output of the whole query.
 * The parts are read one after another: each must agree with the record of the first, and an image
 * name may come up only once among them. The number of results is then held against the number of
 * listed images in the record, which shows whether images are missing. What was collected is put
 * in order and handed to WriteQueryOutput, and a refusal on the way ends the run before that.
 */
#include "cli/merge_command.h"

#include <cstdio>
#include <map>

#include <CLI/CLI.hpp>

#include "cli/command_options.h"
#include "cli/stop_signals.h"
#include "core/util/log.h"
#include "core/runs/image_query.h"
#include "core/runs/query_results.h"
#include "core/runs/results_file.h"

namespace rarure::cli {

namespace {

constexpr char kCommand[] = "merge";
// Images named in a message before "and N more".
constexpr std::size_t kNamed = 20;

// "\"a.png\", \"b.png\" and 3 more".
std::string NameList(const std::vector<std::string>& names)
{
    std::string text;
    for (std::size_t i = 0; i < names.size() && i < kNamed; ++i)
        text += (i > 0 ? ", \"" : "\"") + names[i] + "\"";
    // 23 names give the first 20 in quotes, then " and 3 more".
    if (names.size() > kNamed)
        text += " and " + std::to_string(names.size() - kNamed) + " more";
    return text;
}

} // namespace

CLI::App* AddMergeCommand(CLI::App& app, MergeOptions& options)
{
    CLI::App* command = app.add_subcommand(
        kCommand, "The results files of the shards of a query put together: the JSON, values files and plots of one "
                  "`rarure query` over the whole directory");
    command->add_option("FILE", options.parts, "Results files of `rarure query --results`, one per shard")
        ->required();
    AddQueryOutputOptions(*command, options.output);
    command->add_flag("--allow-missing", options.allowMissing,
                      "Merge even when images of the directory's listing are in no part (leaving them out)");
    return command;
}

int RunMergeCommand(const MergeOptions& options)
{
    // Lives until the function returns, so what PrepareQueryOutput puts in it lasts through the
    // writing at the end.
    FolderLock lock;
    if (!PrepareQueryOutput(kCommand, options.output, lock))
        return 1;

    QueryRecord record;
    QueryResultSet results;
    std::map<std::string, std::string> partOf;  // image name -> the part that holds it
    for (std::size_t i = 0; i < options.parts.size(); ++i) {
        const std::string& path = options.parts[i];
        QueryResultsFile part;
        if (const Status read = ReadQueryResults(path, part); !read)
            return Failed(kCommand, "cannot read the part \"" + path + "\": " + read.Reason());
        if (!part.hasRecord)
            return Failed(kCommand, "\"" + path + "\" holds no query's record: it is empty, or its first line was cut short");
        if (i == 0) {
            record = part.record;
        } else if (const std::string difference = QueryRecordDifference(part.record, record, false);
                   !difference.empty()) {
            return Failed(kCommand, "\"" + path + "\" is a part of another query than \"" + options.parts.front() +
                          "\": it has " + difference);
        }
        for (QueryImageResult& result : part.results) {
            // emplace leaves an entry that is there already alone, so `held` still names the part
            // that brought the image first. A file given twice is caught here as well, if it holds
            // any result. The name is copied into the map before the result is moved on.
            const auto [held, added] = partOf.emplace(result.name, path);
            if (!added)
                return Failed(kCommand, "the image \"" + result.name + "\" is in two parts, \"" + held->second + "\" and \"" +
                              path + "\"");
            results.Add(std::move(result));
        }
    }

    // The listing order is the names' own: the parts' names, sorted, are
    // the listing when none is missing.
    std::vector<std::string> order = results.Names();
    // The directory is listed again only to name the missing images. Its digest must equal the
    // recorded one, or names from a changed directory would be reported.
    if (results.Size() != record.listed) {
        std::vector<std::string> listing;
        std::string reason;
        std::string missing;
        if (!ListQueryImages(record.directory, listing, &reason)) {
            // std::min keeps the difference from going below zero: 10 listed and 7 held give 3, 10
            // listed and 12 held give 0.
            missing = std::to_string(record.listed - std::min(record.listed, results.Size())) +
                      " images of the listing of \"" + record.directory +
                      "\" are in no part (the directory cannot be listed to name them: " + reason + ")";
        } else if (NamesDigest(listing) != record.listingDigest) {
            missing = std::to_string(record.listed - std::min(record.listed, results.Size())) +
                      " images of the listing of \"" + record.directory +
                      "\" are in no part (the directory has changed since, so they cannot be named)";
        } else {
            const std::vector<std::string> names = results.Missing(listing);
            missing = std::to_string(names.size()) + " images of the listing of \"" + record.directory +
                      "\" are in no part: " + NameList(names);
            // Only here is the listing known to be the query's own; in the two branches above the
            // order stays that of the results' names.
            order = listing;
        }
        if (!options.allowMissing)
            return Failed(kCommand, missing + "; merge all the parts, or give --allow-missing");
        LogPrintf("rarure %s: %s; merged without them.\n", kCommand, missing.c_str());
    }

    const QueryResultSet::Ordered ordered = results.InOrder(order);
    if (ordered.rankings.Empty())
        return Failed(kCommand, "no image of \"" + record.directory + "\" could be compared with the query image");
    const StopSignals signals;
    return WriteQueryOutput(kCommand, options.output, record.query, record.directory, ordered, signals);
}

}  // namespace rarure::cli
