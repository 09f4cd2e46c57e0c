#include "core/search/neighbour_table.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <mutex>
#include <system_error>
#include <thread>

#include <flann/algorithms/dist.h>
#include <flann/algorithms/kdtree_single_index.h>
#include <flann/util/logger.h>

#include "core/search/description_distance.h"
#include "core/util/log.h"
#include "core/search/pair_filter_kernel.h"
#include "core/util/phase_barrier.h"
#include "core/util/run_limits.h"

namespace rarure {

const char* ExactSearchName(ExactSearch method)
{
    return method == ExactSearch::KdTree ? "single kd-tree" : "linear scan";
}

ExactSearch ExactSearchForAlgorithm(const SearchParameters& parameters)
{
    switch (parameters.algorithm) {
    case kSearchLinear:
        return ExactSearch::Linear;
    case kSearchKdTree:
        if (parameters.trees > 1)
            LogPrintf("%d randomized kd-trees only approximate the neighbour search; "
                      "searching with a single kd-tree instead.\n",
                      parameters.trees);
        return ExactSearch::KdTree;
    case kSearchKMeans:
        LogPrintf("The k-means index only approximates the neighbour search; "
                  "searching with the linear scan instead.\n");
        return ExactSearch::Linear;
    case kSearchComposite:
        LogPrintf("The composite index only approximates the neighbour search; "
                  "searching with the linear scan instead.\n");
        return ExactSearch::Linear;
    default:
        LogPrintf("Unknown search algorithm %d; searching with the linear scan.\n", parameters.algorithm);
        return ExactSearch::Linear;
    }
}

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
    const float* q = descriptions + static_cast<std::size_t>(query) * F;
    for (int j = 0; j < N; ++j) {
        const float d = DescriptionDistance2(q, descriptions + static_cast<std::size_t>(j) * F, F);
        if (d <= radius2)
            out.push_back({d, j});
    }
    std::sort(out.begin(), out.end());
}

namespace {

// The largest magnitude among the finite rows, and which rows are finite.
float FiniteRowsMaxAbs(const float* rows, int N, int F, std::vector<char>& finite)
{
    finite.assign(N, 0);
    float maxAbs = 0.0f;
    for (int k = 0; k < N; ++k) {
        const float* row = rows + static_cast<std::size_t>(k) * F;
        if (!RowIsFinite(row, F))
            continue;
        finite[k] = 1;
        for (int f = 0; f < F; ++f)
            maxAbs = std::max(maxAbs, std::fabs(row[f]));
    }
    return maxAbs;
}

// Gathers every point the tree offers; the radius the tree prunes with is the
// enlarged one, and the exact test comes afterwards.
class CollectingResultSet : public flann::ResultSet<float> {
public:
    CollectingResultSet(float radius, std::vector<Neighbour>& out) : radius_(radius), out_(out) {}
    bool full() const override { return true; }
    void addPoint(float dist, size_t index) override { out_.push_back({dist, static_cast<int>(index)}); }
    float worstDist() const override { return radius_; }

private:
    float radius_;
    std::vector<Neighbour>& out_;
};

} // namespace

struct KdTreeSearch::Tree {
    using Index = flann::KDTreeSingleIndex<flann::L2_Simple<float>>;
    int F = 0;
    float radius2 = 0.0f;
    float searchRadius2 = 0.0f;
    std::vector<int> rowOfPoint;  // tree point -> table row
    std::vector<float> rows;      // the rows the tree indexes; exact checks read them
    std::unique_ptr<Index> index;
};

