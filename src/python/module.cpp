// The module `rarure`: its functions, result types, exceptions and constants.
#include <exception>
#include <string>

#include <pybind11/pybind11.h>

#include "core/probes/feature_catalogue.h"
#include "core/util/log.h"
#include "core/util/run_limits.h"
#include "python/analyses.h"
#include "python/errors.h"

namespace py = pybind11;
using namespace rarure::python;

namespace {

// Where the log's messages go outside a calculation (reading an image, say):
// nowhere, since nothing was asked to print. A calculation puts its own sink
// in place for its duration.
class DroppedLog : public rarure::LogSink {
    void Write(rarure::LogLevel, const std::string&) override {}
};

} // namespace

PYBIND11_MODULE(rarure, module)
{
    // Every function writes its own signature in the first line of its
    // docstring, where help() and inspect.signature find it.
    py::options options;
    options.disable_function_signatures();

    module.doc() =
        "Near set analysis of images: the engines of the rarure program with numpy arrays in and out.\n\n"
        "Images are file paths (read by the program's reader) or uint8 arrays of shape H x W x 3, H x W or\n"
        "H x W x 4 (alpha ignored). Every function takes the parameters of the command of the same name under\n"
        "the same names and defaults, and gives the same numbers. Calculations run one at a time, with the\n"
        "interpreter lock released; Ctrl-C stops one and raises KeyboardInterrupt. Nothing is printed unless\n"
        "verbose=True or a log callable is given. Bad parameters raise ValueError (TypeError for a value of the\n"
        "wrong kind), unreadable files OSError, with the words the command-line program prints.";
    module.attr("__version__") = RARURE_VERSION;
    static DroppedLog dropped;
    rarure::SetLogSink(&dropped);
    // The image size limits come from the default memory budget, whatever
    // budget a call asks for later.
    static_cast<void>(rarure::ProgramImageLimits());
    py::dict probeFunctions;
    for (int bit = 0; bit < rarure::kProbeFunctionCount; ++bit)
        probeFunctions[py::int_(bit)] = rarure::FeatureNames[bit + 1];
    module.attr("PROBE_FUNCTIONS") = probeFunctions;

    py::register_exception_translator([](std::exception_ptr failure) {
        try {
            if (failure)
                std::rethrow_exception(failure);
        } catch (const ParameterError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const FileError& e) {
            PyErr_SetString(PyExc_OSError, e.what());
        } catch (const KindError& e) {
            PyErr_SetString(PyExc_TypeError, e.what());
        } catch (const MemoryFailure& e) {
            PyErr_SetString(PyExc_MemoryError, e.what());
        } catch (const std::bad_alloc&) {
            PyErr_SetString(PyExc_MemoryError, "not enough memory for this calculation");
        }
    });

    DefineAnalyses(module);
    DefineRuns(module);
}
