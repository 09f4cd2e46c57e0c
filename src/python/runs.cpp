// query, nsi and cech: the runs over many images, segmentations or steps.
//
// The directory query runs on the core's driver (DirectoryQueryRun), the
// segmentations on theirs (CheckSegmentations, EvaluateSegmentations) and the
// Cech series on its driver (NbdSeries), as the window and the command line do.
#include "python/analyses.h"

#include <exception>
#include <limits>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "core/engines/nbd_engine.h"
#include "core/engines/nsi_engine.h"
#include "core/engines/tol_ni_engine.h"
#include "core/image/image_files.h"
#include "core/probes/image_description.h"
#include "core/runs/image_query.h"
#include "core/runs/nbd_series.h"
#include "core/runs/segmentation_run.h"
#include "core/util/log.h"
#include "python/arguments.h"
#include "python/arrays.h"
#include "python/calculation.h"
#include "python/errors.h"

namespace rarure::python {

namespace {

// The images a query compares: the files of a directory (by name) or the
// images of a list (named by their path, or their place "[i]" for an
// array) or of a dict (named by its keys).
struct QueryImages {
    std::string directory;  // empty for a list or dict
    // For a list or dict, names[i] belongs to images[i]. For a directory both start empty, and
    // only `names` is filled, by the listing inside the calculation.
    std::vector<std::string> names;
    std::vector<ImageArgument> images;
};

// Sorts the argument by kind, in this order: a path, then a dict, then any other sequence. A wrong
// kind throws KindError here, before a calculation exists.
QueryImages QueryImagesOf(const py::object& given)
{
    QueryImages query;
    if (IsPath(given)) {
        query.directory = PathArgument(given, "images");
        return query;  // listed when the calculation starts
    }
    // A dict needs its own branch: Python does not count it as a sequence, so the test further
    // down would refuse it.
    if (py::isinstance<py::dict>(given)) {
        for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(given)) {
            if (!py::isinstance<py::str>(key))
                throw KindError("images: the names of a dict of images must be str, not " +
                                std::string(py::str(py::type::handle_of(key).attr("__name__"))));
            query.names.push_back(key.cast<std::string>());
            query.images.emplace_back(value, ("images[" + std::string(py::repr(key)) + "]").c_str());
        }
        return query;
    }
    // An array is refused by name because numpy arrays pass the sequence test; without this, one
    // image would be taken for a list of its rows.
    if (py::isinstance<py::array>(given) || !py::isinstance<py::sequence>(given))
        throw KindError("images: a directory, a list of images or a dict of images is wanted, not " +
                        std::string(py::str(py::type::handle_of(given).attr("__name__"))));
    const auto sequence = py::reinterpret_borrow<py::sequence>(given);
    for (std::size_t i = 0; i < sequence.size(); ++i) {
        // The place serves twice: for i = 2 the label in error messages is "images[2]", and the
        // name in the results is "[2]" if the item is an array.
        const std::string place = "[" + std::to_string(i) + "]";
        // The image goes in before its name, since the name is taken from images.back(). Names are
        // not made unique: a path listed twice is compared and reported twice.
        query.images.emplace_back(sequence[i], ("images" + place).c_str());
        query.names.push_back(query.images.back().IsFile() ? std::string(py::str(query.images.back().PathObject()))
                                                           : place);
    }
    return query;
}

// Reads the arguments first, then compares inside calculation.Run, and builds the Python result
// only after that has returned. In between, results are gathered in plain C++ containers by the
// `release` callback.
py::object Query(const Arguments& args)
{
    ImageArgument queryImage(args.Get("query_image"), "query_image");
    QueryImages compared = QueryImagesOf(args.Get("images"));
    Calculation calculation(args.Flag("verbose"), args.Get("log"), args.MaxMemory());

    // The directory run the window and the command line make: comparisons
    // side by side on the threads given, handed on in order.
    DirectoryQuery run;
    run.directory = compared.directory;
    run.parameters = args.Tolerance();
    // The reader is set only when there is no directory. Its `item` indexes compared.images
    // directly, so run.names must keep the order of compared.names. The capture is by reference,
    // so `compared` has to outlive the run.
    if (compared.directory.empty()) {
        // A list or dict: its files read as the directory's are, its arrays as given.
        run.read = [&compared](std::size_t item, Image& image) { return compared.images[item].Read(image); };
    }
    // One compared image with its three measures, copied out of the result that `release` is
    // handed by reference.
    struct Measured {
        std::string name;
        double tNM, tHD, tHM;
    };
    std::vector<Measured> measured;
    std::vector<std::pair<std::string, std::string>> skipped;
    QueryRankings rankings;
    // Each result goes one of two ways: into `skipped`, or into both `rankings` and `measured`. Of
    // three images with the second unreadable, `measured` and the rankings get two entries and
    // `skipped` one; the run goes on after a skip.
    run.release = [&](const QueryImageResult& result) {
        if (!result.compared) {
            LogErrorPrintf("skipping \"%s\": %s\n", result.name.c_str(), result.error.c_str());
            skipped.emplace_back(result.name, result.error);
            return;
        }
        rankings.Add(result.name, result.tNM, result.tHD, result.tHM);
        measured.push_back({result.name, result.tNM, result.tHD, result.tHM});
    };
    run.stopRequested = [&calculation] { return calculation.Stopped(); };
    // Declared outside the run because both callables below use it: the first creates and runs it,
    // the second cancels it. It is null until the images' names are known.
    std::unique_ptr<DirectoryQueryRun> comparisons;
    std::mutex started;  // guards `comparisons` against the cancel
    calculation.Run(
        [&] {
            // The query image is loaded before the directory is listed, so an unreadable query is
            // reported first and costs no listing.
            const Image& query = queryImage.Load();
            if (!compared.directory.empty()) {
                std::string reason;
                if (!ListQueryImages(compared.directory, compared.names, &reason))
                    throw FileError("cannot read directory \"" + compared.directory + "\": " + reason);
            }
            // A directory's names exist only after the listing above, so they are set here. This
            // is also the last moment to set anything: the next step moves `run` into the driver.
            run.names = compared.names;
            {
                std::lock_guard<std::mutex> lock(started);
                comparisons = std::make_unique<DirectoryQueryRun>(std::move(run));
            }
            // A stop that came while `comparisons` was still null had nothing to cancel, so it is
            // looked for once more before the long part starts.
            if (calculation.Stopped())
                return;
            // An unusable query image is the caller's error and ends everything, unlike an
            // unusable compared image, which `release` merely records as skipped.
            if (comparisons->Run(query) == QueryRunEnd::kQueryUnusable)
                throw ParameterError("cannot convert image " + queryImage.Label());
            // Having nothing to rank is an error only if the run was not stopped, since a stopped
            // run may just not have reached its first result. An empty list of images ends here
            // too, as does a directory whose images were all skipped.
            if (rankings.Empty() && !calculation.Stopped())
                throw ParameterError(compared.directory.empty()
                                         ? std::string("no image could be compared with the query image")
                                         : "no image of \"" + compared.directory +
                                               "\" could be compared with the query image");
        },
        [&] {
            // The cancel can come before the driver is made, hence the null test, or while it is
            // being assigned, hence the lock. The lock is not held during comparisons->Run, or a
            // cancel would have to wait for the run to end.
            std::lock_guard<std::mutex> lock(started);
            if (comparisons)
                comparisons->Cancel();
        });
    // Only the image is let go; its path is still asked for when the result is built.
    queryImage.Release();

    // `images` keeps the order in which the results were released; only `ranking` is sorted by
    // nearness.
    py::list images;
    for (const Measured& m : measured)
        images.append(py::dict(py::arg("name") = m.name, py::arg("tNM") = m.tNM, py::arg("tHD") = m.tHD,
                               py::arg("tHM") = m.tHM));
    // Nearest first under each measure.
    const char* const keys[] = {"tNM", "tHD", "tHM"};
    py::dict ranking;
    // Keys and measures are paired by position: keys[0], "tNM", names the ranking of
    // kQueryMeasures[0]. Both must keep the same order and length, so a measure added to
    // kQueryMeasures needs its key above.
    for (std::size_t i = 0; i < kQueryMeasures.size(); ++i)
        ranking[keys[i]] = py::cast(rankings.Ranked(kQueryMeasures[i]));
    py::list skips;
    for (const auto& [name, error] : skipped)
        skips.append(py::dict(py::arg("name") = name, py::arg("error") = error));
    py::dict result;
    result["query"] = queryImage.PathObject();
    // The directory is held as bytes in the file system's encoding. os.fsdecode turns them into
    // the str Python itself would use for that path, where a plain UTF-8 conversion could fail on
    // unusual names.
    result["directory"] = compared.directory.empty() ? py::object(py::none())
                                                     : py::module_::import("os").attr("fsdecode")(
                                                           py::bytes(compared.directory));
    result["images"] = images;
    result["ranking"] = ranking;
    result["skipped"] = skips;
    return std::move(result);
}

// Reads a segmentation and checks it against the image's size, as the
// command-line program does; throws FileError or ParameterError naming it.
const Image& LoadSegmentation(ImageArgument& segmentation, const Image& image)
{
    const Image& loaded = segmentation.Load();
    // An empty text means that the sizes agree.
    const std::string mismatch = NsiEngine::SizeMismatch(image, loaded);
    if (!mismatch.empty())
        throw ParameterError(segmentation.Label() + ": " + mismatch);
    return loaded;
}

// Checks all segmentations, runs the engine on the first, which also describes the image and forms
// its classes, then evaluates the others against those classes. The results are put in Python form
// at the end.
py::object Nsi(const Arguments& args)
{
    ImageArgument image(args.Get("image"), "image");
    const py::object given = args.Get("segmentations");
    // The kind of the argument decides the kind of the result, not the number of segmentations: a
    // list of one gives a list of one dict, a bare path or array gives the dict itself.
    const bool many = !IsPath(given) && !py::isinstance<py::array>(given);
    std::vector<ImageArgument> segmentations;
    if (many) {
        if (!py::isinstance<py::sequence>(given))
            throw KindError("segmentations: an image or a list of images is wanted, not " +
                            std::string(py::str(py::type::handle_of(given).attr("__name__"))));
        const auto sequence = py::reinterpret_borrow<py::sequence>(given);
        for (std::size_t i = 0; i < sequence.size(); ++i)
            segmentations.emplace_back(sequence[i], ("segmentations[" + std::to_string(i) + "]").c_str());
        // The code below uses segmentations[0] and names.begin() + 1 without asking, so an empty
        // list has to be refused here.
        if (segmentations.empty())
            throw ParameterError("segmentations: at least one segmentation is needed");
    } else {
        segmentations.emplace_back(given, "segmentations");
    }
    const DescribeParameters parameters = args.Describing();
    const bool dilate = args.Flag("dilate");
    const std::int64_t seed = args.Seed();
    const bool wantQuotient = args.Flag("quotient");
    const bool wantViews = args.Flag("segment_view");
    Calculation calculation(args.Flag("verbose"), args.Get("log"), args.MaxMemory());

    NsiEngine engine;
    // A negative seed means that none is to be set. The 64-bit type leaves room for that beside
    // every unsigned 32-bit seed.
    if (seed >= 0)
        engine.SeedColours(static_cast<unsigned>(seed));
    engine.SetParameters(parameters);
    // The segmentations' runs, the check and the evaluation, as the command
    // line makes them: side by side on the threads, handed on in order. Their
    // files are read as the command line reads them, their arrays as given.
    const int threads = DefaultDescribeThreads();
    const auto stopRequested = [&calculation] { return calculation.Stopped(); };
    std::vector<std::string> names;
    for (const ImageArgument& segmentation : segmentations)
        names.push_back(segmentation.Label());
    // Makes a reader whose item 0 is segmentation `first`: readFrom(0) serves the check of all,
    // while readFrom(1) reads segmentations[1] as its item 0. `first` is captured by value because
    // the reader outlives this call.
    const auto readFrom = [&segmentations](std::size_t first) -> SegmentationReader {
        return [&segmentations, first](std::size_t i, Image& segmentation) {
            return segmentations[first + i].Read(segmentation);
        };
    };
    struct Scored {
        double nsi = 0;
        int objectsInside = 0;
        int classesInside = 0;
        Image view;
    };
    // Sized in full beforehand, so that the callbacks write to their own element by index and the
    // vector never moves its elements during the run.
    std::vector<Scored> scores(segmentations.size());
    Image quotient;
    calculation.Run(
        [&] {
            const Image& loaded = image.Load();
            // Every segmentation is checked before the image is described.
            const SegmentationCheck check = CheckSegmentations(loaded, names, threads, stopRequested, readFrom(0));
            // Asked before the refusal is looked at, so that a stop is not reported as a bad
            // segmentation.
            if (calculation.Stopped())
                return;
            // A Status is true when all is well, so the negation means that there is a refusal.
            // check.index then counts from the first segmentation, as the reader was made with 0.
            if (!check.refusal) {
                const ImageArgument& bad = segmentations[check.index];
                if (check.unreadable)
                    throw FileError("cannot read image \"" + bad.Path() + "\": " + check.refusal.Reason());
                throw ParameterError(bad.Label() + ": " + check.refusal.Reason());
            }
            if (const Status set = engine.SetImages(loaded, LoadSegmentation(segmentations[0], loaded)); !set)
                throw ParameterError(set.Reason());
            segmentations[0].Release();
            if (calculation.Stopped())
                return;
            double nsi = 0;
            // The engine takes an erode flag, the opposite of `dilate`. A run that did not
            // complete was either stopped, which returns quietly, or refused, which throws the
            // engine's reason.
            if (engine.Run(!dilate, nsi) != NsiEngine::kCompleted) {
                if (calculation.Stopped())
                    return;
                throw ParameterError(engine.Refusal().Reason());
            }
            // The quotient image is taken once, for all segmentations, since it comes from the
            // classes of the one image they share.
            if (wantQuotient)
                quotient = engine.QuotientImage();
            scores[0] = {nsi, engine.ObjectsInside(), engine.ClassesInside(),
                         wantViews ? engine.SegmentView() : Image()};

            // The others against the classes of the first.
            SegmentationSeries series;
            // The series leaves out the first segmentation, so its item i is segmentation i + 1
            // everywhere below: item 0 is scored in scores[1]. For a single segmentation the
            // series is empty.
            series.names.assign(names.begin() + 1, names.end());
            series.read = readFrom(1);
            series.erode = !dilate;
            series.paintViews = wantViews;
            series.threads = threads;
            // Stores only the view; the numbers follow in `release`. The default Status tells the
            // driver that keeping succeeded.
            series.keep = [&scores](std::size_t i, const NsiEngine::SegmentEvaluation& evaluation) {
                scores[i + 1].view = evaluation.view;
                return Status();
            };
            // Thrown once the run has ended: the first segmentation in order that failed.
            std::exception_ptr failure;
            // A refusal is turned into an exception object and false is returned to end the
            // series, so nothing is thrown through the driver. A failure to read becomes a
            // FileError, any other a ParameterError, as in the check above.
            series.release = [&](std::size_t i, const SegmentationResult& result) {
                const ImageArgument& segmentation = segmentations[i + 1];
                if (!result.refusal) {
                    failure = result.failedAt == SegmentationResult::kRead
                                  ? std::make_exception_ptr(FileError("cannot read image \"" + segmentation.Path() +
                                                                      "\": " + result.refusal.Reason()))
                                  : std::make_exception_ptr(
                                        ParameterError(segmentation.Label() + ": " + result.refusal.Reason()));
                    return false;
                }
                Scored& score = scores[i + 1];
                score.nsi = result.evaluation.nsi;
                score.objectsInside = result.evaluation.objectsInside;
                score.classesInside = result.evaluation.classesInside;
                return true;
            };
            series.stopRequested = stopRequested;
            // `failure` is tested too because a series can end without one, and
            // std::rethrow_exception must not be given a null pointer.
            if (!EvaluateSegmentations(engine, series) && failure)
                std::rethrow_exception(failure);
        },
        [&] { engine.Cancel(); });

    // Converted once: the dicts of all segmentations share this one array, so a caller who changes
    // it in one result sees the change in the others.
    const py::object quotientArray = ImageToArray(std::move(quotient));
    py::list results;
    for (std::size_t i = 0; i < scores.size(); ++i) {
        py::dict result;
        result["image"] = image.PathObject();
        result["segmentation"] = segmentations[i].PathObject();
        result["mode"] = dilate ? "dilate" : "erode";
        result["nsi"] = scores[i].nsi;
        // The counts of objects and classes belong to the image and are the same in each dict; the
        // `_inside` counts belong to the segmentation.
        result["objects"] = engine.Grid().Count();
        result["objects_inside"] = scores[i].objectsInside;
        result["classes"] = engine.Classes().size();
        result["classes_inside"] = scores[i].classesInside;
        if (wantQuotient)
            result["quotient"] = quotientArray;
        if (wantViews)
            result["segment_view"] = ImageToArray(std::move(scores[i].view));
        results.append(result);
    }
    // For a lone segmentation the list was only a container, so its one dict is returned.
    if (!many)
        return results[0];
    return std::move(results);
}

// The order is that of the roi_q and roi_t arguments, so a region from the result can be passed
// back in. Corners are inclusive: [10, 20, 59, 69] is 50 by 50 pixels.
py::list RegionList(const ROIRect& r)
{
    py::list list;
    for (int v : {r.x0, r.y0, r.x1, r.y1})
        list.append(v);
    return list;
}

// Describes both images once, then lets the series take its steps one at a time, so that a stop is
// noticed and marked images can be taken between steps. The step records stay in `series` until
// the dicts are built.
py::object Cech(const Arguments& args)
{
    ImageArgument queryImage(args.Get("query"), "query");
    ImageArgument testImage(args.Get("test"), "test");
    const std::vector<int> q = args.Integers("roi_q", 4, "a region (x0, y0, x1, y1)");
    const std::vector<int> t = args.Integers("roi_t", 4, "a region (x0, y0, x1, y1)");
    const ROIRect queryROI{q[0], q[1], q[2], q[3]};
    ROIRect testROI{t[0], t[1], t[2], t[3]};
    NeighbourhoodParameters parameters;
    parameters.describe = args.Describing();
    parameters.epsilon = args.NonNegative("epsilon");
    const int dilation = args.Int("dilation", 0, std::numeric_limits<int>::max());
    const int iterations = args.Int("iterations", 0, std::numeric_limits<int>::max());
    const bool strong = !args.Flag("weak");
    const std::int64_t seed = args.Seed();
    const bool wantImages = args.Flag("images");
    Calculation calculation(args.Flag("verbose"), args.Get("log"), args.MaxMemory());

    NbdEngine engine;
    if (seed >= 0)
        engine.SeedColours(static_cast<unsigned>(seed));
    engine.SetParameters(parameters);
    struct Marked {
        Image query, test;
    };
    std::vector<Marked> marked;
    // Declared after the engine it works on, so it is destroyed first, and outside the run because
    // its steps and its end are read afterwards.
    NbdSeries series(engine);
    double overall = 0;
    calculation.Run(
        [&] {
            const Image& query = queryImage.Load();
            const Image& test = testImage.Load();
            // Each region is checked against the size of its own image. An empty text means no
            // objection, and if both are bad, roi_q is the one reported.
            for (const std::string& bad : {RegionRefusal("roi_q", queryROI, query.Width(), query.Height()),
                                           RegionRefusal("roi_t", testROI, test.Width(), test.Height())})
                if (!bad.empty())
                    throw ParameterError(bad);
            engine.SetImages(query, test);
            queryImage.Release();
            testImage.Release();
            if (calculation.Stopped())
                return;
            // False stands for a stop as well as a refusal, so the stop is ruled out before the
            // engine's reason is thrown.
            if (!engine.CreateObjects()) {
                if (calculation.Stopped())
                    return;
                throw ParameterError(engine.Refusal().Reason());
            }
            NbdSeriesSettings settings;
            settings.query = queryROI;
            settings.test = testROI;
            // With a dilation of 2, a test region spanning columns 10 to 19 spans 8 to 21 in the
            // next step, as long as it stays clear of the image's border.
            settings.dilation = dilation;
            settings.iterations = iterations;
            settings.strong = strong;
            if (const Status started = series.Start(settings); !started)
                throw MemoryFailure(started.Reason());
            while (!series.Done() && !calculation.Stopped()) {
                const StepOutcome outcome = series.Step();
                if (outcome == StepOutcome::kCancelled)
                    return;
                if (outcome == StepOutcome::kRefused)
                    throw ParameterError(engine.Refusal().Reason());
                // Taken right after the step and before the next one. One entry per step is what
                // lets the result find a step's images by its iteration number.
                if (wantImages)
                    marked.push_back({engine.MarkedImage(1), engine.MarkedImage(2)});
            }
            // The loop also ends on a stop; then the series is not finished and `overall` keeps
            // its 0.
            if (!series.Done())
                return;
            series.Finish();
            overall = series.Overall();
        },
        [&] { engine.Cancel(); });

    py::list steps;
    for (const NbdStep& step : series.Steps()) {
        py::dict entry;
        entry["iteration"] = step.iteration;
        entry["roi_t"] = RegionList(step.test);
        entry["pairs"] = step.pairs;
        entry["min"] = step.minimum;
        entry["max"] = step.maximum;
        entry["value"] = step.value;
        if (wantImages) {
            // Iterations count from 1 and the vector from 0: iteration 3 has its images in
            // marked[2].
            Marked& images = marked[static_cast<std::size_t>(step.iteration - 1)];
            entry["marked_query"] = ImageToArray(std::move(images.query));
            entry["marked_test"] = ImageToArray(std::move(images.test));
        }
        steps.append(entry);
    }
    py::dict result;
    result["query"] = queryImage.PathObject();
    result["test"] = testImage.PathObject();
    result["strong"] = strong;
    result["iterations"] = steps;
    result["iterations_asked"] = iterations;
    // The number of steps recorded, which can differ from `iterations_asked`; `end` names how the
    // series ended.
    result["ended_after"] = series.Steps().size();
    result["end"] = SeriesEndName(series.End());
    result["overall"] = overall;
    // 1 stands for the query image and 2 for the test image, as in MarkedImage above.
    result["best_query"] = py::cast(engine.BestNeighbourhood(1));
    result["best_test"] = py::cast(engine.BestNeighbourhood(2));
    return std::move(result);
}

} // namespace

