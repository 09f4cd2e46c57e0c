#pragma once

// The parameters of the engines that work with epsilon, each one value that a
// dialog, a command's options or a binding fills and hands over whole; the
// equivalence class and near set index engines take DescribeParameters alone.

#include "core/probes/describe_parameters.h"
#include "core/search/search_parameters.h"

namespace rarure {

// Tolerance classes, and the nearness of images through them.
struct ToleranceParameters {
    DescribeParameters describe;
    // Largest distance between normalised descriptions of tolerant objects, at least 0.
    double epsilon = 0.01;
    // Let the search library choose the search method and its settings.
    bool autoTune = false;
    SearchParameters search;
    // The threads the class search runs on; below 1 runs one.
    int searchThreads = 4;
};

// Neighbourhoods of regions and the Cech distance between them.
struct NeighbourhoodParameters {
    DescribeParameters describe;
    double epsilon = 0.01;
};

}  // namespace rarure
