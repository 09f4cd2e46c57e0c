#pragma once

// How an image's objects are described: the one value every engine, window,
// command and binding fills and hands over whole.

#include <string>

#include "core/probes/edge_parameters.h"
#include "core/probes/feature_catalogue.h"
#include "core/util/status.h"

namespace rarure {

struct DescribeParameters {
    // The side of the square subimage objects in pixels, at least 1.
    int subimageSize = 20;
    // The selected probe functions; at least one.
    FeatureMask features = 0;
    // How many probe functions the user asked for (the dialog's count); 0
    // counts the bits of `features`. The description width is always the
    // number of bits set.
    int featureCount = 0;
    // Read only when an edge probe function is selected.
    EdgeParameters edges;
    // Threads the describing is split over; below 1, one per core. Results,
    // progress and cancelling do not depend on it.
    int threads = 0;

    // The count to record: featureCount, or the number of bits set when it is 0.
    int Count() const { return featureCount > 0 ? featureCount : FeatureSelection(features).Count(); }
};

// Refuses a subimage size below 1: "Subimage size must be at least 1 (it is 0)".
Status CheckSubimageSize(int size);

// Refuses parameters no calculation can use: a subimage size below 1
// (CheckSubimageSize) or no probe function (kNoProbeFunctionMessage).
Status CheckDescribeParameters(const DescribeParameters& parameters);

}  // namespace rarure
