#pragma once

// The common part of the neighbour table's builders, private to this folder:
// work in phases of units shared out among a team of workers, the memory the
// lists may take, and the table being filled. Each search method derives
// from it and says what its phases do.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/search/neighbour_table.h"
#include "core/util/phase_barrier.h"

namespace rarure {

// The work comes in phases of units. The units of a phase are shared out
// among the workers as they ask for them; when all are done, the last worker
// to arrive runs the phase's completion alone.
class NeighbourTableBuilder::Impl {
public:
    static constexpr int kMaxPhases = 3;

    Impl(const float* rows, int N, int F, float radius2, int workers);

    // Counts memory the lists will take; past the budget, stops the work
    // before the system runs out of memory.
    void Spend(std::uint64_t bytes)
    {
        if (spent_.fetch_add(bytes) + bytes > budget_)
            StopOutOfMemory();
    }

    // Marks the work as stopped for memory, which also cancels it.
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
    // The work of a unit, in the units of WorkTotal: about equal time each.
    virtual std::int64_t UnitWork(int, int unit) const { return unit >= 0 ? 1 : 0; }
    virtual double Estimate(const std::vector<int>& sampleRows, double budgetSeconds) const = 0;
    virtual std::size_t IndexBytes() const = 0;
    virtual const char* Kernel() const { return ""; }

    const float* Row(int k) const { return rows_ + static_cast<std::size_t>(k) * F_; }
    std::vector<std::int64_t>& Offsets() { return table_.offsets_; }
    int* Entries() { return table_.entries_.get(); }

    // One worker's share of every phase, as NeighbourTableBuilder::Work.
    void Work(int worker, const std::atomic<bool>& cancel);

    // Sets the table's offsets from per-row counts.
    void SetOffsets(const std::vector<int>& counts);

    // The sum of UnitWork over every unit of every phase.
    std::int64_t WorkTotal() const;

    const float* rows_;
    int N_;
    int F_;
    float radius2_;
    std::uint64_t budget_;
    std::atomic<std::uint64_t> spent_{0};
    std::atomic<bool> outOfMemory_{false};
    std::atomic<int> next_[kMaxPhases] = {};
    std::atomic<bool> cancelled_{false};
    std::atomic<std::int64_t> workDone_{0};
    Progress* progress_ = nullptr;
    PhaseBarrier barrier_;
    NeighbourTable table_;
};

// The builder of the blocked scan of all pairs, with `kernel` as its inner loop.
std::unique_ptr<NeighbourTableBuilder::Impl> MakeLinearScanTable(const float* rows, int N, int F, float radius2,
                                                                  int workers, const FilterTileKernel& kernel);

// The builder that searches one kd-tree shared by the team.
std::unique_ptr<NeighbourTableBuilder::Impl> MakeKdTreeTable(const float* rows, int N, int F, float radius2,
                                                              int workers);

}  // namespace rarure
