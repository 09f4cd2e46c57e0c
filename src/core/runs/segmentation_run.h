#pragma once

// The Near Set Index of many segmentations of one image: the image is
// described and its classes found once (NsiEngine::Run), then the
// segmentations are evaluated against those classes side by side on the
// threads given, and handed on in their order with the log lines of each
// together, exactly as evaluating one after the other would.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "core/engines/nsi_engine.h"
#include "core/runs/ordered_run.h"
#include "core/util/status.h"

namespace rarure {

// Reads segmentation i of a series or a check into `segmentation`: how a
// caller gives segmentations that are not files (arrays of the Python
// module). Called on the run's workers, never twice at once for one item.
using SegmentationReader = std::function<Status(std::size_t i, Image& segmentation)>;

// One segmentation's outcome.
struct SegmentationResult {
    enum Step { kRead, kEvaluate, kKeep };
    std::string name;
    // Why it has no index, and at which step: it could not be read, it
    // could not be evaluated (its size is not the image's), or `keep`
    // refused.
    Status refusal;
    Step failedAt = kRead;
    NsiEngine::SegmentEvaluation evaluation;
};

struct SegmentationSeries {
    // The segmentations in their order: file paths, or the names the
    // caller's `read` knows them by.
    std::vector<std::string> names;
    // How segmentation i is read; the file names[i] when empty.
    SegmentationReader read;
    bool erode = true;
    bool paintViews = false;  // the segment views, for `keep`
    int threads = 1;          // the threads the run may use in all
    // On the worker that evaluated segmentation i (writing its view, say);
    // a refusal becomes the segmentation's. Optional.
    std::function<Status(std::size_t i, const NsiEngine::SegmentEvaluation& evaluation)> keep;
    // On the calling thread, each segmentation as soon as it is finished
    // with an index. Optional.
    std::function<void(std::size_t i, const SegmentationResult& result)> finished;
    // On the calling thread, each finished segmentation in order, right
    // after its log lines; false stops the run. Optional.
    std::function<bool(std::size_t i, const SegmentationResult& result)> release;
    std::function<void(const OrderedRunProgress& progress)> progress;
    std::function<bool()> stopRequested;
};

// Evaluates the segmentations with the classes of `engine`'s last completed
// Run. True when every segmentation was handed on; false when the run
// stopped.
bool EvaluateSegmentations(const NsiEngine& engine, const SegmentationSeries& series);

// Reads the segmentations side by side (the files `names`, or by `read` when
// given) and checks each against `image`'s size, in order: the first that
// cannot be read or does not fit, or none. `stopRequested` as in the series.
struct SegmentationCheck {
    std::size_t index = 0;  // of the first that failed
    Status refusal;         // success when all passed
    bool unreadable = false;  // it could not be read (else: its size is not the image's)
};
SegmentationCheck CheckSegmentations(const Image& image, const std::vector<std::string>& names, int threads,
                                     const std::function<bool()>& stopRequested,
                                     const SegmentationReader& read = {});

}  // namespace rarure
