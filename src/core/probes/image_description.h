#pragma once

// Describing all objects of an image, and normalising descriptions: the one
// loop every engine and the command-line program run.

#include <atomic>
#include <functional>
#include <vector>

#include "core/probes/describe_parameters.h"
#include "core/probes/edge_map.h"
#include "core/probes/edge_parameters.h"
#include "core/probes/feature_catalogue.h"
#include "core/probes/feature_evaluator.h"
#include "core/image/pixel_planes.h"
#include "core/image/subimage_grid.h"
#include "core/util/status.h"

namespace rarure {

// The value every per-feature maximum starts from before the first object.
inline constexpr float kMaximaStart = -9999.0f;

// How a description run is watched and split.
struct DescribeControl {
    // Read after every object; when it is set the run stops.
    const std::atomic<bool>* cancel = nullptr;
    // Called after every object with the number of objects described so far in
    // this run (1 to N), so each engine can apply its own progress formula.
    // With several threads it is called from all of them, one call at a time,
    // and the number never decreases.
    std::function<void(int described)> onObject;
    // Threads to split the objects over (contiguous blocks of objects, one
    // of them on the calling thread). When fewer threads can be started, the
    // calling thread describes the blocks of those that could not (logged).
    // The descriptions and maxima do not depend on it.
    int threads = 1;
};

// The number of threads a description run is split over when nothing else
// is asked for: the machine's cores, at least 1.
int DefaultDescribeThreads();

// Describes every object of `grid` (cut from `planes`) by `selection`: computes
// the evaluator's edge map first when an edge probe function is selected, then
// writes object k's row at rows + k * F (a 64-bit offset) and raises maxima[0 .. F - 1] (start
// them at kMaximaStart, or pass the maxima of an earlier image to share them).
// Returns false when cancelled (rows of objects not reached are left as they
// were) and, describing nothing, when the grid was cut for another image size.
bool DescribeImage(FeatureEvaluator& evaluator, const PixelPlanes& planes, const SubimageGrid& grid,
                   const FeatureSelection& selection, const EdgeParameters& edges, float* rows, float* maxima,
                   const DescribeControl& control = {});

// Divides column j of `rowCount` rows of F values by maxima[j] (single
// precision); a column whose maximum is 0 is left unchanged. Reads `cancel`
// after every row and returns false when it stopped there, leaving the
// remaining rows as they were.
bool NormaliseDescriptions(float* rows, int rowCount, int F, const float* maxima,
                           const std::atomic<bool>* cancel = nullptr);

// The description table of a whole image, as the describe command prints it
// and the Python module hands it over.
struct ImageDescriptionTable {
    SubimageGrid grid;
    FeatureSelection selection;
    // grid.Count() rows of selection.Count() values; row k describes object k.
    std::vector<float> rows;
    // Set when `cancel` stopped the run; the rows are then incomplete.
    bool cancelled = false;
};

// Describes every object of `image` (its pixels taken over) by `parameters` (threads below 1: one
// per core), then, when `normalise`, divides every column by its largest
// value. Refused, with the reason, when the image cannot be turned into
// pixel planes or the table would not fit in the memory a calculation may
// use (DescriptionTableRefusal), before the table is allocated.
Status DescribeWholeImage(Image image, const DescribeParameters& parameters, bool normalise,
                          ImageDescriptionTable& table, const std::atomic<bool>* cancel = nullptr);

}  // namespace rarure
