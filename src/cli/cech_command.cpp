/*
 * Registers the cech subcommand and runs one series over a growing test region, printed as a
 * single JSON line and, when a directory is given, also kept as files. The parser fills
 * CechOptions; RunCechCommand then checks and locks the directory, reads both images, checks the
 * regions against them, and gives the engine its parameters and objects before the series starts
 * on that engine. The plot joins the files between Finish and CommitFiles, and the JSON is printed
 * last from both series and engine. A refusal before the first step ends the run without JSON; a
 * file that fails later only changes the exit status.
 */
#include "cli/cech_command.h"

#include <cstdint>
#include <limits>
#include <tuple>
#include <vector>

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

// The bounds span the whole int range because the image sizes are unknown while parsing;
// RunCechCommand checks the region once it has the images. The count of 4 is what makes the fixed
// indices in Region valid.
CLI::Option* AddRegionOption(CLI::App& command, const std::string& name, std::vector<int>& region,
                             const std::string& help)
{
    return AddWholeNumberListOption(command, name, region, help, std::numeric_limits<int>::min(),
                                    std::numeric_limits<int>::max(), 4)
        ->type_name("X0,Y0,X1,Y1")
        ->required();
}

// Needs four numbers, which AddRegionOption enforces. "--roi-q 2,3,10,12" gives columns 2 to 10
// and rows 3 to 12, both ends included.
ROIRect Region(const std::vector<int>& r)
{
    return ROIRect{r[0], r[1], r[2], r[3]};
}

nlohmann::ordered_json RegionJson(const ROIRect& r)
{
    return nlohmann::ordered_json::array({r.x0, r.y0, r.x1, r.y1});
}

nlohmann::ordered_json StepJson(const NbdStep& step)
{
    nlohmann::ordered_json json;
    json["iteration"] = step.iteration;
    json["roi_t"] = RegionJson(step.test);
    json["pairs"] = step.pairs;
    json["min"] = step.minimum;
    json["max"] = step.maximum;
    json["value"] = step.value;
    return json;
}

// The series as one JSON line, the steps written one by one as they are
// read, so that a long series is never built whole a second time.
bool PrintSeriesJson(const CechOptions& options, const NbdSeries& series, const NbdEngine& engine)
{
    nlohmann::ordered_json head;
    head["query"] = options.query;
    head["test"] = options.test;
    head["strong"] = series.Settings().strong;
    nlohmann::ordered_json tail;
    tail["iterations_asked"] = series.Settings().iterations;
    tail["ended_after"] = series.Steps().size();
    tail["end"] = SeriesEndName(series.End());
    tail["overall"] = series.Overall();
    tail["best_query"] = engine.BestNeighbourhood(1);
    tail["best_test"] = engine.BestNeighbourhood(2);
    {
        // The block ends the buffer's life before FlushOutput flushes std::cout and reports
        // whether the writing worked.
        OutputBuffer out;
        out.Put(OpenJsonObject(head));
        out.Put(",\"iterations\":[");
        bool first = true;
        for (const NbdStep& step : series.Steps()) {
            if (!first)
                out.Put(',');
            first = false;
            out.Put(StepJson(step).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        }
        out.Put("],");
        // Dropping the tail's opening brace lets its keys carry on the object that head opened,
        // and the brace put last closes it. The commas around the array rely on head and tail each
        // having at least one key.
        out.Put(OpenJsonObject(tail).substr(1));
        out.Put("}\n");
    }
    return FlushOutput(kCommand);
}

// Draws the plot the window shows of the values file into the series' set.
void AddCechPlot(NbdSeries& series)
{
    std::vector<std::uint8_t> bytes;
    // The plot is made from the text of the values, not read back from the file. A failed drawing
    // is recorded with the series and the run goes on.
    const Status drawn =
        ValuesPlotPng(ValuesFileText(series.Values()), "ROI Iteration Number", "Cech values", bytes);
    if (drawn)
        series.AddFile(kCechPlotFileName, bytes, "Cech plot");
    else
        series.FileNotMade(kCechPlotFileName, "Cech plot", drawn);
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
        ->transform(WholeNumber(0, std::numeric_limits<int>::max()));
    command->add_option("--iterations", options.iterations,
                        "Steps of the series (it ends sooner once the test region covers the whole test image)")
        ->capture_default_str()
        ->transform(WholeNumber(0, std::numeric_limits<int>::max()));
    command->add_flag("--weak", options.weak,
                      "Weakly sufficiently near: the largest Cech distance of the pairs (default: strongly, the smallest)");
    AddColourSeedOption(*command, options.seed,
                        "Seed of the colours the best neighbourhoods are marked in (default: the current time)");
    CLI::Option* outDir = command->add_option(
        "--out-dir", options.outDir,
        "Directory (created when missing) for the marked images of every step and \"Cech_values.txt\"");
    // CLI11 refuses --plot without --out-dir, since the plot is only ever added to the series'
    // file set.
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
    // The files of one run appear together; a second run on the folder is
    // refused at once rather than mixing its files with this one's.
    FolderLock lock;
    // The lock is declared outside this block so that it lives until the function returns, past
    // CommitFiles. It comes after CheckOutputPaths, which makes the directory when it is missing.
    if (!options.outDir.empty()) {
        if (const Status locked = lock.Acquire(options.outDir); !locked)
            return Refused(kCommand, locked);
    }
    Image query, test;
    if (!ReadInputImage(kCommand, options.query, query) || !ReadInputImage(kCommand, options.test, test))
        return 1;
    // The tuples carry pointers, so neither images nor number lists are copied. Each region is
    // held against its own image, and a bad one gives status 2, as the mistake is in the
    // arguments.
    for (const auto& [option, region, image] :
         {std::tuple{"--roi-q", &options.roiQuery, &query}, std::tuple{"--roi-t", &options.roiTest, &test}}) {
        const std::string bad = RegionRefusal(option, Region(*region), image->Width(), image->Height());
        if (!bad.empty())
            return BadArgument(kCommand, bad);
    }
    NbdEngine engine;
    // -1 means no seed was given. Other values fit an unsigned, because AddColourSeedOption
    // refuses anything above its maximum.
    if (options.seed >= 0)
        engine.SeedColours(static_cast<unsigned>(options.seed));
    NeighbourhoodParameters parameters;
    parameters.describe = options.describing.Parameters();
    parameters.epsilon = options.epsilon;
    engine.SetParameters(parameters);
    // Query first, test second: PrintSeriesJson later asks for the best neighbourhoods as number 1
    // for the query and 2 for the test.
    if (!engine.CreateObjects(query, test))
        return Refused(kCommand, engine.Refusal());

    NbdSeriesSettings settings;
    settings.query = Region(options.roiQuery);
    settings.test = Region(options.roiTest);
    settings.dilation = options.dilation;
    settings.iterations = options.iterations;
    settings.strong = !options.weak;
    settings.files = options.outDir.empty() ? SeriesFiles::kNone : SeriesFiles::kAsOneSet;
    settings.directory = options.outDir;
    // Declared after the engine it works on, so it is destroyed first.
    NbdSeries series(engine);
    if (const Status started = series.Start(settings); !started)
        return Refused(kCommand, started);
    series.RunSteps();
    bool filesWritten = series.Finish();
    if (options.plot && filesWritten)
        AddCechPlot(series);
    // CommitFiles stands to the left of && so that it runs even when Finish reported a failure;
    // swapped, a false filesWritten would skip it.
    filesWritten = series.CommitFiles() && filesWritten;
    const bool printed = PrintSeriesJson(options, series, engine);
    return printed && filesWritten ? 0 : 1;
}

}  // namespace rarure::cli
