/*
 * Evaluates a list of segmentations against one image and prints a JSON line for each, in argument
 * order. An engine run on the first segmentation still to do yields the image's classes, and the
 * others are evaluated side by side against them. The steps share `done`, keyed by a
 * segmentation's place from 1: an earlier results file fills it, `keep` adds to it and `printUpTo`
 * reads it. Keeping a result and printing it are separate steps, since a line may go out only
 * after those before it. Paths, the record and the segmentations are checked before the image is
 * described.
 */
#include "cli/nsi_command.h"

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <limits>
#include <map>
#include <system_error>

#include <sys/stat.h>

#include <CLI/CLI.hpp>

#include "cli/stop_signals.h"
#include "core/engines/nsi_engine.h"
#include "core/image/image_files.h"
#include "core/probes/image_description.h"
#include "core/util/progress.h"
#include "core/util/log.h"
#include "core/runs/nsi_results.h"
#include "core/runs/results_file.h"
#include "core/runs/segmentation_run.h"

namespace rarure::cli {

namespace {

constexpr char kCommand[] = "nsi";

// The output among `outputs` that is one of the input files, or "". The
// segmentations are read a second time while the views are written, so a
// numbered view must never replace one of them.
std::string OutputOverwritingInput(const std::vector<std::string>& outputs, const std::vector<std::string>& inputs)
{
    for (const std::string& output : outputs) {
        for (const std::string& input : inputs) {
            // Compares the files and not the spelling of their paths, so a link or a relative path
            // to an input is found too. For an output that does not exist yet the call returns
            // false instead of throwing.
            std::error_code error;
            if (std::filesystem::equivalent(output, input, error))
                return output;
        }
    }
    return "";
}

// The line of one segmentation on standard output.
nlohmann::ordered_json OutputLine(const NsiOptions& options, const NsiLine& line)
{
    nlohmann::ordered_json json;
    json["image"] = options.image;
    // Places count from 1, so index 1 is segmentations[0].
    json["segmentation"] = options.segmentations[line.index - 1];
    json["mode"] = options.dilate ? "dilate" : "erode";
    // The figures as the results file keeps them, without its index.
    const nlohmann::ordered_json figures = NsiLineJson(line);
    // The index is left out because the line names the segmentation itself.
    for (auto it = figures.begin(); it != figures.end(); ++it) {
        if (it.key() != "index")
            json[it.key()] = it.value();
    }
    return json;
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
    AddColourSeedOption(*command, options.seed);
    AddOutputImageOption(*command, "--quotient", options.quotient, "Write the quotient image, one colour per class");
    AddOutputImageOption(*command, "--segment-view", options.segmentView,
                         "Write the segment view; with several segmentations FILE gets _1, _2, ... before its extension");
    command->add_option("--threads", options.threads,
                        "Threads for describing the image and for evaluating segmentations side by side (default: "
                        "one per core)")
        ->transform(WholeNumber(1, kMaxSearchThreads));
    CLI::Option* results = command->add_option(
        "--results", options.results,
        "Keep the results in FILE as they come, one JSON line per segmentation after a line recording the image and "
        "the parameters");
    // needs() makes --resume without --results an error of parsing, so a resumed run has a file to
    // go on with.
    command->add_flag("--resume", options.resume,
                      "Go on with the --results FILE of an earlier run of the same image, segmentations and options: "
                      "evaluate only the segmentations it does not hold (a missing FILE starts afresh)")
        ->needs(results);
    command->footer(ProbeFunctionList());
    return command;
}

// A single segmentation takes the path as given. Otherwise the number goes between stem and
// extension: out/view.png at index 2 becomes out/view_2.png, and a name without an extension
// simply ends in _2.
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
    const int threads = options.threads > 0 ? options.threads : DefaultDescribeThreads();
    std::vector<std::string> outputs;
    if (!options.quotient.empty())
        outputs.push_back(options.quotient);
    // The views of all places are listed, also of those an earlier run has finished, so the check
    // against the inputs does not depend on what is left to do.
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
    // A file to be resumed is not checked here, as it may already hold results; it is opened
    // further down by Continue or Create.
    if (!options.results.empty() && !options.resume && !CheckOutputPaths(kCommand, {options.results}))
        return 1;

    Image image;
    if (!ReadInputImage(kCommand, options.image, image))
        return 1;
    // The record says what the results belong to. It heads a new results file, and a later
    // --resume compares its own record with it.
    NsiRecord record;
    record.image = options.image;
    if (const Status digest = FileDigest(options.image, record.imageDigest); !digest)
        return Failed(kCommand, "cannot read image \"" + options.image + "\": " + digest.Reason());
    record.segmentations = options.segmentations.size();
    record.segmentationsDigest = NamesDigest(options.segmentations);
    record.parameters = NsiParametersRecord(options.describing.Parameters(), options.dilate);
    // The colours' seed is chosen here when none is given, so that a run
    // that goes on from the results file paints with the same one.
    record.seed = options.seed >= 0 ? static_cast<std::uint32_t>(options.seed)
                                    : static_cast<std::uint32_t>(std::time(nullptr));

