// The class search at epsilon above 0: one run's state, the launcher, the
// search threads (the neighbour lists, the tolerance relation, then claiming
// and growing classes) and storing the found classes into the collection.
#include "core/classes/class_search.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <malloc.h>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "core/classes/class_growth.h"
#include "core/classes/class_search_internal.h"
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
void ReturnFreePages()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

} // namespace

// What one threaded run shares among its threads and the launcher.
struct ClassSearch::Run {
    Run(const float* rows, int N, int F, float radius2, ExactSearch method, int threads, bool firstClaimProgress,
        std::uint64_t budget)
        : descriptions(rows), N(N), F(F), radius2(radius2), progressAfterFirstClaim(firstClaimProgress),
          method(method), distinct(rows, N, F), total(static_cast<std::int64_t>(distinct.Count()) * F),
          builder(method, distinct.Rows(), distinct.Count(), F, radius2, threads), budget(budget),
          barrier(threads)
    {
    }

    const float* descriptions;
    int N;
    int F;
    float radius2;
    bool progressAfterFirstClaim;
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
};

// Epsilon 0 takes the grouping; any other epsilon the threaded search.
bool ClassSearch::BuildClasses(const float* descriptions, int N, int F, double epsilon2,
                               const SearchParameters& parameters, int threads, bool progressAfterFirstClaim,
                               ClassCollection& collection)
{
    if (epsilon2 == 0.0)
        return GroupClasses(descriptions, N, F, collection);
    return Search(descriptions, N, F, static_cast<float>(epsilon2), parameters, threads, progressAfterFirstClaim,
                  collection);
}

// Starts the team, waits until the objects are claimed (or the search is
// cancelled) and the threads have finished, records the run and stores the
// classes found.
bool ClassSearch::Search(const float* descriptions, int N, int F, float radius2, const SearchParameters& parameters,
                         int threads, bool progressAfterFirstClaim, ClassCollection& collection)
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
        LogPrintf("%s", note.c_str());
        lastNote_ = note;
    }
    try {
        made = std::make_unique<Run>(descriptions, N, F, radius2, ExactSearchForAlgorithm(parameters), T,
                                     progressAfterFirstClaim, budget);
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
        } catch (const std::bad_alloc&) {
            run.space.reset();
            StopForMemory("the tolerance classes");
        }
    });
    if (run.space)
        run.space->FillMatrix();
    run.barrier.ArriveAndWait([] {});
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

// Claims objects one at a time under the lock and grows their classes into
// the found set, setting SharedProgress after each claim.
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
        if (run.progressAfterFirstClaim && c <= run.total)
            SetSharedProgress(Percent99(c, run.total));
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
        {
            auto lock = LockWithTimeoutLog(lock_);
            counter_ += run.F;
            c = counter_;
            stop = cancel_.load();
            // Set while the claim is held, so that the value only rises.
            if (c <= run.total)
                SetSharedProgress(Percent99(c, run.total));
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
    try {
        for (int s = 0; s < FoundClasses::kShards; ++s) {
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
            ReturnFreePages();
            if (run.held + builder.MemoryBytes() + run.found.MemoryBytes() > run.budget) {
                StopForMemory("the tolerance classes");
                return false;
            }
        }
        ClassCollection made = builder.Finish(DecimalRanks(run.N));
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