KdTreeSearch::KdTreeSearch(const float* descriptions, int N, int F, float radius2) : tree_(new Tree)
{
    // The library's log is process-wide and writes to standard output; it is
    // silenced once, before any thread can use the library.
    static std::once_flag quiet;
    std::call_once(quiet, [] { flann::Logger::setLevel(flann::FLANN_LOG_NONE); });

    std::vector<char> finite;
    FiniteRowsMaxAbs(descriptions, N, F, finite);
    tree_->F = F;
    tree_->radius2 = radius2;
    // The tree compares with a strict '<' and prunes with lower bounds that
    // it updates level by level; each update rounds by at most a few units
    // in the last place of a value no larger than the search radius, so a
    // radius larger by a relative 2^-10 (room for hundreds of levels) makes
    // sure nothing within the exact radius is pruned or rejected.
    tree_->searchRadius2 = radius2 + radius2 * 0x1p-10f + std::numeric_limits<float>::min();
    for (int k = 0; k < N; ++k) {
        if (!finite[k])
            continue;
        tree_->rowOfPoint.push_back(k);
        const float* row = descriptions + static_cast<std::size_t>(k) * F;
        tree_->rows.insert(tree_->rows.end(), row, row + F);
    }
    if (tree_->rowOfPoint.empty() || F < 1)
        return;
    flann::Matrix<float> data(tree_->rows.data(), tree_->rowOfPoint.size(), F);
    // reorder = false: the tree points into our copy instead of making another.
    flann::KDTreeSingleIndexParams params(10, false);
    tree_->index = std::make_unique<Tree::Index>(data, params);
    tree_->index->buildIndex();
}

KdTreeSearch::~KdTreeSearch() = default;

void KdTreeSearch::Search(const float* query, std::vector<Neighbour>& out) const
{
    out.clear();
    if (!tree_->index || !RowIsFinite(query, tree_->F))
        return;
    CollectingResultSet results(tree_->searchRadius2, out);
    tree_->index->findNeighbors(results, query, flann::SearchParams(flann::FLANN_CHECKS_UNLIMITED, 0.0f, false));
    const int F = tree_->F;
    std::size_t kept = 0;
    for (const Neighbour& n : out) {
        const float d = DescriptionDistance2(query, tree_->rows.data() + static_cast<std::size_t>(n.index) * F, F);
        if (d <= tree_->radius2)
            out[kept++] = {d, tree_->rowOfPoint[n.index]};
    }
    out.resize(kept);
    std::sort(out.begin(), out.end());
}

std::size_t KdTreeSearch::MemoryBytes() const
{
    std::size_t bytes = tree_->rows.capacity() * sizeof(float) + tree_->rowOfPoint.capacity() * sizeof(int);
    if (tree_->index)
        bytes += static_cast<std::size_t>(tree_->index->usedMemory());
    return bytes;
}

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

// The work comes in phases of units. The units of a phase are shared out
// among the workers as they ask for them; when all are done, the last worker
// to arrive runs the phase's completion alone.
class NeighbourTableBuilder::Impl {
public:
    static constexpr int kMaxPhases = 3;

    Impl(const float* rows, int N, int F, float radius2, int workers)
        : rows_(rows), N_(N), F_(F), radius2_(radius2), budget_(RunMemoryBudget()), barrier_(workers)
    {
    }

    // Counts memory the lists will take; past the budget, stops the work
    // before the system runs out of memory.
    void Spend(std::uint64_t bytes)
    {
        if (spent_.fetch_add(bytes) + bytes > budget_)
            StopOutOfMemory();
    }

    void StopOutOfMemory()
    {
        outOfMemory_.store(true);
        cancelled_.store(true);
    }
    virtual ~Impl() = default;

    virtual int PhaseCount() const = 0;
    virtual int Units(int phase) const = 0;
    virtual void Run(int phase, int unit, int worker) = 0;
    virtual void Complete(int) {}
    virtual double Estimate(const std::vector<int>& sampleRows, double budgetSeconds) const = 0;
    virtual std::size_t IndexBytes() const = 0;
    virtual const char* Kernel() const { return ""; }

    const float* Row(int k) const { return rows_ + static_cast<std::size_t>(k) * F_; }
    std::vector<std::int64_t>& Offsets() { return table_.offsets_; }
    int* Entries() { return table_.entries_.get(); }