    // What an earlier run kept, by the segmentations' places in the list.
    std::map<std::size_t, NsiLine> done;
    ResultsFileWriter writer;
    if (!options.results.empty()) {
        NsiResultsFile earlier;
        struct stat status {};
        // Without --resume, or when the file is missing, `earlier` stays without a record and the
        // file is created below.
        if (options.resume && stat(options.results.c_str(), &status) == 0) {
            if (const Status read = ReadNsiResults(options.results, earlier); !read)
                return Failed(kCommand, "cannot go on with the results in \"" + options.results + "\": " + read.Reason());
        }
        if (earlier.hasRecord) {
            // The seed is left out of this comparison and held against the earlier one only if the
            // user gave it: a seed taken from the time would differ from run to run and make
            // resuming impossible.
            std::string difference = NsiRecordDifference(record, earlier.record, false);
            if (difference.empty() && options.seed >= 0 && record.seed != earlier.record.seed)
                difference = NsiRecordDifference(record, earlier.record, true);
            if (!difference.empty())
                return Failed(kCommand, "\"" + options.results + "\" holds the results of another run: this one has " +
                              difference + "; give the same image, segmentations and options, or another results "
                              "file");
            record.seed = earlier.record.seed;
            for (const NsiLine& line : earlier.lines)
                done[line.index] = line;
            LogPrintf("Going on with the results in %s: %zu of %d segmentations are there.\n",
                      options.results.c_str(), done.size(), count);
            if (const Status opened = writer.Continue(options.results, earlier.completeBytes); !opened)
                return Failed(kCommand, "cannot write \"" + options.results + "\": " + opened.Reason());
        } else if (const Status created = writer.Create(options.results, NsiRecordJson(record)); !created) {
            return Failed(kCommand, "cannot write \"" + options.results + "\": " + created.Reason());
        }
    }
    std::vector<std::size_t> todo;  // indices from 1
    for (std::size_t i = 1; i <= options.segmentations.size(); ++i) {
        if (done.count(i) == 0)
            todo.push_back(i);
    }

    const StopSignals signals;
    const auto stopRequested = [&signals] { return signals.Requested(); };
    // `done` is captured by reference, so the message counts what is done at the time of the call.
    const auto stopped = [&] {
        return signals.Stopped(kCommand, options.results, done.size(), static_cast<std::size_t>(count),
                               "segmentations");
    };

    // Every segmentation to evaluate is checked before the image is
    // described, so a bad one among many costs no calculation and prints no
    // partial results.
    std::vector<std::string> paths;
    for (std::size_t i : todo)
        paths.push_back(options.segmentations[i - 1]);
    const SegmentationCheck check = CheckSegmentations(image, paths, threads, stopRequested);
    // Asked before the check's result is looked at, so that a check broken off by a stop is
    // reported as a stop.
    if (signals.Requested())
        return stopped();
    // check.index counts within `paths`, which holds only the segmentations to do, and is not a
    // place in the argument list.
    if (!check.refusal) {
        const std::string& path = paths[check.index];
        if (check.unreadable)
            return Failed(kCommand, "cannot read image \"" + path + "\": " + check.refusal.Reason());
        return Failed(kCommand, "\"" + path + "\": " + check.refusal.Reason());
    }

    // Lines go out in the order of the segmentations, those of the earlier
    // run among them.
    std::size_t printedUpTo = 0;  // every line of an index up to this one is out
    const auto printUpTo = [&](std::size_t index) {
        for (; printedUpTo + 1 < index; ++printedUpTo) {
            if (!PrintJson(kCommand, OutputLine(options, done.at(printedUpTo + 1))))
                return false;
        }
        return true;
    };
    // Holds the first failure to append. After it `keep` appends nothing more, the series is asked
    // to stop and the reason is reported at the end.
    Status notKept;
    const auto keep = [&](const NsiLine& line) {
        done[line.index] = line;
        if (!options.results.empty() && notKept.Ok())
            notKept = writer.Append(NsiLineJson(line));
    };

