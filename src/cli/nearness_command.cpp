/*
 * Compares two images by the tolerance classes of their subimages and prints three measures with
 * the classes as JSON. Both images are read and the table's size is checked before the engine is
 * set up. The first measure decides whether the run goes on: the other two, the object counts and
 * the classes are asked for only once it has come back without a refusal or a stop.
 */
#include "cli/nearness_command.h"

#include <cstdint>
#include <cstdio>

#include <CLI/CLI.hpp>

#include "core/image/pixel_planes.h"
#include "core/engines/tol_ni_engine.h"
#include "core/classes/tolerance_class.h"

namespace rarure::cli {

namespace {

constexpr char kCommand[] = "nearness";

} // namespace

CLI::App* AddNearnessCommand(CLI::App& app, NearnessOptions& options)
{
    CLI::App* command = app.add_subcommand(
        kCommand, "Nearness measures tNM, tHD and tHM of two images and the tolerance classes of their subimages (JSON)");
    command->add_option("IMAGE_A", options.imageA, "First image file (objects numbered first)")->required();
    command->add_option("IMAGE_B", options.imageB, "Second image file")->required();
    AddDescribingOptions(*command, options.describing);
    AddSearchOptions(*command, options.search);
    command->footer(ProbeFunctionList());
    return command;
}

int RunNearnessCommand(const NearnessOptions& options)
{
    Image a, b;
    if (!ReadInputImage(kCommand, options.imageA, a) || !ReadInputImage(kCommand, options.imageB, b))
        return 1;

    const ToleranceParameters parameters = ToleranceParametersOf(options.describing, options.search);
    const int size = parameters.describe.subimageSize;
    // The first count is widened before the addition, so the sum is made in 64 bits: two counts of
    // 1500000000 would overflow a 32-bit int.
    const std::int64_t objects =
        std::int64_t{SubimageGrid(a.Width(), a.Height(), size).Count()} + SubimageGrid(b.Width(), b.Height(), size).Count();
    if (!TableFits(kCommand, objects, FeatureSelection(parameters.describe.features).Count()))
        return 1;
    TolNIEngine engine;
    engine.SetParameters(parameters);
    engine.SetImagePair(a, b);
    const double tNM = engine.ComputeNearnessMeasure();
    if (tNM == TolNIEngine::kRefused)
        return Refused(kCommand, engine.Refusal());
    if (tNM < 0) {
        // Nothing cancels here but the search itself, when it would not fit in memory.
        const std::string reason = engine.MemoryStop();
        ClearProgressLine();
        // The joined string is a temporary that lives until fprintf returns, so its c_str() is
        // valid for the whole call.
        std::fprintf(stderr, "rarure %s: %s\n", kCommand,
                     reason.empty() ? "the class search was stopped" : (reason + " (--max-memory)").c_str());
        return 1;
    }
    const double tHD = engine.ComputeHausdorffMeasure();
    const double tHM = engine.ComputeHammingMeasure();

    nlohmann::ordered_json json;
    json["tNM"] = tNM;
    json["tHD"] = tHD;
    json["tHM"] = tHM;
    json["objects_a"] = engine.ObjectsA();
    json["objects_b"] = engine.ObjectsB();
    return PrintJsonWithClasses(kCommand, json, engine.Classes()) ? 0 : 1;
}

}  // namespace rarure::cli
