// The neighbour table's public entry: the choice and names of the exact
// methods, the row tests, the reference search of one object, the builder's
// face and the team of threads that builds a whole table.
#include "core/search/neighbour_table.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <system_error>
#include <thread>

#include "core/search/description_distance.h"
#include "core/search/neighbour_table_internal.h"
#include "core/search/pair_filter_kernel.h"
#include "core/search/phased_table_builder.h"
#include "core/util/log.h"
#include "core/util/status.h"

namespace rarure {

const char* ExactSearchName(ExactSearch method)
{
    return method == ExactSearch::KdTree ? "single kd-tree" : "linear scan";
}

ExactSearch ExactSearchForAlgorithm(const SearchParameters& parameters)
{
    // Only the kd-tree code selects the tree, whatever its tree count; every other code, unknown
    // ones included, falls to the linear scan. SearchSubstitutionNote has to describe this same
    // mapping.
    return parameters.algorithm == kSearchKdTree ? ExactSearch::KdTree : ExactSearch::Linear;
}

std::string SearchSubstitutionNote(const SearchParameters& parameters)
{
    switch (parameters.algorithm) {
    case kSearchLinear:
        return "";
    case kSearchKdTree:
        // With trees = 4 the note reports the replacement of 4 randomized trees; a count of 1 or
        // less passes silently, since a single tree is what gets searched.
        if (parameters.trees > 1)
            return Format("%d randomized kd-trees only approximate the neighbour search; "
                          "searching with a single kd-tree instead.\n",
                          parameters.trees);
        return "";
    case kSearchKMeans:
        return "The k-means index only approximates the neighbour search; "
               "searching with the linear scan instead.\n";
    case kSearchComposite:
        return "The composite index only approximates the neighbour search; "
               "searching with the linear scan instead.\n";
    default:
        return Format("Unknown search algorithm %d; searching with the linear scan.\n", parameters.algorithm);
    }
}

// Stops at the first NaN or infinity. With F = 0 the loop never runs and the row counts as finite.
bool RowIsFinite(const float* row, int F)
{
    for (int f = 0; f < F; ++f)
        if (!std::isfinite(row[f]))
            return false;
    return true;
}

void LinearNeighbours(const float* descriptions, int N, int F, float radius2, int query,
                      std::vector<Neighbour>& out)
{
    out.clear();
    // Widened before multiplying, because row times F can exceed an int: row 50000 with F = 50000
    // starts at value 2,500,000,000.
    const float* q = descriptions + static_cast<std::size_t>(query) * F;
    for (int j = 0; j < N; ++j) {
        const float d = DescriptionDistance2(q, descriptions + static_cast<std::size_t>(j) * F, F);
        // The radius itself is inside. A NaN distance fails this comparison, so such a row never
        // enters the list.
        if (d <= radius2)
            out.push_back({d, j});
    }
    // Ties are broken by index, so the order is fully determined: {0.5, 7} and {0.5, 3} end up as
    // 3, 7.
    std::sort(out.begin(), out.end());
}

// The largest magnitude among the finite rows, and which rows are finite.
float FiniteRowsMaxAbs(const float* rows, int N, int F, std::vector<char>& finite)
{
    finite.assign(N, 0);
    float maxAbs = 0.0f;
    for (int k = 0; k < N; ++k) {
        const float* row = rows + static_cast<std::size_t>(k) * F;
        // One bad value drops the whole row: {1e30, NaN} leaves its flag 0 and its 1e30 out of the
        // maximum. If no row is finite the result stays 0.
        if (!RowIsFinite(row, F))
            continue;
        finite[k] = 1;
        for (int f = 0; f < F; ++f)
            maxAbs = std::max(maxAbs, std::fabs(row[f]));
    }
    return maxAbs;
}

// The method's builder; the linear scan runs the given kernel or the fastest
// the processor has.
NeighbourTableBuilder::NeighbourTableBuilder(ExactSearch method, const float* descriptions, int N, int F,
                                             float radius2, int workers, const FilterTileKernel* kernel)
{
    // The implementations size their per-worker buffers by this number, so it must be at least 1.
    workers = std::max(1, workers);
    if (method == ExactSearch::KdTree)
        impl_ = MakeKdTreeTable(descriptions, N, F, radius2, workers);
    else
        impl_ = MakeLinearScanTable(descriptions, N, F, radius2, workers,
                                    kernel ? *kernel : SelectFilterTileKernel());
}

// Defined here, where Impl is a complete type, because unique_ptr needs that to delete it; the
// header only declares Impl.
NeighbourTableBuilder::~NeighbourTableBuilder() = default;

// The members below hand each call to the method's builder.

void NeighbourTableBuilder::SetWorkers(int workers)
{
    impl_->barrier_.SetCount(std::max(1, workers));
}

void NeighbourTableBuilder::Work(int worker, const std::atomic<bool>& cancel)
{
    impl_->Work(worker, cancel);
}

bool NeighbourTableBuilder::Complete() const
{
    return !impl_->cancelled_.load();
}

bool NeighbourTableBuilder::OutOfMemory() const
{
    return impl_->outOfMemory_.load();
}

void NeighbourTableBuilder::SetMemoryBudget(std::uint64_t bytes)
{
    impl_->budget_ = bytes;
}

const NeighbourTable& NeighbourTableBuilder::Table() const
{
    return impl_->table_;
}

NeighbourTable NeighbourTableBuilder::TakeTable()
{
    // Moves the lists out without copying, so afterwards Table() shows an empty table and a second
    // call returns one.
    return std::move(impl_->table_);
}

double NeighbourTableBuilder::EstimateSearchSeconds(const std::vector<int>& sampleRows, double budgetSeconds) const
{
    return impl_->Estimate(sampleRows, budgetSeconds);
}

std::size_t NeighbourTableBuilder::IndexMemoryBytes() const
{
    return impl_->IndexBytes();
}

const char* NeighbourTableBuilder::KernelName() const
{
    return impl_->Kernel();
}

std::int64_t NeighbourTableBuilder::WorkTotal() const
{
    return impl_->WorkTotal();
}

std::int64_t NeighbourTableBuilder::WorkDone() const
{
    // Relaxed is enough for a progress figure; the count must not be used to conclude that other
    // data is ready.
    return impl_->workDone_.load(std::memory_order_relaxed);
}

void NeighbourTableBuilder::SetProgress(Progress* progress)
{
    impl_->progress_ = progress;
}

// The calling thread is worker 0; the helpers join in once the team is known.
bool BuildNeighbourTable(ExactSearch method, const float* descriptions, int N, int F, float radius2, int threads,
                         const std::atomic<bool>* cancel, NeighbourTable& out, const FilterTileKernel* kernel,
                         std::uint64_t memoryBudget)
{
    threads = std::max(1, threads);
    // Stands in for a null cancel, so that Work can always take a reference.
    static const std::atomic<bool> never{false};
    const std::atomic<bool>& stop = cancel ? *cancel : never;
    NeighbourTableBuilder builder(method, descriptions, N, F, radius2, threads, kernel);
    if (memoryBudget != 0)
        builder.SetMemoryBudget(memoryBudget);
    // The helpers wait at this gate until the team's size is known.
    std::mutex gate;
    std::vector<std::thread> team;
    {
        // Held while threads start, so no helper can enter Work before SetWorkers has fixed the
        // count below.
        std::unique_lock<std::mutex> closed(gate);
        for (int t = 1; t < threads; ++t) {
            try {
                // The worker number is copied because t changes with the loop; the references stay
                // valid because every helper is joined before this function returns.
                team.emplace_back([&builder, &stop, &gate, t] {
                    { std::lock_guard<std::mutex> pass(gate); }
                    builder.Work(t, stop);
                });
            } catch (const std::system_error&) {
                // If t = 3 fails, helpers 1 and 2 plus the caller remain: the message names thread
                // 4 and goes on with 3, and the worker numbers 0 to 2 have no gap.
                LogPrintf("Could not start search thread %d; going on with %d.\n", t + 1, t);
                break;
            }
        }
        // The extra one is the calling thread.
        builder.SetWorkers(static_cast<int>(team.size()) + 1);
    }
    // Called after the gate is released, since helpers still blocked on it could not take their
    // share.
    builder.Work(0, stop);
    for (std::thread& thread : team)
        thread.join();
    // Taken only after the joins, when no helper can still be writing entries.
    out = builder.TakeTable();
    return builder.Complete();
}

}  // namespace rarure
