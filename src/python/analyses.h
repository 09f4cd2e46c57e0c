#pragma once

// The module's functions: the analyses of one image or one pair (describe,
// eq_classes, tol_classes, nearness, read_image) and the runs over many
// images or steps (query, nsi, cech), each calling the core as the
// command-line program's command of the same name does.

#include <pybind11/pybind11.h>

namespace rarure::python {

namespace py = pybind11;

void DefineAnalyses(py::module_& module);
void DefineRuns(py::module_& module);

}  // namespace rarure::python
