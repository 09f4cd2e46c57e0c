/*
 * Computes one probe function over an image's subimages and gives the values out twice, as an
 * image file and as JSON. The image file is written before the JSON is printed, so a file that
 * cannot be written leaves standard output empty.
 */
#include "cli/feature_command.h"

#include <CLI/CLI.hpp>

#include "core/probes/feature_values.h"

namespace rarure::cli {

namespace {

constexpr char kCommand[] = "feature";

} // namespace

CLI::App* AddFeatureCommand(CLI::App& app, FeatureOptions& options)
{
    CLI::App* command =
        app.add_subcommand(kCommand, "One probe function's values over the subimages, as an image and JSON");
    AddImageArgument(*command, options.image);
    command->add_option("--feature", options.feature, "Probe function by bit number 0 to 27")
        ->required()
        ->check(CLI::Range(0, kProbeFunctionCount - 1));
    AddSizeOption(*command, options.size);
    AddEdgeOptions(*command, options.edges);
    AddOutputImageOption(*command, "--out", options.out, "Write the feature value image")->required();
    command->footer(ProbeFunctionList());
    return command;
}

int RunFeatureCommand(const FeatureOptions& options)
{
    if (!CheckOutputPaths(kCommand, {options.out}))
        return 1;
    Image image;
    if (!ReadInputImage(kCommand, options.image, image))
        return 1;
    // The mask has a single bit set: --feature 5 gives 1 << 5, the mask 32. The range check on the
    // option keeps the shift within 0 to kProbeFunctionCount - 1.
    const FeatureValueImage result = ComputeFeatureValueImage(image, FeatureMask{1} << options.feature, options.size,
                                                              options.edges, false, nullptr);
    if (!result.completed)
        return Refused(kCommand, result.refusal);
    if (!WriteOutputImage(kCommand, options.out, result.image))
        return 1;

    FloatJson json;
    json["values"] = result.values;
    json["max"] = result.maximum;
    return PrintJson(kCommand, json) ? 0 : 1;
}

}  // namespace rarure::cli
