// The class search at epsilon above 0: one run's state, the launcher, the
// search threads (the neighbour lists, the tolerance relation, then claiming
// and growing classes) and storing the found classes into the collection.
#include "core/classes/class_search.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "core/classes/class_growth.h"
#include "core/classes/found_classes.h"
#include "core/util/elapsed_time.h"
#include "core/util/log.h"
#include "core/util/phase_barrier.h"
#include "core/util/progress.h"
#include "core/util/thread_context.h"
#include "core/util/run_limits.h"
#include "core/util/timed_lock.h"

namespace rarure {

namespace {

// The found classes were allocated by the search threads, in their own
// arenas of the C library's allocator, and the collection is built on
// another thread: memory freed in those arenas is not reused for it. Handing
// the free pages back to the system keeps them from staying resident twice.
// A trim walks every arena of the process and unmaps pages that other
// threads (other comparisons running beside this one) may be about to use
// again, each unmapping stopping every processor the process runs on: it is
// worth it only once tens of megabytes have been freed.
constexpr std::size_t kFreedWorthReturning = std::size_t{32} << 20;

void ReturnFreePages()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// The shares of the search's progress: the neighbour lists up to
// kListsEnd, the tolerance relation to kRelationEnd, the growth to
// kGrowthEnd and storing the classes the rest.
constexpr double kListsEnd = 0.35;
constexpr double kRelationEnd = 0.40;
constexpr double kGrowthEnd = 0.90;
// Storing counts each shard drained as a unit, and putting the classes in
// key order at the end as half as many.
constexpr int kSortUnits = FoundClasses::kShards / 2;

// The growth from a description whose list holds m entries grows at most m
// classes, each narrowing candidates among m: about m^2 steps.
double GrowthCost(int m)
{
    return static_cast<double>(m) * m + 1.0;
}

// Units of progress stay well within 64 bits however long the lists.
constexpr double kMostGrowthUnits = 0x1p52;

// "12345678 entries" with the thousands apart, as the log shows counts.
std::string Count(std::uint64_t n)
{
    std::string digits = std::to_string(n);
    for (int at = static_cast<int>(digits.size()) - 3; at > 0; at -= 3)
        digits.insert(static_cast<std::size_t>(at), ",");
    return digits;
}

} // namespace

// What one threaded run shares among its threads and the launcher.
struct ClassSearch::Run {
    Run(const float* rows, int N, int F, float radius2, ExactSearch method, int threads,
        const ProgressShare& progress, std::uint64_t budget)
        : descriptions(rows), N(N), F(F), radius2(radius2), progress(progress), method(method),
          distinct(rows, N, F), total(static_cast<std::int64_t>(distinct.Count()) * F),
          builder(method, distinct.Rows(), distinct.Count(), F, radius2, threads), budget(budget),
          barrier(threads)
    {
    }

    // The units of progress the growth from description X counts.
    std::int64_t GrowthUnits(int X) const
    {
        const double cost = GrowthCost(builder.Table().Neighbours(X).size()) * growthScale;
        return std::max<std::int64_t>(1, std::llround(cost));
    }

    enum Stage { kSearching, kRelating, kGrowing };

    const float* descriptions;
    int N;
    int F;
    float radius2;
    ProgressShare progress;
    ExactSearch method;
    DistinctRows distinct;
    std::int64_t total;  // the claim counter's end: descriptions x F
    NeighbourTableBuilder builder;
    std::uint64_t budget;
    std::uint64_t held = 0;               // the descriptions, their distinct rows and the index
    std::atomic<std::uint64_t> spent{0};  // all of it, with the lists, the relation and the classes
    std::unique_ptr<GrowthSpace> space;   // made once the lists are complete
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double searchSeconds = 0.0;  // written by thread 0
    PhaseBarrier barrier;
    FoundClasses found;
    // The launcher's: the threads log and report progress as it would.
    ThreadContext context = ThreadContext::Current();

