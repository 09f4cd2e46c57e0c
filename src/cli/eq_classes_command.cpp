/*
 * Sorts the subimage objects of an image into equivalence classes and prints the classes as JSON,
 * with two optional result images. The run checks outputs, highlight pixel and table size before
 * the engine starts, because the calculation is the costly part. The engine then holds the result
 * from which both images and the class list are taken.
 */
#include "cli/eq_classes_command.h"

#include <limits>
#include <CLI/CLI.hpp>

#include "core/engines/eq_class_engine.h"

namespace rarure::cli {

namespace {

constexpr char kCommand[] = "eqclasses";

} // namespace

CLI::App* AddEqClassesCommand(CLI::App& app, EqClassesOptions& options)
{
    CLI::App* command =
        app.add_subcommand(kCommand, "Equivalence classes of the subimage objects of an image (JSON)");
    AddImageArgument(*command, options.image);
    AddDescribingOptions(*command, options.describing);
    AddColourSeedOption(*command, options.seed);
    AddOutputImageOption(*command, "--quotient", options.quotient, "Write the quotient image, one colour per class");
    // The count of 2 leaves the list either empty or holding exactly X and Y, so the run may index
    // both once it is not empty. The image size is unknown while parsing, hence the full int range
    // here.
    CLI::Option* highlight =
        AddWholeNumberListOption(*command, "--highlight", options.highlight,
                                 "Pixel X,Y whose class is tinted in the --out image", std::numeric_limits<int>::min(),
                                 std::numeric_limits<int>::max(), 2)
            ->type_name("X,Y");
    CLI::Option* out = AddOutputImageOption(*command, "--out", options.out,
                                            "Write the grey image with the class at --highlight tinted");
    // Each option requires the other, so a highlight pixel always comes with a path to write to.
    highlight->needs(out);
    out->needs(highlight);
    command->footer(ProbeFunctionList());
    return command;
}

int RunEqClassesCommand(const EqClassesOptions& options)
{
    if (!CheckOutputPaths(kCommand, {options.quotient, options.out}))
        return 1;
    Image image;
    if (!ReadInputImage(kCommand, options.image, image))
        return 1;
    if (!options.highlight.empty()) {
        // An empty text means the pixel lies inside the image.
        const std::string outside = PixelOutsideImage("--highlight", options.highlight[0], options.highlight[1], image);
        if (!outside.empty())
            return BadArgument(kCommand, outside);
    }

    const DescribeParameters parameters = options.describing.Parameters();
    if (!TableFits(kCommand, SubimageGrid(image.Width(), image.Height(), parameters.subimageSize).Count(),
                   FeatureSelection(parameters.features).Count()))
        return 1;
    EqClassEngine engine;
    // The seed stays -1 when the option is not given, and the engine then keeps its own colours.
    if (options.seed >= 0)
        engine.SeedColours(static_cast<unsigned>(options.seed));
    engine.SetParameters(parameters);
    engine.SetImage(image);
    if (engine.Run() != EqClassEngine::kCompleted)
        return Refused(kCommand, engine.Refusal());

    // The images are written before the JSON, so a failed image leaves standard output empty.
    if (!options.quotient.empty() && !WriteOutputImage(kCommand, options.quotient, engine.QuotientImage()))
        return 1;
    if (!options.highlight.empty() &&
        !WriteOutputImage(kCommand, options.out, engine.HighlightClassAt(options.highlight[0], options.highlight[1])))
        return 1;

    // With 4 objects in two classes the line could read {"objects":4,"classes":[[0,2],[1,3]]}.
    FloatJson json;
    json["objects"] = engine.Grid().Count();
    return PrintJsonWithClasses(kCommand, json, engine.Classes()) ? 0 : 1;
}

}  // namespace rarure::cli
