// The neighbour table by the blocked scan of all pairs: rows transposed into
// panels, filtered by the vector kernel and checked with the exact distance.
#include "core/search/phased_table_builder.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "core/search/description_distance.h"
#include "core/search/neighbour_table_internal.h"
#include "core/search/pair_filter_kernel.h"
#include "core/util/elapsed_time.h"

namespace rarure {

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
        std::int64_t scan = 0;
        for (int unit = 0, units = Units(0); unit < units; ++unit)
            scan += UnitWork(0, unit);
        sortUnitWork_ = std::max<std::int64_t>(1, scan / 8 / std::max(1, Units(2)));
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

    // Blocks of query rows for the two scans, blocks of lists for the sort.
    int Units(int phase) const override
    {
        if (phase < 2)
            return (N_ + kQueryBlock - 1) / kQueryBlock;
        return (N_ + kSortRows - 1) / kSortRows;
    }

    // A query row of a scan tries the rows from itself to the end; the sort
    // of all lists counts as an eighth of a scan, shared evenly by its units.
    std::int64_t UnitWork(int phase, int unit) const override
    {
        if (phase < 2) {
            const int i0 = unit * kQueryBlock;
            const std::int64_t rows = std::min(N_, i0 + kQueryBlock) - i0;
            return rows * ((N_ - i0 + 63) / 64);
        }
        return sortUnitWork_;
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

    // After the count: the offsets from the workers' counts, and a cursor per
    // list; after the entering: the cursors and pair buffers are freed.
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

    // Phase 0: counts the entries the unit's pairs add to each list.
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

    // Phase 1: enters the unit's pairs at their lists' cursors.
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

    // The pairs (i, j), i0 <= i < i1 and i <= j, within the radius; every
    // pair is tested exactly when the filter cannot be trusted.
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

    // Phase 2: sorts the unit's lists by distance, then index.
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

    // Scans the sample rows against every row until the time budget is
    // spent, and extrapolates to the whole table.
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
    // Keeps the kernel's candidates with i <= j < N that are within the exact radius.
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
    std::int64_t sortUnitWork_ = 1;
};

} // namespace

// The LinearTableImpl behind the public builder.
std::unique_ptr<NeighbourTableBuilder::Impl> MakeLinearScanTable(const float* rows, int N, int F, float radius2,
                                                                  int workers, const FilterTileKernel& kernel)
{
    return std::make_unique<LinearTableImpl>(rows, N, F, radius2, workers, kernel);
}

}  // namespace rarure
