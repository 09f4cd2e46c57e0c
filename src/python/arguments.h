#pragma once

// The functions' parameters: each declared once with its name (the
// command-line option's, with "_" for "-"), its default and its help, from
// which the docstring and the signature Python shows are written; and the
// reading of a call's arguments into the core's parameter values, checked
// with the command-line program's ranges and words.

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/pybind11.h>

#include "core/engines/engine_parameters.h"

namespace rarure::python {

namespace py = pybind11;

struct Parameter {
    std::string name;
    std::string type;  // for the docstring: "int", "float", "str or None", ...
    std::string help;
    py::object value;  // the default; null for a parameter that must be given
};

// A function's parameters: those without a default first (positional or by
// keyword), then the keyword-only ones.
class Signature {
public:
    Signature(std::string function, std::string summary, std::vector<std::vector<Parameter>> groups,
              std::string returns);

    const std::string& Function() const { return function_; }
    const std::vector<Parameter>& Parameters() const { return parameters_; }
    // "name(a, b, *, c=1, ...)\n--\n\n", the summary, the parameters and what
    // is returned, in the numpy docstring layout.
    std::string Docstring() const;

private:
    std::string function_;
    std::string summary_;
    std::vector<Parameter> parameters_;
    std::string returns_;
};

// The parameters every function shares, and those of the command-line
// program's option groups, with its defaults. GIL held (they make Python objects).
std::vector<Parameter> DescribingParameters(int defaultSize = 20);
std::vector<Parameter> SearchParameterList();
std::vector<Parameter> SeedParameter();
// max_memory, verbose and log: how a calculation runs.
std::vector<Parameter> RunParameters();

// The arguments of one call matched to a signature, read by name with the
// checks of the command-line program. Throws TypeError (as Python does) for
// a missing or unknown argument; the readers throw KindError for a value of
// the wrong kind and ParameterError for one out of range. GIL held.
class Arguments {
public:
    Arguments(const Signature& signature, const py::args& args, const py::kwargs& kwargs);

    // The value given, or the default.
    py::object Get(const std::string& name) const;
    bool IsNone(const std::string& name) const { return Get(name).is_none(); }

    // An integer from `low` to `high`.
    std::int64_t Integer(const std::string& name, std::int64_t low, std::int64_t high) const;
    int Int(const std::string& name, int low, int high) const;
    // A finite number of at least 0.
    double NonNegative(const std::string& name) const;
    double Real(const std::string& name) const;
    bool Flag(const std::string& name) const;
    // One of `choices` (case ignored), giving its code.
    int Choice(const std::string& name, const std::vector<std::pair<std::string, int>>& choices) const;
    // A sequence of `count` integers ("x, y" of a pixel, ...).
    std::vector<int> Integers(const std::string& name, std::size_t count, const char* what) const;

    // The describing parameters of size, features, mask, scale and threshold.
    DescribeParameters Describing() const;
    // And with epsilon, threads, autotune and the search page's fields.
    ToleranceParameters Tolerance() const;
    // The colour seed: -1 for None (colours from the time).
    std::int64_t Seed() const;
    // The memory budget asked for in bytes: 0 for None.
    std::uint64_t MaxMemory() const;

private:
    const Signature& signature_;
    std::map<std::string, py::object> values_;
};

// Defines the function of `signature` in `module` with its docstring: a
// call matches its arguments to the signature and hands them to `body`,
// which returns the result.
template <typename Body>
void Define(py::module_& module, Signature signature, Body body)
{
    const auto shared = std::make_shared<const Signature>(std::move(signature));
    module.def(
        shared->Function().c_str(),
        [shared, body](const py::args& args, const py::kwargs& kwargs) -> py::object {
            return body(Arguments(*shared, args, kwargs));
        },
        shared->Docstring().c_str());
}

}  // namespace rarure::python