    void Work(int worker, const std::atomic<bool>& cancel)
    {
        const int phases = PhaseCount();
        for (int phase = 0; phase < phases; ++phase) {
            const int units = Units(phase);
            for (;;) {
                if (cancel.load(std::memory_order_acquire))
                    cancelled_.store(true);
                if (cancelled_.load())
                    break;
                const int unit = next_[phase].fetch_add(1);
                if (unit >= units)
                    break;
                try {
                    Run(phase, unit, worker);
                } catch (const std::bad_alloc&) {
                    StopOutOfMemory();
                }
            }
            barrier_.ArriveAndWait([&] {
                try {
                    if (!cancelled_.load())
                        Complete(phase);
                } catch (const std::bad_alloc&) {
                    StopOutOfMemory();
                }
                if (cancelled_.load() && phase == phases - 1)
                    table_ = NeighbourTable();
            });
        }
    }

    // Sets the table's offsets from per-row counts.
    void SetOffsets(const std::vector<int>& counts)
    {
        table_.offsets_.assign(N_ + 1, 0);
        for (int k = 0; k < N_; ++k)
            table_.offsets_[k + 1] = table_.offsets_[k] + counts[k];
        table_.entries_.reset(new int[static_cast<std::size_t>(table_.offsets_[N_])]);
    }

    const float* rows_;
    int N_;
    int F_;
    float radius2_;
    std::uint64_t budget_;
    std::atomic<std::uint64_t> spent_{0};
    std::atomic<bool> outOfMemory_{false};
    std::atomic<int> next_[kMaxPhases] = {};
    std::atomic<bool> cancelled_{false};
    PhaseBarrier barrier_;
    NeighbourTable table_;
};

namespace {

// The blocked scan of all pairs (i, j) with i <= j. Rows are transposed into
// panels once; blocks of 64 query rows sweep tiles of panels small enough to
// stay in the first-level cache, and the vector kernel filters pairs by a
// norm-and-dot-product estimate. Each pair it keeps is rechecked with the
// exact distance, and each accepted pair is entered in both lists. The scan
// runs twice, so that the lists are the only memory that grows with the
// pairs: phase 0 counts each list's entries, phase 1 scans again and enters
// every pair at its lists' cursors, phase 2 sorts each list by distances
// computed again (the scan is deterministic and the distance symmetric, so
// both scans find the same pairs at the same distances).
class LinearTableImpl : public NeighbourTableBuilder::Impl {
public:
    static constexpr int kQueryBlock = 64;
    static constexpr int kTilePoints = 256;
    static constexpr int kSortRows = 1024;

    struct Pair {
        int i;
        int j;
        float d;
    };

    LinearTableImpl(const float* rows, int N, int F, float radius2, int workers, const FilterTileKernel& kernel)
        : Impl(rows, N, F, radius2, workers), kernel_(kernel), pairs_(workers), counts_(workers), sortBuffers_(workers)
    {
        std::vector<char> finite;
        const float maxAbs = FiniteRowsMaxAbs(rows, N, F, finite);
        // With such magnitudes the squared norms could overflow; every pair
        // is then tested exactly, without the filter.
        exhaustive_ = !(maxAbs <= 0x1p60f) || F < 1;
        finite_ = std::move(finite);
        if (exhaustive_)
            return;
        const int W = kernel_.lanes;
        panels_ = (N + W - 1) / W;
        const std::size_t panelSize = static_cast<std::size_t>(F) * W;
        values_.assign((panels_ + 1) * panelSize, 0.0f);
        scaledNorms_.assign(static_cast<std::size_t>(panels_ + 1) * W, std::numeric_limits<float>::infinity());
        // The estimate qn + pn - 2 dot differs from the exact distance by at
        // most (4F + 9) units of rounding times the sum of the two squared
        // norms; scaling the norms down by four times that much makes the
        // estimate a lower bound of the exact distance, so the filter only
        // ever lets through too much, never too little.
        const double slack = (4.0 * F + 9.0) * 0x1p-22;
        const float scale = static_cast<float>(std::max(0.0, 1.0 - slack));
        for (int k = 0; k < N; ++k) {
            if (!finite_[k])
                continue;
            const float* row = Row(k);
            float norm = 0.0f;
            for (int f = 0; f < F; ++f)
                norm += row[f] * row[f];
            scaledNorms_[k] = norm * scale;
            float* panel = values_.data() + static_cast<std::size_t>(k / W) * panelSize + k % W;
            for (int f = 0; f < F; ++f)
                panel[static_cast<std::size_t>(f) * W] = row[f];
        }
        limit_ = radius2 + radius2 * 0x1p-20f + 0x1p-100f;
    }

