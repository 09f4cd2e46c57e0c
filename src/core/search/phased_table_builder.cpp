// The phases of the neighbour table's builders: sharing out the units among
// the workers, the completion of each phase, and the table's offsets.
#include "core/search/phased_table_builder.h"

#include <new>

#include "core/util/run_limits.h"

namespace rarure {

NeighbourTableBuilder::Impl::Impl(const float* rows, int N, int F, float radius2, int workers)
    : rows_(rows), N_(N), F_(F), radius2_(radius2), budget_(RunMemoryBudget()), barrier_(workers)
{
}

// Takes units of each phase in turn until none is left or the work is
// cancelled, then waits for the team at the phase's end. A cancelled run
// leaves the table empty.
void NeighbourTableBuilder::Impl::Work(int worker, const std::atomic<bool>& cancel)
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
            const std::int64_t work = UnitWork(phase, unit);
            workDone_.fetch_add(work, std::memory_order_relaxed);
            if (progress_)
                progress_->Advance(work);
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

std::int64_t NeighbourTableBuilder::Impl::WorkTotal() const
{
    std::int64_t total = 0;
    for (int phase = 0; phase < PhaseCount(); ++phase)
        for (int unit = 0, units = Units(phase); unit < units; ++unit)
            total += UnitWork(phase, unit);
    return total;
}

// The entries are left uninitialised: the workers fill them in parallel.
void NeighbourTableBuilder::Impl::SetOffsets(const std::vector<int>& counts)
{
    table_.offsets_.assign(N_ + 1, 0);
    for (int k = 0; k < N_; ++k)
        table_.offsets_[k + 1] = table_.offsets_[k] + counts[k];
    table_.entries_.reset(new int[static_cast<std::size_t>(table_.offsets_[N_])]);
}

}  // namespace rarure
