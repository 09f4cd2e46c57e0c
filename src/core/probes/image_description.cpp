/*
 * Runs the evaluator over every subimage of a grid and optionally scales the resulting columns by
 * their maxima. DescribeImage computes the edge map first, then splits the objects into contiguous
 * blocks; each block writes its own rows of the shared table and keeps private maxima, which are
 * merged after all threads have joined. NormaliseDescriptions needs those merged maxima, so it can
 * run only after a complete description. DescribeWholeImage chains the steps from image to table,
 * checking the table's size before allocating it.
 */
#include "core/probes/image_description.h"

#include <algorithm>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/util/log.h"
#include "core/util/run_limits.h"

namespace rarure {

namespace {

bool Cancelled(const std::atomic<bool>* cancel)
{
    // Relaxed order is enough because the flag announces no other data; a worker merely has to see
    // it eventually.
    return cancel && cancel->load(std::memory_order_relaxed);
}

// Describes objects [first, last); `report` is called after every object.
bool DescribeRange(FeatureEvaluator& evaluator, const PixelPlanes& planes, const SubimageGrid& grid,
                   const FeatureSelection& selection, int first, int last, float* rows, float* maxima,
                   const std::atomic<bool>* cancel, const std::function<void()>& report)
{
    const std::size_t F = static_cast<std::size_t>(selection.Count());
    for (int k = first; k < last; ++k) {
        const ObjectBounds b = grid.Bounds(k);
        // Rows of different objects do not overlap, so blocks can write to the same table without
        // a lock.
        evaluator.DescribeObject(rows, maxima, static_cast<std::size_t>(k) * F, b.r0, b.r1, b.c0, b.c1,
                                 planes.colour.data(), planes.grey.data(), planes.width, selection);
        if (report)
            report();
        // Read after the object, the last one included: a non-empty range describes at least one
        // object, and a late cancel returns false even though all its rows are written.
        if (Cancelled(cancel))
            return false;
    }
    return true;
}

} // namespace

int DefaultDescribeThreads()
{
    // hardware_concurrency may return 0 when the number is unknown.
    return std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
}

bool DescribeImage(FeatureEvaluator& evaluator, const PixelPlanes& planes, const SubimageGrid& grid,
                   const FeatureSelection& selection, const EdgeParameters& edges, float* rows, float* maxima,
                   const DescribeControl& control)
{
    if (grid.Width() != planes.width || grid.Height() != planes.height)
        return false;  // a grid cut for another image would read outside these planes
    // Must come before the evaluator is copied below, so that the copies share this map instead of
    // an older one or none.
    if (selection.NeedsEdgeMap())
        evaluator.ComputeEdgeMap(planes.grey.data(), edges.scale, edges.threshold, planes.height, planes.width);

    const int objects = grid.Count();
    // No more threads than objects: 8 threads for 3 objects become 3. The inner max keeps the
    // upper bound at 1 for an empty grid, since clamp needs a range that is not reversed.
    const int threads = std::clamp(control.threads, 1, std::max(objects, 1));
    if (threads == 1) {
        int described = 0;
        std::function<void()> report;
        if (control.onObject)
            report = [&] { control.onObject(++described); };
        return DescribeRange(evaluator, planes, grid, selection, 0, objects, rows, maxima, control.cancel, report);
    }

    // Each block of objects is described with its own copy of the evaluator
    // (sharing the edge map) and its own maxima, merged afterwards; a maximum
    // is the largest value of its column whichever block saw it, so the split
    // does not show. The calling thread takes the last block, and every block
    // whose thread could not be started.
    const int F = selection.Count();
    std::mutex reportLock;
    int described = 0;
    std::function<void()> report;
    if (control.onObject) {
        report = [&] {
            // The lock covers both the count and the callback, so the numbers arrive in order; a
            // slow callback therefore holds up the other workers.
            std::lock_guard<std::mutex> lock(reportLock);
            control.onObject(++described);
        };
    }
    std::vector<FeatureEvaluator> evaluators(static_cast<size_t>(threads), evaluator);
    // Each block starts from the caller's maxima, so values carried over from an earlier image
    // survive the merge.
    std::vector<std::vector<float>> partMaxima(static_cast<size_t>(threads), std::vector<float>(maxima, maxima + F));
    // One char per block, not vector<bool>, whose packed bits would make threads write to the same
    // memory.
    std::vector<char> finished(static_cast<size_t>(threads), 0);
    auto describeBlock = [&](int t) {
        // Multiplying before dividing makes neighbouring blocks meet without gaps: 10 objects over
        // 4 threads give [0, 2), [2, 5), [5, 7) and [7, 10). The 64-bit product keeps objects * t
        // from overflowing.
        const int first = static_cast<int>(static_cast<long long>(objects) * t / threads);
        const int last = static_cast<int>(static_cast<long long>(objects) * (t + 1) / threads);
        finished[t] = DescribeRange(evaluators[t], planes, grid, selection, first, last, rows, partMaxima[t].data(),
                                    control.cancel, report);
    };
    std::vector<std::thread> workers;
    int started = 0;
    for (; started < threads - 1; ++started) {
        try {
            workers.emplace_back(describeBlock, started);
        } catch (const std::system_error&) {
            LogPrintf("Could not start another describing thread; going on with %d.\n", started + 1);
            break;
        }
    }
    // When every thread started, this runs the last block alone; after a failed start it also
    // takes the blocks from the failed one onwards.
    for (int t = started; t < threads; ++t)
        describeBlock(t);
    // The workers refer to the local vectors and the lock, and their maxima and flags may be read
    // only once they have ended.
    for (std::thread& worker : workers)
        worker.join();
    for (const std::vector<float>& part : partMaxima) {
        for (int j = 0; j < F; ++j) {
            if (part[j] > maxima[j])
                maxima[j] = part[j];
        }
    }
    return std::all_of(finished.begin(), finished.end(), [](char done) { return done != 0; });
}

bool NormaliseDescriptions(float* rows, int rowCount, int F, const float* maxima, const std::atomic<bool>* cancel)
{
    for (int k = 0; k < rowCount; ++k) {
        float* row = rows + static_cast<size_t>(k) * F;
        for (int j = 0; j < F; ++j) {
            // Skipping a zero maximum avoids a division by zero.
            if (maxima[j] != 0)
                row[j] /= maxima[j];
        }
        if (Cancelled(cancel))
            return false;
    }
    return true;
}

Status DescribeWholeImage(Image image, const DescribeParameters& parameters, bool normalise,
                          ImageDescriptionTable& table, const std::atomic<bool>* cancel)
{
    // Cleared first, so a refusal does not leave the rows of an earlier image behind.
    table = ImageDescriptionTable();
    const PixelPlanes planes = BuildPixelPlanes(std::move(image));
    if (planes.grey.empty())
        return planes.refusal;
    table.grid = SubimageGrid(planes.width, planes.height, parameters.subimageSize);
    table.selection = FeatureSelection(parameters.features);
    const int F = table.selection.Count();
    const std::string tooLarge = DescriptionTableRefusal(static_cast<std::uint64_t>(table.grid.Count()), F);
    if (!tooLarge.empty())
        return Status::Refused(tooLarge);
    table.rows.resize(static_cast<size_t>(table.grid.Count()) * F);
    std::vector<float> maxima(F, kMaximaStart);
    FeatureEvaluator evaluator;
    DescribeControl control;
    control.cancel = cancel;
    control.threads = parameters.threads > 0 ? parameters.threads : DefaultDescribeThreads();
    // The grid was cut from these same planes, so a false result here can only mean cancellation.
    table.cancelled = !DescribeImage(evaluator, planes, table.grid, table.selection, parameters.edges,
                                     table.rows.data(), maxima.data(), control);
    // A cancel during this step leaves the first rows divided and the rest not. The status is
    // still a success, so callers have to look at table.cancelled.
    if (!table.cancelled && normalise)
        table.cancelled = !NormaliseDescriptions(table.rows.data(), table.grid.Count(), F, maxima.data(), cancel);
    return Status();
}

}  // namespace rarure
