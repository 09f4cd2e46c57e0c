#include "cli/cech_command.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>
#include <tuple>

#include <CLI/CLI.hpp>

#include "cli/values_plot.h"
#include "core/engines/nbd_engine.h"
#include "core/runs/nbd_series.h"
#include "core/util/file_output.h"
#include "core/image/pixel_planes.h"
#include "core/runs/values_file.h"

namespace rarure::cli {

namespace {

constexpr char kCommand[] = "cech";

// The picture of the Cech values file's plot, beside it.
constexpr char kCechPlotFileName[] = "Cech_values.png";

CLI::Option* AddRegionOption(CLI::App& command, const std::string& name, std::vector<int>& region,
                             const std::string& help)
{
    return command.add_option(name, region, help)->delimiter(',')->expected(4)->type_name("X0,Y0,X1,Y1")->required();
}

ROIRect Region(const std::vector<int>& r)
{
    return ROIRect{r[0], r[1], r[2], r[3]};
}

nlohmann::ordered_json RegionJson(const ROIRect& r)
{
    return nlohmann::ordered_json::array({r.x0, r.y0, r.x1, r.y1});
}

// The plot the window shows of the values file. A series of no step leaves
// an empty file, plotted as an empty chart.
bool WriteCechPlot(const std::string& directory)
{
    return WriteValuesPlot(PathInDirectory(directory, kCechValuesFileName),
                           PathInDirectory(directory, kCechPlotFileName), PlotFileFormat::Png, "ROI Iteration Number",
                           "Cech values", "Cech");
}

} // namespace

CLI::App* AddCechCommand(CLI::App& app, CechOptions& options)
{
    CLI::App* command = app.add_subcommand(
        kCommand, "Cech distance between the neighbourhoods of a query region and a growing test region (JSON)");
    command->add_option("QUERY", options.query, "Query image file (the query region is drawn on it)")->required();
    command->add_option("TEST", options.test, "Test image file (the test region is drawn on it)")->required();
    AddRegionOption(*command, "--roi-q", options.roiQuery,
                    "Query region: first column, first row, last column, last row (pixels, inclusive)");
    AddRegionOption(*command, "--roi-t", options.roiTest,
                    "Test region before the first dilation, as --roi-q");
    AddDescribingOptions(*command, options.describing);
    AddEpsilonOption(*command, options.epsilon,
                     "Largest distance (sum of absolute differences of normalised descriptions) from a neighbourhood's centre to its members");
    command->add_option("--dilation", options.dilation, "Pixels the test region grows by on every side after each step")
        ->capture_default_str()
        ->check(CLI::Range(0, std::numeric_limits<int>::max()));
    command->add_option("--iterations", options.iterations, "Steps of the series")
        ->capture_default_str()
        ->check(CLI::Range(0, std::numeric_limits<int>::max()));
    command->add_flag("--weak", options.weak,
                      "Weakly sufficiently near: the largest Cech distance of the pairs (default: strongly, the smallest)");
    AddColourSeedOption(*command, options.seed,
                        "Seed of the colours the best neighbourhoods are marked in (default: the current time)");
    CLI::Option* outDir = command->add_option(
        "--out-dir", options.outDir,
        "Directory (created when missing) for the marked images of every step and \"Cech_values.txt\"");
    command->add_flag("--plot", options.plot, "Also write the plot of \"Cech_values.txt\" (PNG) to --out-dir")
        ->needs(outDir);
    command->footer(ProbeFunctionList());
    return command;
}

int RunCechCommand(const CechOptions& options)
{
    // The directory only: a file in it that cannot be written is reported
    // when it is written, and the series is still printed.
    if (!CheckOutputPaths(kCommand, {}, {options.outDir}))
        return 1;
    Image query, test;
    if (!ReadInputImage(kCommand, options.query, query) || !ReadInputImage(kCommand, options.test, test))
        return 1;
    for (const auto& [option, region, image] :
         {std::tuple{"--roi-q", &options.roiQuery, &query}, std::tuple{"--roi-t", &options.roiTest, &test}}) {
        const std::string bad = RegionRefusal(option, Region(*region), image->Width(), image->Height());
        if (!bad.empty())
            return BadArgument(kCommand, bad);
    }
    NbdEngine engine;
    if (options.seed >= 0)
        engine.SeedColours(static_cast<unsigned>(options.seed));
    NeighbourhoodParameters parameters;
    parameters.describe = options.describing.Parameters();
    parameters.epsilon = options.epsilon;
    engine.SetParameters(parameters);
    if (!engine.CreateObjects(query, test))
        return Refused(kCommand, engine.Refusal());

    const bool strong = !options.weak;
    const ROIRect queryROI = Region(options.roiQuery);
    ROIRect testROI = Region(options.roiTest);
    LogSeriesStart(queryROI, options.dilation, options.iterations);
    engine.ResetIterations();
    ValuesFileEntries values;
    nlohmann::ordered_json iterations = nlohmann::ordered_json::array();
    bool filesWritten = true;
    for (int i = 1; i <= options.iterations; ++i) {
        LogIterationStart(testROI, i);
        engine.SetROIs(queryROI.x0, queryROI.y0, queryROI.x1, queryROI.y1, testROI.x0, testROI.y0, testROI.x1,
                       testROI.y1);
        const double value = engine.ComputeCechDistance(strong);
        nlohmann::ordered_json step;
        step["iteration"] = i;
        step["roi_t"] = RegionJson(testROI);
        step["pairs"] = engine.LastPairCount();
        step["min"] = engine.LastMinimum();
        step["max"] = engine.LastMaximum();
        step["value"] = value;
        iterations.push_back(std::move(step));
        values[i] = FormatFourDecimals(value);
        if (!options.outDir.empty())
            filesWritten &= SaveRoiImages(options.outDir, i, engine.MarkedImage(1), engine.MarkedImage(2));
        testROI = DilateROI(testROI, options.dilation, test.Width(), test.Height());
    }
    const double overall = engine.OverallCechDistance(strong);
    LogSeriesOverall(strong, overall);
    if (!options.outDir.empty()) {
        filesWritten &= SaveCechValues(options.outDir, values);
        if (options.plot)
            filesWritten &= WriteCechPlot(options.outDir);
    }

    nlohmann::ordered_json json;
    json["query"] = options.query;
    json["test"] = options.test;
    json["strong"] = strong;
    json["iterations"] = std::move(iterations);
    json["overall"] = overall;
    json["best_query"] = engine.BestNeighbourhood(1);
    json["best_test"] = engine.BestNeighbourhood(2);
    const bool printed = PrintJson(kCommand, json);
    return printed && filesWritten ? 0 : 1;
}

}  // namespace rarure::cli