    // With nothing left to evaluate, a wanted quotient image still needs the classes. The engine
    // then runs on segmentation 1, whose result is in `done` already, and that result is not kept
    // again.
    if (!todo.empty() || !options.quotient.empty()) {
        const std::size_t first = todo.empty() ? 1 : todo.front();
        Image segmentation;
        if (!ReadInputImage(kCommand, options.segmentations[first - 1], segmentation))
            return 1;
        NsiEngine engine;
        engine.SeedColours(record.seed);
        DescribeParameters parameters = options.describing.Parameters();
        parameters.threads = threads;
        engine.SetParameters(parameters);
        if (const Status set = engine.SetImages(image, segmentation); !set)
            return Refused(kCommand, set);
        // Lets go of the pixels held here before the calculation starts; the variable is not used
        // again.
        segmentation = Image();
        double nsi = 0;
        if (engine.Run(!options.dilate, nsi) != NsiEngine::kCompleted)
            return signals.Requested() ? stopped() : Refused(kCommand, engine.Refusal());
        if (!options.quotient.empty() && !WriteOutputImage(kCommand, options.quotient, engine.QuotientImage()))
            return 1;

        // The numbers of objects and classes belong to the image, so they are the same for each
        // segmentation and every line starts as a copy of this one.
        NsiLine base;
        base.objects = engine.Grid().Count();
        base.classes = engine.Classes().size();
        if (!todo.empty()) {
            // The view is written before the line is kept. The other way round, a failed write
            // would leave a results file that counts the segmentation as done, and a resumed run
            // would pass over its view.
            if (!options.segmentView.empty() &&
                !WriteOutputImage(kCommand, SegmentViewPath(options.segmentView, static_cast<int>(first), count),
                                  engine.SegmentView()))
                return 1;
            NsiLine line = base;
            line.index = first;
            line.nsi = nsi;
            line.objectsInside = engine.ObjectsInside();
            line.classesInside = engine.ClassesInside();
            keep(line);
            if (!printUpTo(first + 1))
                return 1;
        }

        // The others side by side, against the classes of the first.
        SegmentationSeries series;
        // The first of `paths` was evaluated above, so the series begins with the second. When
        // nothing is to do `paths` is empty, and the 0 keeps the iterator from stepping past its
        // end.
        series.names.assign(paths.begin() + (todo.empty() ? 0 : 1), paths.end());
        series.erode = !options.dilate;
        series.paintViews = !options.segmentView.empty();
        series.threads = threads;
        const auto indexOf = [&todo](std::size_t i) { return todo[i + 1]; };
        series.keep = [&](std::size_t i, const NsiEngine::SegmentEvaluation& evaluation) {
            if (options.segmentView.empty())
                return Status();
            const std::string view = SegmentViewPath(options.segmentView, static_cast<int>(indexOf(i)), count);
            return WriteImageFile(view, evaluation.view, ResultImageFormat(view));
        };
        // Only keeps the line; printing is left to `release`, which has to hold to the order of
        // the arguments.
        series.finished = [&](std::size_t i, const SegmentationResult& result) {
            NsiLine line = base;
            line.index = indexOf(i);
            line.nsi = result.evaluation.nsi;
            line.objectsInside = result.evaluation.objectsInside;
            line.classesInside = result.evaluation.classesInside;
            keep(line);
        };
        bool failed = false;
        series.release = [&](std::size_t i, const SegmentationResult& result) {
            const std::size_t index = indexOf(i);
            // A Status counts as true when all went well, so the negation means that this
            // segmentation failed. The message goes out here, and `failed` turns it into exit
            // status 1 after the series.
            if (!result.refusal) {
                switch (result.failedAt) {
                case SegmentationResult::kRead:
                    Failed(kCommand, "cannot read image \"" + result.name + "\": " + result.refusal.Reason());
                    break;
                case SegmentationResult::kEvaluate:
                    Failed(kCommand, "\"" + result.name + "\": " + result.refusal.Reason());
                    break;
                case SegmentationResult::kKeep:
                    Failed(kCommand, "cannot write image \"" +
                           SegmentViewPath(options.segmentView, static_cast<int>(index), count) +
                           "\": " + result.refusal.Reason());
                    break;
                }
                failed = true;
                return false;
            }
            if (!printUpTo(index + 1)) {
                failed = true;
                return false;
            }
            return true;
        };
        // The division rounds down, 2 of 3 giving 66, and the cap keeps 100 from showing while the
        // series still runs.
        series.progress = [&](const OrderedRunProgress&) {
            // The segmentations done, those of an earlier run included.
            SetSharedProgress(static_cast<int>(std::min<std::size_t>(99, 100 * done.size() / options.segmentations.size())));
            };
        // A results file that can no longer be written ends the series too, as further results
        // could not be kept.
        series.stopRequested = [&] { return signals.Requested() || !notKept.Ok(); };
        EvaluateSegmentations(engine, series);
        if (failed)
            return 1;
    }
    // Closed before the exit status is settled, so that an error reported only on closing still
    // counts. If an append failed earlier, its reason is the one given.
    const Status closed = writer.Close();
    if (!notKept.Ok() || !closed.Ok())
        return Failed(kCommand, "cannot write \"" + options.results + "\": " + (notKept.Ok() ? closed : notKept).Reason());
    // Comes after the test for a failed write, because such a failure also leaves segmentations
    // undone and would otherwise be reported as a stop.
    if (signals.Requested() || done.size() < options.segmentations.size())
        return stopped();
    return printUpTo(options.segmentations.size() + 1) ? 0 : 1;
}

}  // namespace rarure::cli
