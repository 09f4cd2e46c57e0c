// describe, eq_classes, tol_classes, nearness and read_image: the core
// called as the command-line program's commands call it, so the numbers are
// the same, and the results handed over as arrays.
#include "python/analyses.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "core/engines/eq_class_engine.h"
#include "core/engines/tol_class_engine.h"
#include "core/engines/tol_ni_engine.h"
#include "core/image/image_files.h"
#include "core/image/pixel_planes.h"
#include "core/image/subimage_grid.h"
#include "core/probes/feature_catalogue.h"
#include "core/probes/image_description.h"
#include "core/util/run_limits.h"
#include "python/arguments.h"
#include "python/arrays.h"
#include "python/calculation.h"
#include "python/errors.h"

namespace rarure::python {

namespace {

// What describe returns.
struct Description {
    // Row k of values and row k of bounds belong to the same object, since both follow the
    // numbering of the table's grid.
    py::array values;
    py::array bounds;
    // names and features are filled in one loop, so entry j of each belongs to column j of values.
    py::list names;
    py::list features;
    int width = 0;
    int height = 0;
    int size = 0;
    // Counts of objects across and down, whereas width, height and size above are in pixels.
    int columns = 0;
    int rows = 0;
    bool normalised = false;
};

// What eq_classes and tol_classes return.
struct ClassesResult {
    // Kept on its own because it cannot be read off members: an object may be in several tolerance
    // classes and is then listed several times.
    int objects = 0;
    py::array members;
    py::array offsets;
    py::list classes;
};
struct EqClasses : ClassesResult {
    // Starts as Python's None and not as a default py::object, which is a null handle and no value
    // that Python could read.
    py::object quotient = py::none();
    py::object highlighted = py::none();
};
struct TolClasses : ClassesResult {
    py::object drawn = py::none();
};

// Turns the classes into numpy arrays and stores them with the object count. It uses up flat,
// which the caller must not read afterwards, and it creates Python objects, so it belongs after
// calculation.Run and not inside the work function.
void SetClasses(ClassesResult& result, int objects, FlatClasses&& flat)
{
    ClassArrays arrays = ClassArraysOf(std::move(flat));
    result.objects = objects;
    result.members = std::move(arrays.members);
    result.offsets = std::move(arrays.offsets);
    result.classes = std::move(arrays.list);
}

// Refuses, as the command-line program does before it starts an engine, a
// description table that would not fit in the memory a calculation may use.
void CheckTableFits(std::int64_t objects, const DescribeParameters& parameters)
{
    // An empty text means that the table fits; any other text is the reason for the refusal and
    // becomes the exception's message.
    const std::string refusal =
        DescriptionTableRefusal(static_cast<std::uint64_t>(objects), FeatureSelection(parameters.features).Count());
    if (!refusal.empty())
        throw ParameterError(refusal);
}

// Counts the objects from the image's size alone, before any engine has the image. A 640 x 480
// image with size 10 gives 64 x 48 = 3072. The 64-bit result lets Nearness add two counts without
// overflowing an int.
std::int64_t ObjectsOf(const Image& image, const DescribeParameters& parameters)
{
    return SubimageGrid(image.Width(), image.Height(), parameters.subimageSize).Count();
}

// Why a tolerance calculation stopped that was not asked to: the search's
// memory stop, as the command-line program reports it.
[[noreturn]] void SearchStopped(ToleranceEngine& engine)
{
    // Callers come here only after finding that no stop was requested and that the engine did not
    // refuse. If the engine gives no memory reason, a general text is used; otherwise the suffix
    // names the argument that sets the limit.
    const std::string reason = engine.MemoryStop();
    throw MemoryFailure(reason.empty() ? "the class search was stopped" : reason + " (max_memory)");
}

// Reads and checks the arguments first, so a bad one raises before any work starts. The
// description is then computed inside calculation.Run, and the Python arrays and lists are built
// only after that has returned.
py::object Describe(const Arguments& args)
{
    ImageArgument image(args.Get("image"), "image");
    const DescribeParameters parameters = args.Describing();
    const bool normalise = args.Flag("normalise");
    Calculation calculation(args.Flag("verbose"), args.Get("log"), args.MaxMemory());

    // Declared outside the work function, which fills it by reference, because the code after Run
    // reads it.
    ImageDescriptionTable table;
    calculation.Run(
        [&] {
            const Status described = DescribeWholeImage(image.Take(), parameters, normalise, table,
                                                        calculation.StopFlag());
            if (!described)
                throw ParameterError(described.Reason());
        },
        [] {});  // the describing reads the stop flag after every object

    // A reference into table. Only table.rows is moved out below, so the grid and the selection
    // stay usable to the end.
    const SubimageGrid& grid = table.grid;
    const int F = table.selection.Count();
    Description result;
    const py::ssize_t N = grid.Count();
    // The flat values are given their shape here: N rows of F values. With F = 28, the values of
    // object 2 start at index 56. Moving the vector avoids copying what may be a large table.
    result.values = OwningArray(std::move(table.rows), {N, static_cast<py::ssize_t>(F)});
    std::vector<std::int32_t> bounds;
    // Four numbers for each object; N is widened before the multiplication so that the product is
    // formed in std::size_t.
    bounds.reserve(static_cast<std::size_t>(N) * 4);
    for (int k = 0; k < N; ++k) {
        const ObjectBounds b = grid.Bounds(k);
        // The order first row, end row, first column, end column is the one the docstring of
        // bounds promises, so both must change together.
        bounds.insert(bounds.end(), {b.r0, b.r1, b.c0, b.c1});
    }
    result.bounds = OwningArray(std::move(bounds), {N, 4});
    // The loop follows the selection's bits, as the columns do. FeatureNames is shifted by one:
    // with bits 0 and 5 selected, column 0 takes its name from entry 1 and column 1 from entry 6,
    // while features receives 0 and 5.
    for (int bit : table.selection.Bits()) {
        result.names.append(FeatureNames[bit + 1]);
        result.features.append(bit);
    }
    result.width = grid.Width();
    result.height = grid.Height();
    result.size = grid.Size();
    result.columns = grid.Columns();
    result.rows = grid.Rows();
    result.normalised = normalise;
    // The cast works only for a type registered with pybind11, which DefineAnalyses does for
    // Description, EqClasses and TolClasses.
    return py::cast(std::move(result));
}

py::object EqClassesOf(const Arguments& args)
{
    ImageArgument image(args.Get("image"), "image");
    const DescribeParameters parameters = args.Describing();
    const std::int64_t seed = args.Seed();
    // Empty means that no highlight was asked for. Integers accepts exactly two numbers, so a
    // non-empty vector has both [0] and [1].
    std::vector<int> highlight;
    if (!args.IsNone("highlight"))
        highlight = args.Integers("highlight", 2, "a pixel (x, y)");
    Calculation calculation(args.Flag("verbose"), args.Get("log"), args.MaxMemory());

    EqClassEngine engine;
    // Seed gives -1 for None, and then the engine's own choice of seed is left alone. Other values
    // are at most the largest unsigned, so the cast loses nothing.
    if (seed >= 0)
        engine.SeedColours(static_cast<unsigned>(seed));
    engine.SetParameters(parameters);
    // highlighted stays as constructed here when no highlight was asked for; quotient is set by
    // every completed run.
    Image quotient, highlighted;
    FlatClasses flat;
    // The second function is how the calculation interrupts the engine: unlike the describing in
    // Describe, engine.Run is not handed the stop flag.
    calculation.Run(
        [&] {
            // The reference points into the image argument, so every use of it has to come before
            // image.Release().
            const Image& loaded = image.Load();
            if (!highlight.empty()) {
                // This check needs the image's size, so it cannot be made with the other argument
                // checks above. It still comes before the costly run.
                const std::string outside = PixelOutsideImage("highlight", highlight[0], highlight[1], loaded);
                if (!outside.empty())
                    throw ParameterError(outside);
            }
            // Must come before the engine runs, so that a table that is too large is refused by a
            // message and not met halfway through.
            CheckTableFits(ObjectsOf(loaded, parameters), parameters);
            engine.SetImage(loaded);
            // The engine has been given the image, so the argument's hold on it ends before the
            // long part begins.
            image.Release();
            // Catches a stop that was requested while the image was being loaded.
            if (calculation.Stopped())
                return;
            // A run that did not complete was either stopped or refused. The stop is looked at
            // first, so that an interrupted run is not reported as a wrong parameter.
            if (engine.Run() != EqClassEngine::kCompleted) {
                if (calculation.Stopped())
                    return;
                throw ParameterError(engine.Refusal().Reason());
            }
            // The images and classes are fetched only after a completed run; each path above that
            // ends early leaves before this point.
            quotient = engine.QuotientImage();
            if (!highlight.empty())
                highlighted = engine.HighlightClassAt(highlight[0], highlight[1]);
            // Flattened to plain C++ data here; SetClasses makes the numpy arrays from it later.
            flat = FlatClasses::Of(engine.Classes());
        },
        [&] { engine.Cancel(); });

    EqClasses result;
    SetClasses(result, engine.Grid().Count(), std::move(flat));
    result.quotient = ImageToArray(std::move(quotient));
    result.highlighted = ImageToArray(std::move(highlighted));
    return py::cast(std::move(result));
}

// Follows the same course as EqClassesOf, but the search can also end by its memory limit, so the
// engine's result has to be told apart in more steps.
py::object TolClassesOf(const Arguments& args)
{
    ImageArgument image(args.Get("image"), "image");
    std::vector<int> draw;
    if (!args.IsNone("draw")) {
        draw = args.Integers("draw", 3, "a pixel and a class number (x, y, n)");
        // Class numbers start at 1, so 0 is refused. Only this lower limit can be checked here,
        // because the number of classes is not known before the search.
        if (draw[2] < 1)
            throw ParameterError("draw class number " + std::to_string(draw[2]) + " is below 1");
    }
    // Read even when draw is None, so a misspelt colour is refused in any case. The numbers are
    // the codes passed on to DrawClassAt.
    const int colour = args.Choice("colour", {{"white", 0}, {"black", 1}});
    const ToleranceParameters parameters = args.Tolerance();
    Calculation calculation(args.Flag("verbose"), args.Get("log"), args.MaxMemory());

    TolClassEngine engine;
    // Nothing here is clicked on.
    engine.SetDoneLine("Done.\n");
    engine.SetParameters(parameters);
    Image drawn;
    FlatClasses flat;
    calculation.Run(
        [&] {
            const Image& loaded = image.Load();
            if (!draw.empty()) {
                const std::string outside = PixelOutsideImage("draw", draw[0], draw[1], loaded);
                if (!outside.empty())
                    throw ParameterError(outside);
            }
            // The tolerance parameters contain the describing ones, and only those decide the size
            // of the table.
            CheckTableFits(ObjectsOf(loaded, parameters.describe), parameters.describe);
            engine.SetImage(loaded);
            image.Release();
            if (calculation.Stopped())
                return;
            // The returned double serves as a status here: it is only compared with the engine's
            // named codes.
            const double run = engine.Run();
            // The order of these tests matters: a requested stop first, then a refusal with its
            // reason, and whatever else is not kCompleted counts as a stop by the search itself.
            // Testing kCompleted first would report a user's interruption as a memory failure.
            if (calculation.Stopped())
                return;
            if (run == TolClassEngine::kRefused)
                throw ParameterError(engine.Refusal().Reason());
            if (run != TolClassEngine::kCompleted)
                SearchStopped(engine);
            // draw[2] is passed on counted from 1, as the user gave it.
            if (!draw.empty())
                drawn = engine.DrawClassAt(draw[0], draw[1], colour, draw[2]);
            flat = FlatClasses::Of(engine.Classes());
        },
        [&] { engine.Cancel(); });

    TolClasses result;
    SetClasses(result, engine.Grid().Count(), std::move(flat));
    result.drawn = ImageToArray(std::move(drawn));
    return py::cast(std::move(result));
}

// Treats two images as one set of objects: a single engine run gives the measure tNM and the
// classes, from which the result dict is filled. The objects of a are numbered first, so objects_a
// is the index at which those of b begin.
py::object Nearness(const Arguments& args)
{
    ImageArgument a(args.Get("a"), "a");
    ImageArgument b(args.Get("b"), "b");
    const ToleranceParameters parameters = args.Tolerance();
    Calculation calculation(args.Flag("verbose"), args.Get("log"), args.MaxMemory());

    TolNIEngine engine;
    engine.SetParameters(parameters);
    double tNM = 0, tHD = 0, tHM = 0;
    FlatClasses flat;
    calculation.Run(
        [&] {
            const Image& imageA = a.Load();
            const Image& imageB = b.Load();
            // One table holds the objects of both images, so the sum is checked: two images of
            // 3072 objects need 6144 rows, which may be refused although each image alone would
            // fit.
            CheckTableFits(ObjectsOf(imageA, parameters.describe) + ObjectsOf(imageB, parameters.describe),
                           parameters.describe);
            // Both references must still be valid here, so neither image is released before this
            // call.
            engine.SetImagePair(imageA, imageB);
            a.Release();
            b.Release();
            if (calculation.Stopped())
                return;
            // The returned value is either the measure or a code for a run that gave none, so it
            // must pass the tests below before it is used.
            tNM = engine.ComputeNearnessMeasure();
            if (calculation.Stopped())
                return;
            // Tested before the sign, so that a refusal is reported with its own reason and not as
            // a stopped search.
            if (tNM == TolNIEngine::kRefused)
                throw ParameterError(engine.Refusal().Reason());
            // No measure is negative, so a negative value here says that the search ended early.
            if (tNM < 0)
                SearchStopped(engine);
            // Taken only after tNM has passed every test above, since a stopped or refused search
            // leaves nothing to measure.
            tHD = engine.ComputeHausdorffMeasure();
            tHM = engine.ComputeHammingMeasure();
            flat = FlatClasses::Of(engine.Classes());
        },
        [&] { engine.Cancel(); });

    py::dict result;
    result["tNM"] = tNM;
    result["tHD"] = tHD;
    result["tHM"] = tHM;
    result["objects_a"] = engine.ObjectsA();
    result["objects_b"] = engine.ObjectsB();
    // Only the list of arrays goes into the dict; the flat members and offsets are not offered
    // here, unlike in TolClasses.
    result["classes"] = ClassArraysOf(std::move(flat)).list;
    // The return type is py::object and not py::dict, so the move passes the reference on without
    // counting it up and down.
    return std::move(result);
}

// Reads one file without a Calculation: there is no log, no max_memory and no cancelling here.
py::object ReadImage(const Arguments& args)
{
    ImageArgument image(args.Get("path"), "path");
    // ImageArgument also accepts arrays, which the other functions need, so they are turned away
    // here. The check also ensures that the loading below works on a file and not on a numpy array
    // while the GIL is released.
    if (!image.IsFile())
        throw KindError("path: a file path is wanted, not an array");
    // Declared outside the block so that it outlives the GIL release.
    Image read;
    {
        // Lets other Python threads run while the file is decoded. The block has to end before
        // ImageToArray, which creates a Python object and so needs the GIL again.
        py::gil_scoped_release release;
        read = image.Load();
    }
    // The second argument is given only here, the one function whose documented result has a
    // fourth channel when the file has alpha.
    return ImageToArray(std::move(read), true);
}

// Shared by the docstrings of EqClasses and TolClasses, which must therefore both offer these
// names. For example, offsets 0, 3, 5 describe two classes, members[0:3] and members[3:5], so
// offsets has one entry more than there are classes.
const char kClassesAttributes[] =
    "    objects : int\n        The number of subimage objects.\n"
    "    classes : list of numpy.ndarray\n"
    "        The classes in the program's order, each the object indices (int32) of its members, ascending.\n"
    "    members, offsets : numpy.ndarray\n"
    "        The same classes flat: class i is members[offsets[i]:offsets[i + 1]] (int32, int64); the arrays "
    "of classes are views of members.\n";

// extra is appended as it stands, so it must bring its own indentation and final newline.
std::string Attributes(const std::string& extra)
{
    return std::string("\n\nAttributes\n----------\n") + kClassesAttributes + extra;
}

} // namespace

// Registers the result types and then the functions that return them. The names in each Signature
// are the keys that the function reads through Arguments: a name changed on one side only makes
// Arguments::Get throw std::logic_error when the function is called.
void DefineAnalyses(py::module_& module)
{
    py::class_<Description>(module, "Description",
                            "The description of every subimage object of an image, as describe returns it.\n\n"
                            "Attributes\n----------\n"
                            "values : numpy.ndarray\n    objects x features, float32: row k describes object k.\n"
                            "bounds : numpy.ndarray\n"
                            "    objects x 4, int32: first row, end row, first column, end column of each object.\n"
                            "names : list of str\n    The probe functions of the columns, in bit order.\n"
                            "features : list of int\n    Their bit numbers.\n"
                            "columns, rows : int\n    The objects across and down (objects = columns x rows).\n"
                            "width, height, size : int\n    The image's size and the subimage side in pixels.\n"
                            "normalised : bool\n    Whether every column was divided by its largest value.\n")
        .def_readonly("values", &Description::values)
        .def_readonly("bounds", &Description::bounds)
        .def_readonly("names", &Description::names)
        .def_readonly("features", &Description::features)
        .def_readonly("width", &Description::width)
        .def_readonly("height", &Description::height)
        .def_readonly("size", &Description::size)
        .def_readonly("columns", &Description::columns)
        .def_readonly("rows", &Description::rows)
        .def_readonly("normalised", &Description::normalised)
        .def("__repr__", [](const Description& d) {
            // The object count is not stored but multiplied out, for example 64 x 48 = 3072.
            return "<Description of " + std::to_string(d.columns * d.rows) + " objects (" +
                   std::to_string(d.columns) + " x " + std::to_string(d.rows) + ") with " +
                   std::to_string(py::len(d.names)) + " probe functions>";
        });

    // ClassesResult is not registered with Python, so each derived type binds the inherited fields
    // itself. The joined docstring is a temporary, which is enough because pybind11 copies the
    // text while it creates the type.
    py::class_<EqClasses>(module, "EqClasses",
                          ("The equivalence classes of an image's subimage objects, as eq_classes returns them." +
                           Attributes("    quotient : numpy.ndarray\n"
                                      "        The quotient image, every class in its own colour (H x W x 3, uint8).\n"
                                      "    highlighted : numpy.ndarray or None\n"
                                      "        With highlight: the grey image with the class at that pixel tinted.\n"))
                              .c_str())
        .def_readonly("objects", &EqClasses::objects)
        .def_readonly("classes", &EqClasses::classes)
        .def_readonly("members", &EqClasses::members)
        .def_readonly("offsets", &EqClasses::offsets)
        .def_readonly("quotient", &EqClasses::quotient)
        .def_readonly("highlighted", &EqClasses::highlighted)
        .def("__len__", [](const EqClasses& r) { return py::len(r.classes); })
        .def("__repr__", [](const EqClasses& r) {
            return "<EqClasses: " + std::to_string(py::len(r.classes)) + " classes of " + std::to_string(r.objects) +
                   " objects>";
        });

    // Has the same common fields as EqClasses; a field added to ClassesResult has to be bound in
    // both places to be seen from Python.
    py::class_<TolClasses>(module, "TolClasses",
                           ("The tolerance classes of an image's subimage objects, as tol_classes returns them." +
                            Attributes("    drawn : numpy.ndarray or None\n"
                                       "        With draw: the image with that class drawn on it (H x W x 3, "
                                       "uint8).\n"))
                               .c_str())
        .def_readonly("objects", &TolClasses::objects)
        .def_readonly("classes", &TolClasses::classes)
        .def_readonly("members", &TolClasses::members)
        .def_readonly("offsets", &TolClasses::offsets)
        .def_readonly("drawn", &TolClasses::drawn)
        .def("__len__", [](const TolClasses& r) { return py::len(r.classes); })
        .def("__repr__", [](const TolClasses& r) {
            return "<TolClasses: " + std::to_string(py::len(r.classes)) + " classes of " +
                   std::to_string(r.objects) + " objects>";
        });

    // The null py::object() marks the parameter as required. It differs from py::none(), which is
    // a real default that happens to be None.
    const Parameter image{"image", "str, os.PathLike or numpy.ndarray",
                          "An image file, or a uint8 array of shape H x W x 3 (RGB), H x W (grey) or H x W x 4 "
                          "(alpha ignored), any strides.",
                          py::object()};

    // Parameters without a default must come first, because Arguments counts the leading ones to
    // learn how many may be given by position. Here that is image alone.
    Define(module,
           Signature("describe", "Describe every subimage object of an image, as `rarure describe` does.",
                     {{image},
                      DescribingParameters(),
                      {{"normalise", "bool", "Divide every column by its largest value.", py::bool_(false)}},
                      RunParameters()},
                     "Description\n    values (objects x features, float32), bounds, names, features, columns, "
                     "rows, ..."),
           Describe);

    Define(module,
           Signature("eq_classes",
                     "The equivalence classes of an image's subimage objects (objects whose selected probe "
                     "function values are all equal), as `rarure eqclasses` gives them.",
                     {{image},
                      DescribingParameters(),
                      SeedParameter(),
                      {{"highlight", "(int, int) or None",
                        "Pixel (x, y) whose class is tinted in the result's highlighted image.", py::none()}},
                      RunParameters()},
                     "EqClasses\n    objects, classes (a list of int32 arrays of object indices), members, "
                     "offsets, quotient, highlighted."),
           EqClassesOf);

    // The default 'white' must stay one of the choices in TolClassesOf, which looks it up like any
    // value given by the user.
    Define(module,
           Signature("tol_classes",
                     "The tolerance classes of an image's subimage objects, as `rarure tolclasses` gives them.",
                     {{image},
                      DescribingParameters(),
                      SearchParameterList(),
                      {{"draw", "(int, int, int) or None",
                        "Pixel (x, y) and class number n (from 1): draw the n-th class containing that subimage "
                        "into the result's drawn image.",
                        py::none()},
                       {"colour", "str", "Colour of the drawn class: 'white' or 'black'.", py::str("white")}},
                      RunParameters()},
                     "TolClasses\n    objects, classes (a list of int32 arrays of object indices), members, "
                     "offsets, drawn."),
           TolClassesOf);

    // Two parameters without a default come first, so nearness(a, b) may be called by position.
    // They borrow the type and help text of image.
    Define(module,
           Signature("nearness",
                     "The nearness measures tNM, tHD and tHM of two images and the tolerance classes of their "
                     "subimage objects taken together, as `rarure nearness` gives them.",
                     {{{"a", image.type, "The first image (its objects are numbered first); " + image.help,
                        py::object()},
                       {"b", image.type, "The second image.", py::object()}},
                      DescribingParameters(),
                      SearchParameterList(),
                      RunParameters()},
                     "dict\n    {'tNM': float, 'tHD': float, 'tHM': float, 'objects_a': int, 'objects_b': int, "
                     "'classes': list of int32 arrays}; objects 0 .. objects_a - 1 are a's."),
           Nearness);

    // Has no run parameters, so passing max_memory or verbose is refused as an unexpected keyword.
    Define(module,
           Signature("read_image",
                     "Read an image file with the program's reader (PNG, JPEG, GIF, PCX, PNM, TIFF, TGA, XPM, ICO, "
                     "CUR, ANI, BMP), within its limits.",
                     {{{"path", "str or os.PathLike", "The image file.", py::object()}}},
                     "numpy.ndarray\n    H x W x 3 uint8 (RGB), or H x W x 4 when the file has alpha."),
           ReadImage);
}

}  // namespace rarure::python
