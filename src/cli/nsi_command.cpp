#include "cli/nsi_command.h"

#include <cstdio>
#include <filesystem>
#include <limits>
#include <system_error>

#include <CLI/CLI.hpp>

#include "core/engines/nsi_engine.h"

namespace rarure::cli {

namespace {

constexpr char kCommand[] = "nsi";

// Reads a segmentation and checks it against the image's size; prints why
// not and returns false.
bool ReadSegmentation(const std::string& path, const Image& image, Image& segmentation)
{
    if (!ReadInputImage(kCommand, path, segmentation))
        return false;
    const std::string mismatch = NsiEngine::SizeMismatch(image, segmentation);
    if (mismatch.empty())
        return true;
    ClearProgressLine();
    std::fprintf(stderr, "rarure %s: \"%s\": %s\n", kCommand, path.c_str(), mismatch.c_str());
    return false;
}

// The output among `outputs` that is one of the input files, or "". The
// segmentations are read a second time while the views are written, so a
// numbered view must never replace one of them.
std::string OutputOverwritingInput(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs)
{
    for (const std::string& output : outputs) {
        for (const std::string& input : inputs) {
            std::error_code error;
            if (std::filesystem::equivalent(output, input, error))
                return output;
        }
    }
    return "";
}

} // namespace

CLI::App* AddNsiCommand(CLI::App& app, NsiOptions& options)
{
    CLI::App* command = app.add_subcommand(
        kCommand, "Near Set Index of segmentations of an image: one JSON line per segmentation, in argument order");
    AddImageArgument(*command, options.image);
    command->add_option("SEGMENTATION", options.segmentations,
                        "Segmentation image files of the image's size; pixels with red 255 form the segment")
        ->required();
    AddDescribingOptions(*command, options.describing);
    command->add_flag("--dilate", options.dilate,
                      "Segment view of every class touching the segment (default: the subimages wholly inside)");
    command->add_option("--seed", options.seed, "Seed of the class colours (default: the current time)")
        ->check(CLI::Range(std::int64_t{0}, std::int64_t{std::numeric_limits<unsigned>::max()}));
    AddOutputImageOption(*command, "--quotient", options.quotient, "Write the quotient image, one colour per class");
    AddOutputImageOption(*command, "--segment-view", options.segmentView,
                         "Write the segment view; with several segmentations FILE gets _1, _2, ... before its extension");
    command->footer(ProbeFunctionList());
    return command;
}

std::string SegmentViewPath(const std::string& path, int index, int count)
{
    if (count == 1)
        return path;
    std::filesystem::path numbered(path);
    numbered.replace_filename(numbered.stem().string() + "_" + std::to_string(index) + numbered.extension().string());
    return numbered.string();
}

int RunNsiCommand(const NsiOptions& options)
{
    const int count = static_cast<int>(options.segmentations.size());
    std::vector<std::string> outputs;
    if (!options.quotient.empty())
        outputs.push_back(options.quotient);
    if (!options.segmentView.empty())
        for (int i = 1; i <= count; ++i)
            outputs.push_back(SegmentViewPath(options.segmentView, i, count));
    std::vector<std::string> inputs = options.segmentations;
    inputs.push_back(options.image);
    const std::string overwriting = OutputOverwritingInput(outputs, inputs);
    if (!overwriting.empty())
        return BadArgument(kCommand, "the output \"" + overwriting + "\" is one of the input images");
    if (!CheckOutputPaths(kCommand, outputs))
        return 1;

    Image image;
    if (!ReadInputImage(kCommand, options.image, image))
        return 1;
    // Every segmentation is checked before the image is described, so a bad
    // one among many costs no calculation and prints no partial results.
    Image first;
    for (int i = 0; i < count; ++i) {
        Image segmentation;
        if (!ReadSegmentation(options.segmentations[i], image, segmentation))
            return 1;
        if (i == 0)
            first = segmentation;
    }

    NsiEngine engine;
    if (options.seed >= 0)
        engine.SeedColours(static_cast<unsigned>(options.seed));
    engine.SetParameters(options.describing.Parameters());
    if (const Status set = engine.SetImages(image, first); !set)
        return Refused(kCommand, set);
    first = Image();

    double nsi = 0;
    if (engine.Run(!options.dilate, nsi) != NsiEngine::kCompleted)
        return Refused(kCommand, engine.Refusal());
    if (!options.quotient.empty() && !WriteOutputImage(kCommand, options.quotient, engine.QuotientImage()))
        return 1;

    for (int i = 0; i < count; ++i) {
        const std::string& path = options.segmentations[i];
        if (i > 0) {
            // The classes of the image stay; only the segmentation changes.
            Image segmentation;
            if (!ReadSegmentation(path, image, segmentation))
                return 1;
            const Status set = engine.SetSegmentation(segmentation);
            if (!set || engine.EvaluateSegmentation(!options.dilate, nsi) != NsiEngine::kCompleted) {
                ClearProgressLine();
                std::fprintf(stderr, "rarure %s: \"%s\": %s\n", kCommand, path.c_str(),
                             (set ? engine.Refusal() : set).Reason().c_str());
                return 1;
            }
        }
        if (!options.segmentView.empty() &&
            !WriteOutputImage(kCommand, SegmentViewPath(options.segmentView, i + 1, count), engine.SegmentView()))
            return 1;

        nlohmann::ordered_json json;
        json["image"] = options.image;
        json["segmentation"] = path;
        json["mode"] = options.dilate ? "dilate" : "erode";
        json["nsi"] = nsi;
        json["objects"] = engine.Grid().Count();
        json["objects_inside"] = engine.ObjectsInside();
        json["classes"] = engine.Classes().size();
        json["classes_inside"] = engine.ClassesInside();
        if (!PrintJson(kCommand, json))
            return 1;
    }
    return 0;
}

}  // namespace rarure::cli
