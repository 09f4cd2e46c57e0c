/*
 * Turns the ordered results of a query into its final output: one values file per measure,
 * optional plots beside them, and a JSON document. PrepareQueryOutput checks the target paths and
 * takes the folder's lock, and so belongs before the long work; WriteQueryOutput comes once the
 * results are complete. The paths checked first and those written later are built by the same
 * helpers from the same options, so they agree. A stop signal seen before the files are committed
 * ends the output with neither files nor JSON.
 */
#include "cli/query_output.h"

#include <filesystem>
#include <map>

#include <CLI/CLI.hpp>

#include "cli/command_options.h"
#include "cli/stop_signals.h"
#include "cli/values_plot.h"
#include "core/runs/image_query.h"
#include "core/runs/values_file.h"

namespace rarure::cli {

namespace {

// In the order of kQueryMeasures: the JSON's names of the measures, and how
// the plot lines and the plots' y axes name them.
const char* const kMeasureKeys[] = {"tNM", "tHD", "tHM"};
// The loops below index these tables with the position in kQueryMeasures and check no bounds, so a
// new measure needs an entry in each of them.
const char* const kPlotWhat[] = {"tNM", "Hausdorff", "Hamming"};
const char* const kPlotYLabels[] = {"tNM values", "HD values", "HM values"};
constexpr char kPlotXLabel[] = "Images by ascending value (line of the values file, from 0)";

// The keys must match the formats that --plot-format accepts, since the lookup with at() throws
// for any other.
const std::map<std::string, PlotFileFormat> kPlotFormats = {
    {"png", PlotFileFormat::Png}, {"svg", PlotFileFormat::Svg}, {"pdf", PlotFileFormat::Pdf}};

// The plot of a values file beside it: the same name with the format's extension.
std::string PlotPath(const std::string& valuesPath, const std::string& format)
{
    // The format's name serves as the extension: "out/tNM_values.txt" with "svg" gives
    // "out/tNM_values.svg".
    return std::filesystem::path(valuesPath).replace_extension(format).string();
}

// An ordered_json prints its keys in the order they are inserted, so the order of these
// assignments is the order in the output.
nlohmann::ordered_json ImageJson(const QueryImageResult& result)
{
    nlohmann::ordered_json entry;
    entry["name"] = result.name;
    entry["tNM"] = result.tNM;
    entry["tHD"] = result.tHD;
    entry["tHM"] = result.tHM;
    return entry;
}

// Carries the reason in place of the measures, as a skipped image has no values to report.
nlohmann::ordered_json SkippedJson(const QueryImageResult& result)
{
    nlohmann::ordered_json entry;
    entry["name"] = result.name;
    entry["error"] = result.error;
    return entry;
}

} // namespace

// CLI11 keeps references to the fields of `options` and fills them while parsing, so the object
// must outlive that. Giving --plot-format without --plot is an argument error.
void AddQueryOutputOptions(CLI::App& command, QueryOutputOptions& options)
{
    command.add_option("--out-dir", options.outDir,
                       "Directory (created when missing) for tNM_values.txt, tHD_values.txt and tHM_values.txt "
                       "(default: the working directory)");
    CLI::Option* plot =
        command.add_flag("--plot", options.plot, "Also write the plots of the three values files beside them");
    command.add_option("--plot-format", options.plotFormat, "Format of the plots")
        ->capture_default_str()
        ->check(CLI::IsMember({"png", "svg", "pdf"}))
        ->needs(plot);
}

// Each values file is followed by its plot when plots are asked for. Any further output file must
// be added here too, or PrepareQueryOutput will not check its path.
std::vector<std::string> QueryOutputFiles(const QueryOutputOptions& options)
{
    std::vector<std::string> files;
    for (const QueryMeasure measure : kQueryMeasures) {
        const std::string values = QueryValuesFilePath(options.outDir, measure);
        files.push_back(values);
        if (options.plot)
            files.push_back(PlotPath(values, options.plotFormat));
    }
    return files;
}

bool PrepareQueryOutput(const char* command, const QueryOutputOptions& options, FolderLock& lock)
{
    if (!CheckOutputPaths(command, QueryOutputFiles(options), {options.outDir.empty() ? "." : options.outDir}))
        return false;
    // Taken only after the paths passed their check. The lock belongs to the caller, which has to
    // keep it until the output is written.
    if (const Status locked = lock.Acquire(options.outDir); !locked) {
        Refused(command, locked);
        return false;
    }
    return true;
}

namespace {

// Returns 0, or 1 when a file or the JSON could not be written; -1 when it
// stopped before writing anything.
int WriteFilesAndJson(const char* command, const QueryOutputOptions& options, const std::string& query,
                      const std::string& directory, const QueryResultSet::Ordered& ordered,
                      const StopSignals& signals)
{
    // The values files and plots appear together or not at all.
    FileSet files;
    // A failure here skips the plots and the commit, but the JSON is still printed and the status
    // becomes 1.
    bool filesWritten = static_cast<bool>(AddQueryValuesFiles(files, options.outDir, ordered.rankings));
    if (filesWritten && options.plot) {
        for (size_t i = 0; i < kQueryMeasures.size() && filesWritten; ++i) {
            const std::string values = QueryValuesFilePath(options.outDir, kQueryMeasures[i]);
            // The plot is made from the text of the values file, not from the file itself, which
            // is not in place before Commit. The loop ends at the first plot that fails, and then
            // no file of the set is committed.
            filesWritten = AddValuesPlot(files, ValuesFileText(ordered.rankings.Map(kQueryMeasures[i])),
                                         PlotPath(values, options.plotFormat), kPlotFormats.at(options.plotFormat),
                                         kPlotXLabel, kPlotYLabels[i], kPlotWhat[i]);
        }
    }
    // The last look at the signals before Commit: from here on the files and the JSON are written
    // even if one arrives.
    if (signals.Requested())
        return -1;
    if (filesWritten) {
        // The progress line is cleared first because this message bypasses the log. A failed
        // commit does not return, so the results still reach standard output.
        if (const Status committed = files.Commit(); !committed) {
            ClearProgressLine();
            std::fprintf(stderr, "rarure %s: the values files could not be written into \"%s\": %s\n", command,
                         options.outDir.empty() ? "." : options.outDir.c_str(), committed.Reason().c_str());
            filesWritten = false;
        } else {
            // Logged only after the commit, so no file is announced that did not get its place.
            LogQueryValuesWritten(options.outDir);
            if (options.plot) {
                for (size_t i = 0; i < kQueryMeasures.size(); ++i)
                    LogValuesPlotWritten(kPlotWhat[i],
                                         PlotPath(QueryValuesFilePath(options.outDir, kQueryMeasures[i]),
                                                  options.plotFormat));
            }
        }
    }

    nlohmann::ordered_json json;
    json["query"] = query;
    json["directory"] = directory;
    nlohmann::ordered_json images = nlohmann::ordered_json::array();
    for (const QueryImageResult& result : ordered.compared)
        images.push_back(ImageJson(result));
    json["images"] = std::move(images);
    // Nearest first under each measure.
    nlohmann::ordered_json ranking;
    for (size_t i = 0; i < kQueryMeasures.size(); ++i)
        ranking[kMeasureKeys[i]] = ordered.rankings.Ranked(kQueryMeasures[i]);
    json["ranking"] = std::move(ranking);
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    for (const QueryImageResult& result : ordered.skipped)
        skipped.push_back(SkippedJson(result));
    json["skipped"] = std::move(skipped);
    // Printed whatever became of the files; the status is 0 only when both the JSON and the files
    // succeeded.
    const bool printed = PrintJson(command, json);
    return printed && filesWritten ? 0 : 1;
}

}  // namespace

int WriteQueryOutput(const char* command, const QueryOutputOptions& options, const std::string& query,
                     const std::string& directory, const QueryResultSet::Ordered& ordered,
                     const StopSignals& signals)
{
    const int status = WriteFilesAndJson(command, options, query, directory, ordered, signals);
    // Turns the internal -1 into the signal's exit status, so callers never see it. The signals
    // are asked again because one that arrives during the writing or printing also decides the
    // status, even over a 0 or 1.
    if (status < 0 || signals.Requested()) {
        ClearProgressLine();
        std::fprintf(stderr, "rarure %s: stopped by %s before its output was written\n", command, signals.Name());
        return signals.ExitStatus();
    }
    return status;
}

}  // namespace rarure::cli