    int PhaseCount() const override { return 3; }

    int Units(int phase) const override
    {
        if (phase < 2)
            return (N_ + kQueryBlock - 1) / kQueryBlock;
        return (N_ + kSortRows - 1) / kSortRows;
    }

    void Run(int phase, int unit, int worker) override
    {
        if (phase == 0)
            Count(unit, worker);
        else if (phase == 1)
            Enter(unit, worker);
        else
            Sort(unit, worker);
    }

    void Complete(int phase) override
    {
        if (phase == 0) {
            std::vector<int> total(N_, 0);
            for (std::vector<int>& counts : counts_) {
                counts.resize(N_, 0);
                for (int k = 0; k < N_; ++k)
                    total[k] += counts[k];
                std::vector<int>().swap(counts);
            }
            SetOffsets(total);
            cursors_.reset(new std::atomic<int>[N_]);
            for (int k = 0; k < N_; ++k)
                cursors_[k].store(0, std::memory_order_relaxed);
        } else if (phase == 1) {
            cursors_.reset();
            for (std::vector<Pair>& pairs : pairs_)
                std::vector<Pair>().swap(pairs);
        }
    }

    void Count(int unit, int worker)
    {
        std::vector<Pair>& pairs = pairs_[worker];
        pairs.clear();
        Search(unit * kQueryBlock, std::min(N_, (unit + 1) * kQueryBlock), pairs);
        std::vector<int>& counts = counts_[worker];
        counts.resize(N_, 0);
        std::uint64_t entries = 0;
        for (const Pair& p : pairs) {
            ++counts[p.i];
            ++entries;
            if (p.j != p.i) {
                ++counts[p.j];
                ++entries;
            }
        }
        // An entry takes 4 bytes in the lists.
        Spend(entries * sizeof(int));
    }

    void Enter(int unit, int worker)
    {
        std::vector<Pair>& pairs = pairs_[worker];
        pairs.clear();
        Search(unit * kQueryBlock, std::min(N_, (unit + 1) * kQueryBlock), pairs);
        const std::vector<std::int64_t>& offsets = Offsets();
        int* entries = Entries();
        for (const Pair& p : pairs) {
            entries[offsets[p.i] + cursors_[p.i].fetch_add(1, std::memory_order_relaxed)] = p.j;
            if (p.j != p.i)
                entries[offsets[p.j] + cursors_[p.j].fetch_add(1, std::memory_order_relaxed)] = p.i;
        }
    }

    void Search(int i0, int i1, std::vector<Pair>& pairs) const
    {
        if (exhaustive_) {
            for (int i = i0; i < i1 && F_ > 0; ++i) {
                if (!finite_[i])
                    continue;
                for (int j = i; j < N_; ++j) {
                    const float d = DescriptionDistance2(Row(i), Row(j), F_);
                    if (d <= radius2_)
                        pairs.push_back({i, j, d});
                }
            }
            return;
        }
        const int W = kernel_.lanes;
        const int tile = std::max(1, kTilePoints / W);
        std::vector<CandidatePair> candidates(static_cast<std::size_t>(4) * tile * W);
        for (int pt = i0 / W; pt < panels_; pt += tile) {
            const int pe = std::min(panels_, pt + tile);
            for (int g = i0; g < i1; g += 4) {
                const int first = std::max(pt, g / W);
                if (first >= pe)
                    continue;
                const int count = kernel_.run(rows_, F_, values_.data(), scaledNorms_.data(), g,
                                              std::min(4, i1 - g), first, pe, panels_, limit_, candidates.data());
                Accept(candidates.data(), count, pairs);
            }
        }
    }

