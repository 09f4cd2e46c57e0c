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
    AddSizeOption(*command, options.size);
    AddSelectionOptions(*command, options.selection);
    AddEdgeOptions(*command, options.edges);
    AddSearchOptions(*command, options.search);
    command->footer(ProbeFunctionList());
    return command;
}

int RunNearnessCommand(const NearnessOptions& options)
{
    Image a, b;
    if (!ReadInputImage(kCommand, options.imageA, a) || !ReadInputImage(kCommand, options.imageB, b))
        return 1;

    const FeatureMask mask = SelectedMask(options.selection);
    const std::int64_t objects = std::int64_t{SubimageGrid(a.Width(), a.Height(), options.size).Count()} +
                                 SubimageGrid(b.Width(), b.Height(), options.size).Count();
    if (!TableFits(kCommand, objects, FeatureSelection(mask).Count()))
        return 1;
    TolNIEngine engine;
    engine.SetSubimageSize(options.size);
    engine.SetFeatures(mask, FeatureSelection(mask).Count(), options.search.epsilon);
    engine.SetEdgeParameters(options.edges.scale, options.edges.threshold);
    engine.SetImagePair(a, b);
    if (engine.ObjectsA() == 0) {
        // The size is checked while parsing, so only an image can be the
        // cause; converting A again tells which.
        return ImageNotConverted(kCommand, BuildPixelPlanes(a).grey.empty() ? options.imageA : options.imageB);
    }
    const double tNM =
        engine.ComputeNearnessMeasure(options.search.autoTune, options.search.parameters, options.search.threads);
    if (tNM < 0) {
        // Nothing cancels here but the search itself, when it would not fit in memory.
        const std::string reason = engine.MemoryStop();
        ClearProgressLine();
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
