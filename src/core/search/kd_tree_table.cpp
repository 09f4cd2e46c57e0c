// The neighbour table by one kd-tree shared by the team, each list searched
// on its own.
#include "core/search/phased_table_builder.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/util/elapsed_time.h"

namespace rarure {

namespace {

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
    // Each row is searched once per phase.
    std::int64_t UnitWork(int, int unit) const override
    {
        return std::min(N_, (unit + 1) * kBlockRows) - unit * kBlockRows;
    }

    // Searches the unit's rows; phase 0 counts their lists, phase 1 writes them.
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

    // After the count: the offsets, and the counts are freed.
    void Complete(int phase) override
    {
        if (phase == 0) {
            SetOffsets(counts_);
            std::vector<int>().swap(counts_);
        }
    }

    // Searches the sample rows until the time budget is spent, and
    // extrapolates to the whole table.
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

// The KdTreeTableImpl behind the public builder.
std::unique_ptr<NeighbourTableBuilder::Impl> MakeKdTreeTable(const float* rows, int N, int F, float radius2,
                                                              int workers)
{
    return std::make_unique<KdTreeTableImpl>(rows, N, F, radius2, workers);
}

}  // namespace rarure