    void Sort(int unit, int worker)
    {
        std::vector<Neighbour>& list = sortBuffers_[worker];
        const int k1 = std::min(N_, (unit + 1) * kSortRows);
        int* entries = Entries();
        for (int k = unit * kSortRows; k < k1; ++k) {
            const std::int64_t b = Offsets()[k];
            const std::int64_t e = Offsets()[k + 1];
            list.clear();
            for (std::int64_t x = b; x < e; ++x)
                list.push_back({DescriptionDistance2(Row(k), Row(entries[x]), F_), entries[x]});
            std::sort(list.begin(), list.end());
            for (std::int64_t x = b; x < e; ++x)
                entries[x] = list[static_cast<std::size_t>(x - b)].index;
        }
        if (list.capacity() > 4096)
            std::vector<Neighbour>().swap(list);
    }

    double Estimate(const std::vector<int>& sampleRows, double budgetSeconds) const override
    {
        if (sampleRows.empty() || N_ == 0)
            return 0.0;
        const auto start = std::chrono::steady_clock::now();
        std::vector<Pair> pairs;
        std::size_t done = 0;
        if (exhaustive_) {
            for (int r : sampleRows) {
                for (int j = 0; j < N_; ++j) {
                    const float d = DescriptionDistance2(Row(r), Row(j), F_);
                    if (d <= radius2_)
                        pairs.push_back({r, j, d});
                }
                ++done;
                if (SecondsSince(start) > budgetSeconds)
                    break;
            }
        } else {
            std::vector<CandidatePair> candidates(static_cast<std::size_t>(4) * panels_ * kernel_.lanes);
            for (int r : sampleRows) {
                const int g = std::min(r, std::max(0, N_ - 4));
                const int nq = std::min(4, N_ - g);
                const int count = kernel_.run(rows_, F_, values_.data(), scaledNorms_.data(), g, nq, 0, panels_,
                                              panels_, limit_, candidates.data());
                Accept(candidates.data(), count, pairs);
                pairs.clear();
                done += nq;
                if (SecondsSince(start) > budgetSeconds)
                    break;
            }
        }
        // Each pair is searched once for both of its objects.
        return SecondsSince(start) / static_cast<double>(done) * N_ * 0.5;
    }

    std::size_t IndexBytes() const override
    {
        return values_.capacity() * sizeof(float) + scaledNorms_.capacity() * sizeof(float);
    }

    const char* Kernel() const override { return kernel_.name; }

private:
    void Accept(const CandidatePair* candidates, int count, std::vector<Pair>& pairs) const
    {
        for (int c = 0; c < count; ++c) {
            const int i = candidates[c].query;
            const int j = candidates[c].point;
            if (j < i || j >= N_)
                continue;
            const float d = DescriptionDistance2(Row(i), Row(j), F_);
            if (d <= radius2_)
                pairs.push_back({i, j, d});
        }
    }

    FilterTileKernel kernel_;
    bool exhaustive_ = false;
    std::vector<char> finite_;
    int panels_ = 0;
    std::vector<float> values_;
    std::vector<float> scaledNorms_;
    float limit_ = 0.0f;
    std::vector<std::vector<Pair>> pairs_;  // per worker: the pairs of its current unit
    std::vector<std::vector<int>> counts_;  // per worker: entries per list
    std::vector<std::vector<Neighbour>> sortBuffers_;  // per worker
    std::unique_ptr<std::atomic<int>[]> cursors_;  // per list: entries entered so far
};

// One kd-tree shared by the team. Blocks of rows are searched twice, so that
// the lists are the only memory that grows with them: phase 0 counts each
// list's entries, phase 1 searches again and writes each list in place.
class KdTreeTableImpl : public NeighbourTableBuilder::Impl {
public:
    static constexpr int kBlockRows = 256;

