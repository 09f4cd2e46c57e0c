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
#include "core/util/run_limits.h"
#include "core/classes/description_groups.h"
#include "core/util/log.h"
#include "core/util/phase_barrier.h"
#include "core/util/progress.h"
#include "core/util/timed_lock.h"

namespace rarure {

namespace {

constexpr std::chrono::milliseconds kPollStep(100);

// 99 for an empty total (no object or no probe function): nothing is left to do.
int Percent99(std::int64_t done, std::int64_t total)
{
    return total > 0 ? static_cast<int>(99 * done / total) : 99;
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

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

// The distinct classes the threads have found, as ascending lists of
// descriptions. A class is found again from each of its members, so most
// insertions are repeats; the set is cut into shards by hash, each with its
// own lock, and each shard's open-addressing table of (hash tag, entry)
// answers the repeats with few memory reads and no allocation. Members and
// entries are kept in blocks that never move, so that growing copies nothing.
class ClassSearch::FoundClasses {
public:
    static constexpr int kShards = 64;

    // False when the memory the set would take passes `budget`.
    bool Insert(const int* first, const int* last, std::atomic<std::uint64_t>& spent, std::uint64_t budget)
    {
        const std::uint64_t h = Hash(first, last);
        Shard& shard = shards_[(h >> 20) % kShards];
        std::lock_guard<std::mutex> lock(shard.mutex);
        return shard.Insert(first, last, h, spent, budget);
    }

    std::size_t MemoryBytes() const
    {
        std::size_t bytes = 0;
        for (const Shard& s : shards_)
            bytes += s.bytes;
        return bytes;
    }

    // Calls visit(first, last) for each class of shard s, then frees the shard.
    template <class Visit>
    void DrainShard(int s, Visit visit)
    {
        Shard& shard = shards_[s];
        for (std::size_t e = 0; e < shard.count; ++e)
            visit(shard.At(e).first, shard.At(e).first + shard.At(e).size);
        shard = Shard();
    }

private:
    static constexpr std::size_t kEntryMask = (1 << 10) - 1;  // entries per block - 1
    static constexpr std::size_t kBlockInts = 1 << 12;        // members per block, at least

    struct Entry {
        const int* first;
        std::uint32_t size;
    };
    struct Slot {
        std::uint32_t tag;
        std::uint32_t index;  // entry + 1; 0 when free
    };

    struct Shard {
        std::mutex mutex;
        std::vector<std::unique_ptr<int[]>> memberBlocks;
        int* blockNext = nullptr;
        std::size_t blockLeft = 0;
        std::vector<std::unique_ptr<Entry[]>> entryBlocks;
        std::size_t count = 0;
        std::vector<Slot> slots;
        std::size_t bytes = 0;

        Shard() = default;
        Shard& operator=(Shard&& other) noexcept
        {
            memberBlocks = std::move(other.memberBlocks);
            blockNext = other.blockNext;
            blockLeft = other.blockLeft;
            entryBlocks = std::move(other.entryBlocks);
            count = other.count;
            slots = std::move(other.slots);
            bytes = other.bytes;
            return *this;
        }

        const Entry& At(std::size_t e) const { return entryBlocks[e >> 10][e & kEntryMask]; }

        bool Charge(std::size_t more, std::atomic<std::uint64_t>& spent, std::uint64_t budget)
        {
            bytes += more;
            return spent.fetch_add(more) + more <= budget;
        }

        bool Insert(const int* first, const int* last, std::uint64_t h, std::atomic<std::uint64_t>& spent,
                    std::uint64_t budget)
        {
            if (2 * (count + 1) > slots.size()) {
                const std::size_t size = std::max<std::size_t>(64, 2 * slots.size());
                if (!Charge((size - slots.size()) * sizeof(Slot), spent, budget))
                    return false;
                Rehash(size);
            }
            const auto tag = static_cast<std::uint32_t>(h >> 32);
            const auto size = static_cast<std::uint32_t>(last - first);
            const std::size_t mask = slots.size() - 1;
            std::size_t i = static_cast<std::size_t>(h) & mask;
            for (; slots[i].index != 0; i = (i + 1) & mask) {
                if (slots[i].tag != tag)
                    continue;
                const Entry& e = At(slots[i].index - 1);
                if (e.size == size && std::equal(first, last, e.first))
                    return true;
            }
            if ((count & kEntryMask) == 0) {
                if (!Charge((kEntryMask + 1) * sizeof(Entry), spent, budget))
                    return false;
                entryBlocks.emplace_back(new Entry[kEntryMask + 1]);
            }
            if (blockLeft < size) {
                const std::size_t length = std::max<std::size_t>(kBlockInts, size);
                if (!Charge(length * sizeof(int), spent, budget))
                    return false;
                memberBlocks.emplace_back(new int[length]);
                blockNext = memberBlocks.back().get();
                blockLeft = length;
            }
            int* stored = blockNext;
            std::copy(first, last, stored);
            blockNext += size;
            blockLeft -= size;
            slots[i] = {tag, static_cast<std::uint32_t>(count + 1)};
            entryBlocks.back()[count & kEntryMask] = {stored, size};
            ++count;
            return true;
        }

        void Rehash(std::size_t size)
        {
            slots.assign(size, Slot{0, 0});
            for (std::size_t e = 0; e < count; ++e) {
                const std::uint64_t h = Hash(At(e).first, At(e).first + At(e).size);
                std::size_t i = static_cast<std::size_t>(h) & (size - 1);
                while (slots[i].index != 0)
                    i = (i + 1) & (size - 1);
                slots[i] = {static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(e + 1)};
            }
        }
    };

    static std::uint64_t Hash(const int* first, const int* last)
    {
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(last - first);
        for (const int* m = first; m != last; ++m)
            h = (h ^ static_cast<std::uint32_t>(*m)) * 0xFF51AFD7ED558CCDull;
        return h ^ (h >> 29);
    }

    Shard shards_[kShards];
};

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
};

void ClassSearch::ClearCancel()
{
    cancel_.store(false);
}

bool ClassSearch::Cancelled() const
{
    return cancel_.load();
}

unsigned ClassSearch::WakeCount()
{
    std::lock_guard<std::mutex> lock(wakeMutex_);
    return wakeCount_;
}

void ClassSearch::WaitForWake(unsigned seen)
{
    std::unique_lock<std::mutex> lock(wakeMutex_);
    wake_.wait_for(lock, kPollStep, [&] { return wakeCount_ != seen; });
}

void ClassSearch::Wake()
{
    {
        std::lock_guard<std::mutex> lock(wakeMutex_);
        ++wakeCount_;
    }
    wake_.notify_all();
}

void ClassSearch::StopForMemory(const char* what)
{
    const std::string reason = OutOfBudgetText(what, budgetInForce_);
    {
        auto lock = LockWithTimeoutLog(lock_);
        // The first reason is the one that stopped the search.
        if (!memoryStop_.empty())
            return;
        memoryStop_ = reason;
        cancel_.store(true);
    }
    LogPrintf("%s; the class search was stopped.\n", reason.c_str());
}

std::string ClassSearch::MemoryStop()
{
    auto lock = LockWithTimeoutLog(lock_);
    return memoryStop_;
}

int ClassSearch::ThreadsStarted()
{
    auto lock = LockWithTimeoutLog(lock_);
    return threadsStarted_;
}

void ClassSearch::TerminateWorkers(int count)
{
    int started = 0;
    {
        auto lock = LockWithTimeoutLog(lock_);
        cancel_.store(true);
        started = threadsStarted_;
    }
    Wake();
    // Only the threads this run started have flags; asking for more waits for
    // those that exist.
    const int waitFor = std::min(count, started);
    for (;;) {
        const unsigned seen = WakeCount();
        {
            auto lock = LockWithTimeoutLog(lock_);
            const int n = std::min(waitFor, static_cast<int>(finished_.size()));
            if (std::all_of(finished_.begin(), finished_.begin() + std::max(0, n), [](char f) { return f != 0; }))
                return;
        }
        WaitForWake(seen);
    }
}

bool ClassSearch::BuildClasses(const float* descriptions, int N, int F, double epsilon2,
                               const SearchParameters& parameters, int threads, bool progressAfterFirstClaim,
                               ClassCollection& collection)
{
    if (epsilon2 == 0.0)
        return GroupClasses(descriptions, N, F, collection);
    return Search(descriptions, N, F, static_cast<float>(epsilon2), parameters, threads, progressAfterFirstClaim,
                  collection);
}

bool ClassSearch::GroupClasses(const float* descriptions, int N, int F, ClassCollection& collection)
{
    {
        auto lock = LockWithTimeoutLog(lock_);
        threadsStarted_ = 0;
        finished_.clear();
    }
    DescriptionGroups groups;
    const bool grouped = GroupEqualDescriptions(descriptions, N, F, [&](int done) {
        SetSharedProgress(Percent99(done, N));
        return !Cancelled();
    }, groups);
    if (!grouped)
        return false;
    ClassCollection::Builder builder;
    for (auto& group : groups) {
        int* to = builder.Reserve(group.size());
        std::copy(group.begin(), group.end(), to);
        builder.Store(to, group.size());
        std::vector<int>().swap(group);
        if (Cancelled())
            return false;
    }
    collection = builder.Finish(DecimalRanks(N));
    return true;
}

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

void ClassSearch::SearchThread(Run& run, int t)
{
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
