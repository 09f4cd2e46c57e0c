/*
 * Evaluates or checks many segmentations side by side while reporting on them in order. Both entry
 * points fill an OrderedRun with callbacks and let RunInOrder drive it: `work` writes only to its
 * own item's slot in a vector sized beforehand, and `release` reads that slot later. The callbacks
 * capture locals by reference, so they must not be used after the entry point returns.
 */
#include "core/runs/segmentation_run.h"

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "core/image/image_files.h"
#include "core/runs/ordered_run.h"
#include "core/util/run_limits.h"

namespace rarure {

namespace {

// How many segmentations are held at once: one per thread, as the memory
// allows for images of this size.
int SideBySide(int threads, std::size_t count, int width, int height)
{
    // Widened before multiplying, since 60000 by 60000 pixels already exceeds an int. A side of 0
    // counts as 1, so the product is never 0.
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(1, width)) * std::max(1, height);
    return ItemsSideBySide(threads, count, kRunBytesPerPixel * pixels, RunMemoryBudget());
}

// Segmentation i: by the caller's reader, or the file of that name.
Status ReadSegmentation(const SegmentationReader& read, const std::vector<std::string>& names, std::size_t i,
                        Image& segmentation)
{
    return read ? read(i, segmentation) : ReadImageFile(names[i], segmentation);
}

} // namespace

bool EvaluateSegmentations(const NsiEngine& engine, const SegmentationSeries& series)
{
    std::vector<SegmentationResult> results(series.names.size());
    // Set through run.stop and read inside the engine, so an evaluation under way can end early.
    std::atomic<bool> stop{false};
    OrderedRun run;
    run.items = static_cast<int>(series.names.size());
    run.threads = std::max(1, series.threads);
    run.sideBySide = SideBySide(series.threads, series.names.size(), engine.Grid().Width(), engine.Grid().Height());
    run.work = [&](int item, const ItemSlot&) {
        SegmentationResult& result = results[static_cast<std::size_t>(item)];
        result.name = series.names[static_cast<std::size_t>(item)];
        Image segmentation;
        // Set ahead of each step, so that a refusal carries the step it came from. After success
        // it merely names the last step tried and means nothing.
        result.failedAt = SegmentationResult::kRead;
        result.refusal = ReadSegmentation(series.read, series.names, static_cast<std::size_t>(item), segmentation);
        // A refused segmentation is still a finished item: the run goes on and `release` receives
        // the refusal.
        if (!result.refusal)
            return ItemEnd::kDone;
        result.failedAt = SegmentationResult::kEvaluate;
        result.refusal = engine.EvaluateSegmentationOf(segmentation, series.erode, series.paintViews,
                                                       result.evaluation, &stop);
        // Tested before the refusal is looked at, so an evaluation cut short is neither kept nor
        // taken for a result.
        if (stop.load())
            return ItemEnd::kStopped;
        if (result.refusal && series.keep) {
            result.failedAt = SegmentationResult::kKeep;
            result.refusal = series.keep(static_cast<std::size_t>(item), result.evaluation);
        }
        // Kept where it belongs; not held until its turn.
        result.evaluation.view = Image();
        return ItemEnd::kDone;
    };
    run.finished = [&](int item) {
        const SegmentationResult& result = results[static_cast<std::size_t>(item)];
        // Refused segmentations are passed over here; the caller learns of them through `release`.
        if (series.finished && result.refusal)
            series.finished(static_cast<std::size_t>(item), result);
    };
    run.release = [&](int item) {
        const bool goOn = !series.release || series.release(static_cast<std::size_t>(item),
                                                            results[static_cast<std::size_t>(item)]);
        // Empties the slot once it is handed on, so memory does not grow with the length of the
        // series.
        results[static_cast<std::size_t>(item)] = SegmentationResult();
        return goOn;
    };
    run.progress = series.progress;
    run.stopRequested = series.stopRequested;
    run.stop = [&stop] { stop.store(true); };
    return RunInOrder(run);
}

SegmentationCheck CheckSegmentations(const Image& image, const std::vector<std::string>& names, int threads,
                                     const std::function<bool()>& stopRequested, const SegmentationReader& read)
{
    struct Checked {
        Status refusal;
        bool unreadable = false;
    };
    std::vector<Checked> checked(names.size());
    SegmentationCheck first;
    OrderedRun run;
    run.items = static_cast<int>(names.size());
    run.threads = std::max(1, threads);
    run.sideBySide = SideBySide(threads, names.size(), image.Width(), image.Height());
    run.work = [&](int item, const ItemSlot&) {
        Checked& check = checked[static_cast<std::size_t>(item)];
        Image segmentation;
        check.refusal = ReadSegmentation(read, names, static_cast<std::size_t>(item), segmentation);
        // Taken before the size test, which may replace a successful status with a refusal of its
        // own; afterwards the two causes could not be told apart.
        check.unreadable = !check.refusal;
        if (check.refusal) {
            const std::string mismatch = NsiEngine::SizeMismatch(image, segmentation);
            if (!mismatch.empty())
                check.refusal = Status::Refused(mismatch);
        }
        return ItemEnd::kDone;
    };
    // Runs in item order, so the lowest failing index is reported even if a later item failed
    // sooner: with items 2 and 5 bad, the answer is 2. Returning false ends the run there.
    run.release = [&](int item) {
        const Checked& check = checked[static_cast<std::size_t>(item)];
        if (check.refusal)
            return true;
        first.index = static_cast<std::size_t>(item);
        first.refusal = check.refusal;
        first.unreadable = check.unreadable;
        return false;
    };
    run.stopRequested = stopRequested;
    // RunInOrder also returns false after a failed item, so a stop is reported only when no
    // failure was recorded. stopRequested is asked again here and must still answer true, or a
    // stopped check would look passed. The index then stays 0.
    if (!RunInOrder(run) && first.refusal && stopRequested && stopRequested())
        first.refusal = Status::Refused("The check was stopped");
    return first;
}

}  // namespace rarure