    KdTreeTableImpl(const float* rows, int N, int F, float radius2, int workers)
        : Impl(rows, N, F, radius2, workers), search_(rows, N, F, radius2), counts_(N, 0), lists_(workers)
    {
    }

    int PhaseCount() const override { return 2; }
    int Units(int) const override { return (N_ + kBlockRows - 1) / kBlockRows; }

    void Run(int phase, int unit, int worker) override
    {
        std::vector<Neighbour>& list = lists_[worker];
        const int k1 = std::min(N_, (unit + 1) * kBlockRows);
        std::uint64_t entries = 0;
        for (int k = unit * kBlockRows; k < k1; ++k) {
            search_.Search(Row(k), list);
            if (phase == 0) {
                counts_[k] = static_cast<int>(list.size());
                entries += list.size();
                continue;
            }
            int* to = Entries() + Offsets()[k];
            for (const Neighbour& n : list)
                *to++ = n.index;
        }
        // An entry takes 4 bytes in the lists.
        if (phase == 0)
            Spend(entries * sizeof(int));
    }

    void Complete(int phase) override
    {
        if (phase == 0) {
            SetOffsets(counts_);
            std::vector<int>().swap(counts_);
        }
    }

    double Estimate(const std::vector<int>& sampleRows, double budgetSeconds) const override
    {
        if (sampleRows.empty())
            return 0.0;
        const auto start = std::chrono::steady_clock::now();
        std::vector<Neighbour> list;
        std::size_t done = 0;
        for (int r : sampleRows) {
            search_.Search(Row(r), list);
            ++done;
            if (SecondsSince(start) > budgetSeconds)
                break;
        }
        return SecondsSince(start) / static_cast<double>(done) * N_;
    }

    std::size_t IndexBytes() const override { return search_.MemoryBytes(); }

private:
    KdTreeSearch search_;
    std::vector<int> counts_;
    std::vector<std::vector<Neighbour>> lists_;  // per worker
};

} // namespace

NeighbourTableBuilder::NeighbourTableBuilder(ExactSearch method, const float* descriptions, int N, int F,
                                             float radius2, int workers, const FilterTileKernel* kernel)
{
    workers = std::max(1, workers);
    if (method == ExactSearch::KdTree)
        impl_ = std::make_unique<KdTreeTableImpl>(descriptions, N, F, radius2, workers);
    else
        impl_ = std::make_unique<LinearTableImpl>(descriptions, N, F, radius2, workers,
                                                  kernel ? *kernel : SelectFilterTileKernel());
}

NeighbourTableBuilder::~NeighbourTableBuilder() = default;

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

bool BuildNeighbourTable(ExactSearch method, const float* descriptions, int N, int F, float radius2, int threads,
                         const std::atomic<bool>* cancel, NeighbourTable& out, const FilterTileKernel* kernel,
                         std::uint64_t memoryBudget)
{
    threads = std::max(1, threads);
    static const std::atomic<bool> never{false};
    const std::atomic<bool>& stop = cancel ? *cancel : never;
    NeighbourTableBuilder builder(method, descriptions, N, F, radius2, threads, kernel);
    if (memoryBudget != 0)
        builder.SetMemoryBudget(memoryBudget);
    // The helpers wait at this gate until the team's size is known.
    std::mutex gate;
    std::vector<std::thread> team;
    {
        std::unique_lock<std::mutex> closed(gate);
        for (int t = 1; t < threads; ++t) {
            try {
                team.emplace_back([&builder, &stop, &gate, t] {
                    { std::lock_guard<std::mutex> pass(gate); }
                    builder.Work(t, stop);
                });
            } catch (const std::system_error&) {
                LogPrintf("Could not start search thread %d; going on with %d.\n", t + 1, t);
                break;
            }
        }
        builder.SetWorkers(static_cast<int>(team.size()) + 1);
    }
    builder.Work(0, stop);
    for (std::thread& thread : team)
        thread.join();
    out = builder.TakeTable();
    return builder.Complete();
}

}  // namespace rarure
