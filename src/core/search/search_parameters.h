#pragma once

#include <string>
#include <utility>
#include <vector>

namespace rarure {

// The 14-value parameter block of the nearest-neighbour search, in the order
// the search page of the parameter dialog lists it. The defaults are what a
// window without a search page uses and what the page starts from.

// The index types the block can name; the numbers are the search library's own
// codes and the positions of the names on the search page.
enum SearchAlgorithm : int {
    kSearchLinear = 0,
    kSearchKdTree = 1,
    kSearchKMeans = 2,
    kSearchComposite = 3,
};

// Centre initialisation of the k-means index, by its code on the search page.
enum SearchCentresInit : int {
    kCentresRandom = 0,
    kCentresGonzales = 1,
    kCentresKMeansPP = 2,
};

struct SearchParameters {
    int algorithm = kSearchKMeans;
    int checks = 32;
    float cbIndex = 0.4f;
    int trees = 8;
    int branching = 32;
    int iterations = 5;
    int centresInit = kCentresRandom;
    float targetPrecision = 0.8f;
    float buildWeight = 0.0f;
    float memoryWeight = 0.0f;
    float sampleFraction = 1.0f;
    int logLevel = 4;
    const char* logDestination = nullptr;
    int randomSeed = 0;
};

// The most threads a class search may be given.
inline constexpr int kMaxSearchThreads = 1024;

// The names the command line and the Python module take for the algorithms
// ("linear", "kdtree", "kmeans", "composite") and the centre initialisations
// ("random", "gonzales", "kmeans++"), with their codes, in the search page's order.
using SearchChoices = std::vector<std::pair<std::string, int>>;
const SearchChoices& SearchAlgorithmChoices();
const SearchChoices& CentresInitChoices();

// The name of an algorithm code as the search page shows it ("Linear",
// "kd-tree", "k-means", "Composite"); "unknown" for any other code.
const char* SearchAlgorithmName(int algorithm);

}  // namespace rarure