// Ties each Python name to its function. The parameter names given here must match the strings the
// functions pass to `args`: renaming "roi_q" in the signature means renaming it in Cech as well.
// Parameters that have a default give it as their last value; the others hold a null py::object()
// there.
void DefineRuns(py::module_& module)
{
    const std::string imageType = "str, os.PathLike or numpy.ndarray";
    const std::string imageHelp =
        "an image file, or a uint8 array of shape H x W x 3, H x W or H x W x 4 (alpha ignored).";

    Define(module,
           Signature("query",
                     "Rank images by their nearness (tNM, tHD, tHM) to a query image, as `rarure query` ranks the "
                     "images of a directory.",
                     {{{"query_image", imageType, "The query image: " + imageHelp, py::object()},
                       {"images", "str, os.PathLike, list or dict",
                        "A directory (its PNG, BMP, GIF, TIFF, JPEG, PNM, PGM and PPM files by name), a list of "
                        "images (named by their path, or \"[i]\" for an array) or a dict of images by name. "
                        "Images that cannot be read or compared are skipped.",
                        py::object()}},
                      DescribingParameters(),
                      SearchParameterList(),
                      RunParameters()},
                     "dict\n    {'query', 'directory', 'images': [{'name', 'tNM', 'tHD', 'tHM'}, ...], "
                     "'ranking': {'tNM': names nearest first, 'tHD': ..., 'tHM': ...}, "
                     "'skipped': [{'name', 'error'}, ...]}"),
           Query);

    // The shared groups belong with the calls that read them, such as SeedParameter() with
    // args.Seed(), so a group is added or removed together with its call in Nsi.
    Define(module,
           Signature("nsi",
                     "The Near Set Index of segmentations of an image, as `rarure nsi` gives it: the Shannon entropy "
                     "of the equivalence classes of the objects wholly inside the segment (pixels with red 255).",
                     {{{"image", imageType, "The image: " + imageHelp, py::object()},
                       {"segmentations", imageType + " or list of them",
                        "A segmentation of the image's size, or a list of them (the image is described once).",
                        py::object()}},
                      DescribingParameters(),
                      {{"dilate", "bool",
                        "Segment view of every class touching the segment (default: the subimages wholly inside).",
                        py::bool_(false)}},
                      SeedParameter(),
                      {{"quotient", "bool", "Add the quotient image ('quotient', H x W x 3 uint8).",
                        py::bool_(false)},
                       {"segment_view", "bool", "Add the segment view ('segment_view', H x W x 3 uint8).",
                        py::bool_(false)}},
                      RunParameters()},
                     "dict, or a list of dicts for a list of segmentations\n    {'image', 'segmentation', 'mode', "
                     "'nsi', 'objects', 'objects_inside', 'classes', 'classes_inside'}"),
           Nsi);

    // The signature offers `weak`, while Cech works with its opposite, `strong`; the default of
    // false therefore gives the strong measure, the smallest distance of the pairs.
    Define(module,
           Signature("cech",
                     "The Cech distance between the neighbourhoods of a query region and of a test region growing "
                     "over a series of dilation steps, as `rarure cech` gives it.",
                     {{{"query", imageType, "The query image: " + imageHelp, py::object()},
                       {"test", imageType, "The test image.", py::object()},
                       {"roi_q", "(int, int, int, int)",
                        "Query region: first column, first row, last column, last row (pixels, inclusive).",
                        py::object()},
                       {"roi_t", "(int, int, int, int)", "Test region before the first dilation, as roi_q.",
                        py::object()}},
                      DescribingParameters(1),
                      {{"epsilon", "float",
                        "Largest distance (sum of absolute differences of normalised descriptions) from a "
                        "neighbourhood's centre to its members, at least 0.",
                        py::float_(0.01)},
                       {"dilation", "int", "Pixels the test region grows by on every side after each step, at "
                        "least 0.", py::int_(1)},
                       {"iterations", "int", "Steps of the series, at least 0.", py::int_(10)},
                       {"weak", "bool",
                        "Weakly sufficiently near: the largest Cech distance of the pairs (default: strongly, the "
                        "smallest).",
                        py::bool_(false)}},
                      SeedParameter(),
                      {{"images", "bool",
                        "Add every step's marked images ('marked_query', 'marked_test', H x W x 3 uint8).",
                        py::bool_(false)}},
                      RunParameters()},
                     "dict\n    {'query', 'test', 'strong', 'iterations': [{'iteration', 'roi_t', 'pairs', 'min', "
                     "'max', 'value'}, ...], 'overall', 'best_query', 'best_test'}"),
           Cech);
}

}  // namespace rarure::python
