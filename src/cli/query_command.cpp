#include "cli/query_command.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <system_error>

#include <CLI/CLI.hpp>

#include "cli/values_plot.h"
#include "core/image/image_files.h"
#include "core/runs/image_query.h"
#include "core/engines/tol_ni_engine.h"

namespace rarure::cli {

namespace {

constexpr char kCommand[] = "query";

// In the order of kQueryMeasures: the JSON's names of the measures, and how
// the plot lines and the plots' y axes name them.
const char* const kMeasureKeys[] = {"tNM", "tHD", "tHM"};
const char* const kPlotWhat[] = {"tNM", "Hausdorff", "Hamming"};
const char* const kPlotYLabels[] = {"tNM values", "HD values", "HM values"};
constexpr char kPlotXLabel[] = "Images by ascending value (line of the values file, from 0)";

const std::map<std::string, PlotFileFormat> kPlotFormats = {
    {"png", PlotFileFormat::Png}, {"svg", PlotFileFormat::Svg}, {"pdf", PlotFileFormat::Pdf}};

// The plot of a values file beside it: the same name with the format's extension.
std::string PlotPath(const std::string& valuesPath, const std::string& format)
{
    return std::filesystem::path(valuesPath).replace_extension(format).string();
}

} // namespace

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
    command->add_option("--out-dir", options.outDir,
                        "Directory (created when missing) for tNM_values.txt, tHD_values.txt and tHM_values.txt "
                        "(default: the working directory)");
    CLI::Option* plot =
        command->add_flag("--plot", options.plot, "Also write the plots of the three values files beside them");
    command->add_option("--plot-format", options.plotFormat, "Format of the plots")
        ->capture_default_str()
        ->check(CLI::IsMember({"png", "svg", "pdf"}))
        ->needs(plot);
    command->footer(ProbeFunctionList());
    return command;
}

int RunQueryCommand(const QueryOptions& options)
{
    // The directory only, the working directory by default: a values file
    // that cannot be written is reported when it is written, and the ranking
    // is still printed.
    if (!CheckOutputPaths(kCommand, {}, {options.outDir.empty() ? "." : options.outDir}))
        return 1;
    Image query;
    if (!ReadInputImage(kCommand, options.query, query))
        return 1;
    std::vector<std::string> names;
    std::string reason;
    if (!ListQueryImages(options.directory, names, &reason)) {
        ClearProgressLine();
        std::fprintf(stderr, "rarure %s: cannot read directory \"%s\": %s\n", kCommand, options.directory.c_str(),
                     reason.c_str());
        return 1;
    }
    TolNIEngine engine;
    engine.SetParameters(ToleranceParametersOf(options.describing, options.search));
    // Described with the first comparison, and only then.
    engine.SetQueryImage(query);
    if (!engine.HasQueryImage())
        return ImageNotConverted(kCommand, options.query);

    QueryRankings rankings;
    nlohmann::ordered_json images = nlohmann::ordered_json::array();
    nlohmann::ordered_json skipped = nlohmann::ordered_json::array();
    const auto skip = [&](const std::string& name, const std::string& path, const std::string& error) {
        ClearProgressLine();
        std::fprintf(stderr, "rarure %s: skipping \"%s\": %s\n", kCommand, path.c_str(), error.c_str());
        nlohmann::ordered_json entry;
        entry["name"] = name;
        entry["error"] = error;
        skipped.push_back(std::move(entry));
    };
    for (size_t i = 0; i < names.size(); ++i) {
        const std::string& name = names[i];
        SetProgressStage("[" + std::to_string(i + 1) + "/" + std::to_string(names.size()) + "] " + name);
        const std::string path = QueryImagePath(options.directory, name);
        Image image;
        if (const Status read = ReadImageFile(path, image); !read) {
            skip(name, path, read.Reason());
            continue;
        }
        engine.SetComparedImage(image);
        const double tNM = engine.ComputeNearnessMeasure();
        if (tNM == TolNIEngine::kRefused) {
            skip(name, path, engine.Refusal().Reason());
            continue;
        }
        if (tNM < 0) {
            // Nothing cancels here but the search itself, when the lists would not fit in memory.
            skip(name, path, "the class search was stopped");
            continue;
        }
        const double tHD = engine.ComputeHausdorffMeasure();
        const double tHM = engine.ComputeHammingMeasure();
        rankings.Add(name, tNM, tHD, tHM);
        nlohmann::ordered_json entry;
        entry["name"] = name;
        entry["tNM"] = tNM;
        entry["tHD"] = tHD;
        entry["tHM"] = tHM;
        images.push_back(std::move(entry));
    }
    if (rankings.Empty()) {
        ClearProgressLine();
        std::fprintf(stderr, "rarure %s: no image of \"%s\" could be compared with the query image\n", kCommand,
                     options.directory.c_str());
        return 1;
    }

    const std::array<bool, 3> written = WriteQueryValuesFiles(options.outDir, rankings, true);
    bool filesWritten = written[0] && written[1] && written[2];
    if (options.plot) {
        for (size_t i = 0; i < kQueryMeasures.size(); ++i) {
            if (!written[i])
                continue;  // reported; there is nothing to plot
            const std::string values = QueryValuesFilePath(options.outDir, kQueryMeasures[i]);
            filesWritten &= WriteValuesPlot(values, PlotPath(values, options.plotFormat),
                                            kPlotFormats.at(options.plotFormat), kPlotXLabel, kPlotYLabels[i],
                                            kPlotWhat[i]);
        }
    }

    nlohmann::ordered_json json;
    json["query"] = options.query;
    json["directory"] = options.directory;
    json["images"] = std::move(images);
    // Nearest first under each measure.
    nlohmann::ordered_json ranking;
    for (size_t i = 0; i < kQueryMeasures.size(); ++i)
        ranking[kMeasureKeys[i]] = rankings.Ranked(kQueryMeasures[i]);
    json["ranking"] = std::move(ranking);
    json["skipped"] = std::move(skipped);
    const bool printed = PrintJson(kCommand, json);
    return printed && filesWritten ? 0 : 1;
}

}  // namespace rarure::cli