    // Written before `stage` turns to kGrowing, read after it has.
    std::atomic<int> stage{kSearching};
    std::chrono::steady_clock::time_point growthStart;
    std::uint64_t spentBeforeGrowth = 0;
    double growthScale = 1.0;
    std::int64_t growthTotal = 0;
    std::atomic<std::int64_t> growthDone{0};
    // The forecasts logged (each once).
    std::atomic<bool> saidSearchTime{false};
    std::atomic<bool> saidGrowthTime{false};
    std::atomic<bool> saidGrowthMemory{false};
};

// Epsilon 0 takes the grouping; any other epsilon the threaded search.
bool ClassSearch::BuildClasses(const float* descriptions, int N, int F, double epsilon2,
                               const SearchParameters& parameters, int threads, const ProgressShare& progress,
                               ClassCollection& collection)
{
    if (epsilon2 == 0.0)
        return GroupClasses(descriptions, N, F, progress, collection);
    return Search(descriptions, N, F, static_cast<float>(epsilon2), parameters, threads, progress, collection);
}

void ClassSearch::SetForecast(double afterSeconds, double longSeconds)
{
    forecastAfter_ = afterSeconds;
    forecastLong_ = longSeconds;
}

// Starts the team, waits until the objects are claimed (or the search is
// cancelled) and the threads have finished, records the run and stores the
// classes found.
bool ClassSearch::Search(const float* descriptions, int N, int F, float radius2, const SearchParameters& parameters,
                         int threads, const ProgressShare& progress, ClassCollection& collection)
{
    const int T = std::max(1, threads);
    std::unique_ptr<Run> made;
    const std::uint64_t budget = memoryBudget_ != 0 ? memoryBudget_ : RunMemoryBudget();
    budgetInForce_ = budget;
    {
        auto lock = LockWithTimeoutLog(lock_);
        memoryStop_.clear();
    }
    if (const std::string note = SearchSubstitutionNote(parameters); !note.empty() && note != lastNote_) {
        LogNotePrintf("%s", note.c_str());
        lastNote_ = note;
    }
    try {
        made = std::make_unique<Run>(descriptions, N, F, radius2, ExactSearchForAlgorithm(parameters), T, progress,
                                     budget);
    } catch (const std::bad_alloc&) {
        StopForMemory("the search index");
        return false;
    }
    Run& run = *made;
    // What the calculation holds already: the descriptions and their
    // distinct rows; the lists get what is left.
    run.held = DescriptionTableBytes(static_cast<std::uint64_t>(N), F) + run.distinct.MemoryBytes() +
               run.builder.IndexMemoryBytes();
    if (run.held >= budget) {
        StopForMemory("the search index");
        return false;
    }
    run.builder.SetMemoryBudget(budget - run.held);
    progress.Part(0.0, kListsEnd).Begin("neighbour search", run.builder.WorkTotal());
    run.builder.SetProgress(progress.progress);
    std::vector<std::thread> team;
    {
        // The threads wait for this lock before they start, so the team is
        // complete (and its size known to the list builder) when they do.
        auto lock = LockWithTimeoutLog(lock_);
        counter_ = -F;
        finished_.assign(T, 0);
        for (int t = 0; t < T; ++t) {
            try {
                team.emplace_back(&ClassSearch::SearchThread, this, std::ref(run), t);
            } catch (const std::system_error&) {
                LogPrintf("Could not start search thread %d; going on with %d.\n", t + 1, std::max(t, 1));
                break;
            }
        }
        // With no thread at all, the launcher searches as thread 0 itself.
        const int searchers = std::max<int>(1, static_cast<int>(team.size()));
        finished_.resize(searchers);
        threadsStarted_ = searchers;
        run.builder.SetWorkers(searchers);
        run.barrier.SetCount(searchers);
    }
    if (team.empty())
        SearchThread(run, 0);
    // Look every 100 ms; a thread that finishes wakes the launcher early.
    for (;;) {
        const unsigned seen = WakeCount();
        {
            auto lock = LockWithTimeoutLog(lock_);
            if (counter_ >= run.total || cancel_.load())
                break;
        }
        Forecast(run);
        WaitForWake(seen);
    }
    for (;;) {
        const unsigned seen = WakeCount();
        {
            auto lock = LockWithTimeoutLog(lock_);
            if (std::all_of(finished_.begin(), finished_.end(), [](char f) { return f != 0; }))
                break;
        }
        WaitForWake(seen);
    }
    for (std::thread& thread : team)
        thread.join();

    const NeighbourTable& table = run.builder.Table();
    lastRun_ = RunInfo();
    lastRun_.method = run.method;
    lastRun_.kernel = run.builder.KernelName();
    lastRun_.descriptions = run.distinct.Count();
    lastRun_.indexBytes = run.builder.IndexMemoryBytes();
    lastRun_.tableEntries = table.EntryCount();
    lastRun_.tableBytes = table.MemoryBytes();
    lastRun_.relationBytes = run.space ? run.space->MatrixBytes() : 0;
    lastRun_.foundBytes = run.found.MemoryBytes();
    lastRun_.searchSeconds = run.searchSeconds;
    lastRun_.growSeconds = SecondsSince(run.start) - run.searchSeconds;
    const auto storing = std::chrono::steady_clock::now();
    // Also after a cancel: the classes found so far are kept.
    run.space.reset();
    run.builder.TakeTable();
    // What a cancelled search stores is no step towards its result: the
    // whole stays where the cancel left it.
    if (Cancelled())
        run.progress = {};
    run.progress.Part(kGrowthEnd, 1.0).Begin("storing classes", FoundClasses::kShards + kSortUnits);
    const bool stored = StoreClasses(run, collection);
    lastRun_.storeSeconds = SecondsSince(storing);
    return stored && !Cancelled();
}

// One search thread: its share of the neighbour lists, then of the tolerance
// relation, then claiming and growing until no object is left.
void ClassSearch::SearchThread(Run& run, int t)
{
    const ThreadContext::Scope scope(run.context);
    {
        auto gate = LockWithTimeoutLog(lock_);
    }
    run.builder.Work(t, cancel_);
    if (t == 0) {
        run.searchSeconds = SecondsSince(run.start);
        if (run.builder.OutOfMemory())
            StopForMemory("the neighbour lists at this epsilon");
    }
    // The tolerance relation among the descriptions, filled by the team.
    run.barrier.ArriveAndWait([&] {
        if (!run.builder.Complete() || cancel_.load())
            return;
        run.spent.store(run.held + run.builder.Table().MemoryBytes());
        try {
            run.space = std::make_unique<GrowthSpace>(run.distinct, run.builder.Table(), run.radius2, true,
                                                      std::min<std::uint64_t>(std::uint64_t{256} << 20,
                                                                              run.budget / 4));
            if (run.spent.fetch_add(run.space->MatrixBytes()) + run.space->MatrixBytes() > run.budget) {
                run.space.reset();
                StopForMemory("the tolerance classes");
                return;
            }
            run.space->AllocateMatrix();
            if (run.space->MatrixBytes() != 0) {
                run.progress.Part(kListsEnd, kRelationEnd).Begin("tolerance relation", run.distinct.Count());
                run.stage.store(Run::kRelating, std::memory_order_release);
            }
        } catch (const std::bad_alloc&) {
            run.space.reset();
            StopForMemory("the tolerance classes");
        }
    });
    if (run.space)
        run.space->FillMatrix(run.progress.progress);
    run.barrier.ArriveAndWait([&] { StartGrowth(run); });
    try {
        if (run.space)
            ClaimAndGrow(run);
    } catch (const std::bad_alloc&) {
        StopForMemory("the tolerance classes");
    }
    {
        auto lock = LockWithTimeoutLog(lock_);
        finished_[t] = 1;
    }
    Wake();
}

// The growth's units of work, from the lengths of the lists, and the
// figures its forecasts start from. Run by the last thread to arrive before
// the growth.
void ClassSearch::StartGrowth(Run& run)
{
    if (!run.space)
        return;
    const int D = run.distinct.Count();
    const NeighbourTable& table = run.builder.Table();
    double cost = 0.0;
    for (int d = 0; d < D; ++d)
        cost += GrowthCost(table.Neighbours(d).size());
    run.growthScale = cost > kMostGrowthUnits ? kMostGrowthUnits / cost : 1.0;
    std::int64_t total = 0;
    for (int d = 0; d < D; ++d)
        total += run.GrowthUnits(d);
    run.growthTotal = total;
    run.spentBeforeGrowth = run.spent.load();
    run.growthStart = std::chrono::steady_clock::now();
    run.progress.Part(kRelationEnd, kGrowthEnd).Begin("class growth", total);
    run.stage.store(Run::kGrowing, std::memory_order_release);
}

// Logs what the pace so far of the stage running says of the time it will
// still take and of the memory the classes will need, when that is long or
// more than the budget; each at most once a run. Any thread.
void ClassSearch::Forecast(Run& run)
{
    const int stage = run.stage.load(std::memory_order_acquire);
    if (stage == Run::kSearching) {
        const double seconds = SecondsSince(run.start);
        const std::int64_t total = run.builder.WorkTotal();
        const double fraction = total > 0 ? static_cast<double>(run.builder.WorkDone()) / total : 0.0;
        if (seconds < forecastAfter_ || fraction <= 0.0 || fraction >= 1.0 || run.saidSearchTime.load())
            return;
        const double left = seconds * (1.0 - fraction) / fraction;
        if (left >= forecastLong_ && !run.saidSearchTime.exchange(true))
            LogPrintf("Estimate: the neighbour search of %s descriptions will take about %s more at its pace so far "
                      "(%s done in %s).\n",
                      Count(run.distinct.Count()).c_str(), FormatDuration(left).c_str(),
                      FormatStagePercent(fraction).c_str(), FormatDuration(seconds).c_str());
        return;
    }
    if (stage != Run::kGrowing || (run.saidGrowthTime.load() && run.saidGrowthMemory.load()))
        return;
    const double seconds = SecondsSince(run.growthStart);
    const double fraction =
        run.growthTotal > 0 ? static_cast<double>(run.growthDone.load()) / run.growthTotal : 0.0;
    if (seconds < forecastAfter_ || fraction <= 0.0 || fraction >= 1.0)
        return;
    const double left = seconds * (1.0 - fraction) / fraction;
    if (left >= forecastLong_ && !run.saidGrowthTime.exchange(true)) {
        const NeighbourTable& table = run.builder.Table();
        int longest = 0;
        for (int d = 0; d < run.distinct.Count(); ++d)
            longest = std::max(longest, table.Neighbours(d).size());
        LogPrintf("Estimate: growing the tolerance classes will take about %s more at its pace so far (%s done in "
                  "%s; the neighbour lists of the %s descriptions hold %s entries, the longest %s).\n",
                  FormatDuration(left).c_str(), FormatStagePercent(fraction).c_str(),
                  FormatDuration(seconds).c_str(), Count(run.distinct.Count()).c_str(),
                  Count(table.EntryCount()).c_str(), Count(longest).c_str());
    }
    // The classes found grow more slowly as the growth goes on (a class is
    // found again from its other members), so this is an upper estimate.
    const std::uint64_t spent = run.spent.load();
    const double classes = spent > run.spentBeforeGrowth ? static_cast<double>(spent - run.spentBeforeGrowth) : 0.0;
    const double projected = static_cast<double>(run.spentBeforeGrowth) + classes / fraction;
    if (projected > static_cast<double>(run.budget) && !run.saidGrowthMemory.exchange(true))
        LogPrintf("Estimate: at their pace so far (%s of the growth done) the tolerance classes will need up to about "
                  "%s, more than the %s a calculation may use; the class search stops if they pass it.\n",
                  FormatStagePercent(fraction).c_str(), MemorySizeText(static_cast<std::uint64_t>(projected)).c_str(),
                  MemorySizeText(run.budget).c_str());
}

// Claims objects one at a time under the lock and grows their classes into
// the found set, counting each one's units of progress once it is grown.
void ClassSearch::ClaimAndGrow(Run& run)
{
    const bool searched = run.builder.Complete();
    std::int64_t c = 0;
    bool stop = false;
    {
        auto lock = LockWithTimeoutLog(lock_);
        counter_ += run.F;
        c = counter_;
        stop = !searched || cancel_.load();
    }
    if (stop || c >= run.total)
        return;
    ClassGrower grower(*run.space);
    GrownClasses grown;
    for (;;) {
        const int X = static_cast<int>(c / run.F);
        grown.Clear();
        // X's objects other than its first grow the same classes; its first
        // grows other ones only when X was met at a tie.
        const bool single = run.distinct.Size(X) == 1;
        if (grower.Grow(X, single, grown) && !single)
            grower.Grow(X, true, grown);
        for (int i = 0; i < grown.Count(); ++i) {
            if (!run.found.Insert(grown.Begin(i), grown.End(i), run.spent, run.budget)) {
                StopForMemory("the tolerance classes");
                return;
            }
        }
        const std::int64_t units = run.GrowthUnits(X);
        run.growthDone.fetch_add(units);
        run.progress.Advance(units);
        Forecast(run);
        {
            auto lock = LockWithTimeoutLog(lock_);
            counter_ += run.F;
            c = counter_;
            stop = cancel_.load();
        }
        if (c >= run.total || stop)
            return;
    }
}

// Gives each found class the objects of its descriptions and puts the classes
// into the collection, keeping any it holds already; false when that would
// pass the memory budget.
bool ClassSearch::StoreClasses(Run& run, ClassCollection& collection)
{
    // Each class gets every object of its descriptions; shard by shard, so
    // that the found classes are freed as the collection grows.
    const DistinctRows& distinct = run.distinct;
    ClassCollection::Builder builder;
    std::size_t freed = 0;  // since the free pages were last returned
    try {
        for (int s = 0; s < FoundClasses::kShards; ++s) {
            const std::size_t held = run.found.MemoryBytes();
            run.found.DrainShard(s, [&](const int* first, const int* last) {
                std::size_t count = 0;
                for (const int* d = first; d != last; ++d)
                    count += static_cast<std::size_t>(distinct.Size(*d));
                int* to = builder.Reserve(count);
                int* end = to;
                for (const int* d = first; d != last; ++d)
                    end = std::copy(distinct.ObjectsBegin(*d), distinct.ObjectsEnd(*d), end);
                if (!distinct.Identity() && last - first > 1)
                    std::sort(to, end);
                builder.Store(to, count);
            });
            run.progress.Advance();
            freed += held - run.found.MemoryBytes();
            if (freed >= kFreedWorthReturning) {
                ReturnFreePages();
                freed = 0;
            }
            if (run.held + builder.MemoryBytes() + run.found.MemoryBytes() > run.budget) {
                StopForMemory("the tolerance classes");
                return false;
            }
        }
        ClassCollection made = builder.Finish(DecimalRanks(run.N));
        run.progress.Advance(kSortUnits);
        if (collection.empty()) {
            collection = std::move(made);
        } else {
            // Classes stored before (an earlier call on the same collection) stay.
            std::vector<ToleranceClass> all = ClassesInOrder(collection);
            for (ClassView c : made)
                all.push_back(c.ToVector());
            collection = ClassCollection::FromClasses(std::move(all));
        }
    } catch (const std::bad_alloc&) {
        StopForMemory("the tolerance classes");
        return false;
    }
    return true;
}

}  // namespace rarure
