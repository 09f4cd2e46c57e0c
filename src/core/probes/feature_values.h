#pragma once

// The feature value image: one probe function's values over the subimages of
// an image, painted as grey levels.

#include <atomic>
#include <vector>

#include "core/image/image.h"

#include "core/probes/edge_parameters.h"
#include "core/probes/feature_catalogue.h"
#include "core/util/status.h"

namespace rarure {

struct FeatureValueImage {
    // The probe function's value of every subimage in raster order, exactly as
    // a description holds it (not scaled).
    std::vector<float> values;
    // The largest value, or 0 when no value is greater than 0.
    float maximum = 0;
    // W x H RGB. Subimage k is painted in the grey level
    // (value - low) * 255 / (maximum - low), truncated, where low is the
    // smaller of 0 and the smallest value: value * 255 / maximum whenever no
    // value is negative, and black everywhere when every value is 0.
    // "Edge Present" paints the edge map itself instead, pixel by pixel (edges
    // black on white). A cancelled run leaves the subimages not yet painted
    // in their colours.
    Image image;
    // False when cancelled, and when nothing was computed.
    bool completed = false;
    // Why nothing was computed: a size below 1, `bit` not exactly one probe
    // function, or an image that cannot be converted (success when cancelled
    // or without an image).
    Status refusal;
};

// Computes the values of the one probe function selected by `bit` (a mask
// with one bit set) over the subimages of side `size` of `image`, with the
// edge map of `edges` when it is an edge probe function, and paints the
// feature value image. The values are computed on all cores without looking
// at `cancel`; `cancel` is read after each subimage is painted. With
// `reportProgress`, SharedProgress is set to 99 * painted / N after each
// subimage and to 100 at the end of a completed run.
FeatureValueImage ComputeFeatureValueImage(const Image& image, FeatureMask bit, int size,
                                           const EdgeParameters& edges, bool reportProgress,
                                           const std::atomic<bool>* cancel);

}  // namespace rarure
