/*
 * Registers the tolclasses subcommand and carries it out, with TolClassesOptions linking the two
 * steps: parsing fills it and the run only reads it. The run goes from cheap checks to costly
 * work: arguments and output path, then the image and what depends on its size, then the class
 * search in the engine. The optional drawing and the JSON both come from that finished engine, so
 * neither needs a second search.
 */
#include "cli/tol_classes_command.h"

#include <limits>
#include <cstdio>
#include <map>

#include <CLI/CLI.hpp>

#include "core/engines/tol_class_engine.h"
#include "core/classes/tolerance_class.h"

namespace rarure::cli {

namespace {

constexpr char kCommand[] = "tolclasses";

} // namespace

CLI::App* AddTolClassesCommand(CLI::App& app, TolClassesOptions& options)
{
    CLI::App* command = app.add_subcommand(kCommand, "Tolerance classes of the subimage objects of an image (JSON)");
    AddImageArgument(*command, options.image);
    AddDescribingOptions(*command, options.describing);
    AddSearchOptions(*command, options.search);
    CLI::Option* draw =
        AddWholeNumberListOption(
            *command, "--draw", options.draw,
            "Pixel X,Y and class number N (from 1): draw the N-th class containing that subimage into --out",
            std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), 3)
            ->type_name("X,Y,N");
    // The text is turned into the number the drawing takes, whatever its case: "Black" stores 1.
    // The emptied description keeps the transformer's own value list out of the help, where
    // type_name already shows the choices.
    const std::map<std::string, int> colours = {{"white", 0}, {"black", 1}};
    CLI::Option* colour = command->add_option("--colour", options.colour, "Colour of the drawn class (default white)")
                              ->transform(CLI::CheckedTransformer(colours, CLI::ignore_case).description(""))
                              ->type_name("white|black");
    CLI::Option* out =
        AddOutputImageOption(*command, "--out", options.out, "Write the image with the class at --draw drawn on it");
    // --draw and --out need each other, so the run can test draw alone to know that both were
    // given.
    draw->needs(out);
    out->needs(draw);
    colour->needs(draw);
    command->footer(ProbeFunctionList());
    return command;
}

int RunTolClassesCommand(const TolClassesOptions& options)
{
    // The option's range admits every int because X, Y and N share it, so the lower limit of N is
    // checked here: 5,5,0 is refused. A draw that is not empty must hold three values, as they are
    // read by index.
    if (!options.draw.empty() && options.draw[2] < 1)
        return BadArgument(kCommand, "--draw class number " + std::to_string(options.draw[2]) + " is below 1");
    if (!CheckOutputPaths(kCommand, {options.out}))
        return 1;
    Image image;
    if (!ReadInputImage(kCommand, options.image, image))
        return 1;
    // The pixel can only be checked once the image's size is known, but still before the search
    // starts.
    if (!options.draw.empty()) {
        const std::string outside = PixelOutsideImage("--draw", options.draw[0], options.draw[1], image);
        if (!outside.empty())
            return BadArgument(kCommand, outside);
    }

    const ToleranceParameters parameters = ToleranceParametersOf(options.describing, options.search);
    if (!TableFits(kCommand, SubimageGrid(image.Width(), image.Height(), parameters.describe.subimageSize).Count(),
                   FeatureSelection(parameters.describe.features).Count()))
        return 1;
    TolClassEngine engine;
    // Nothing here is clicked on.
    engine.SetDoneLine("Done.\n");
    engine.SetParameters(parameters);
    engine.SetImage(image);
    const double result = engine.Run();
    if (result == TolClassEngine::kRefused)
        return Refused(kCommand, engine.Refusal());
    if (result != TolClassEngine::kCompleted) {
        // Nothing cancels here but the search itself, when it would not fit in memory.
        const std::string reason = engine.MemoryStop();
        ClearProgressLine();
        // The joined text is a temporary that lives until fprintf returns, so its c_str() must
        // stay inside this call.
        std::fprintf(stderr, "rarure %s: %s\n", kCommand,
                     reason.empty() ? "the class search was stopped" : (reason + " (--max-memory)").c_str());
        return 1;
    }

    // The picture is written before the JSON is printed, so a failed write ends with status 1 and
    // no classes printed.
    if (!options.draw.empty() &&
        !WriteOutputImage(kCommand, options.out,
                          engine.DrawClassAt(options.draw[0], options.draw[1], options.colour, options.draw[2])))
        return 1;

    FloatJson json;
    json["objects"] = engine.Grid().Count();
    return PrintJsonWithClasses(kCommand, json, engine.Classes()) ? 0 : 1;
}

}  // namespace rarure::cli
