#include "core/class_search.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <system_error>
#include <thread>
#include <utility>

#include "core/class_growth.h"
#include "core/description_groups.h"
#include "core/log.h"
#include "core/phase_barrier.h"
#include "core/progress.h"
#include "core/timed_lock.h"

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

// The place of each of the numbers 0 .. N - 1 in the byte-wise order of
// their decimal texts, each followed by a blank (which sorts before every
// digit): 0, 1, 10, 100, ..., 101, ..., 11, ..., 2, ... The texts are visited
// in that order without sorting.
std::vector<int> DecimalRanks(int N)
{
    std::vector<int> rank(static_cast<std::size_t>(std::max(0, N)), 0);
    std::int64_t value = 1;
    for (int r = 1; r < N; ++r) {
        rank[static_cast<std::size_t>(value)] = r;
        if (value * 10 < N) {
            value *= 10;
        } else {
            if (value + 1 >= N)
                value /= 10;
            ++value;
            while (value % 10 == 0)
                value /= 10;
        }
    }
    return rank;
}

// Moves the threads' stretches of classes into the collection, in order.
// Each stretch follows the one before it in key order, so every node goes in
// at the end of the map, and nodes are moved, not copied: nothing is
// allocated here. A class already in the collection stays as it is.
void SpliceInKeyOrder(std::vector<ClassCollection>& stretches, ClassCollection& collection)
{
    for (ClassCollection& stretch : stretches) {
        if (collection.empty()) {
            collection.swap(stretch);
            continue;
        }
        while (!stretch.empty())
            collection.insert(collection.end(), stretch.extract(stretch.begin()));
    }
    stretches.clear();
}

} // namespace

// The distinct classes one thread has found. A class is found again from each
// of its members, so most insertions are repeats; an open-addressing table of
// (hash tag, index) answers the repeats with few memory reads and no
// allocation. Members and entries are kept in blocks that never move, so
// that growing copies nothing and touches each page once.
class ClassSearch::FoundClasses {
public:
    void Insert(const int* first, const int* last)
    {
        if (2 * (count_ + 1) > slots_.size())
            Rehash(std::max<std::size_t>(1024, 2 * slots_.size()));
        const std::uint64_t h = Hash(first, last);
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        const auto size = static_cast<std::uint32_t>(last - first);
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = static_cast<std::size_t>(h) & mask;
        for (; slots_[i].index != 0; i = (i + 1) & mask) {
            if (slots_[i].tag != tag)
                continue;
            const Entry& e = At(slots_[i].index - 1);
            if (e.size == size && std::equal(first, last, e.first))
                return;
        }
        slots_[i] = {tag, static_cast<std::uint32_t>(count_ + 1)};
        if ((count_ & kEntryMask) == 0)
            entryBlocks_.emplace_back(new Entry[kEntryMask + 1]);
        entryBlocks_.back()[count_ & kEntryMask] = {Store(first, last), size};
        ++count_;
    }

    // Ends the insertions: frees the hash table and orders the classes by
    // the key-order rank of their first member (`rank`, per object).
    void Seal(const std::vector<int>& rank)
    {
        std::vector<Slot>().swap(slots_);
        std::vector<std::uint32_t> start(rank.size() + 1, 0);
        for (std::size_t e = 0; e < count_; ++e)
            ++start[rank[At(e).first[0]] + 1];
        for (std::size_t r = 1; r < start.size(); ++r)
            start[r] += start[r - 1];
        std::vector<std::uint32_t> order(count_);
        std::vector<std::uint32_t> next(start.begin(), start.end() - 1);
        for (std::size_t e = 0; e < count_; ++e)
            order[next[rank[At(e).first[0]]]++] = static_cast<std::uint32_t>(e);
        start_ = std::move(start);
        order_ = std::move(order);
    }

    // After Seal: the classes whose first member has rank r, as entry
    // numbers in the order they were found. A set whose sealing failed has
    // no buckets.
    const std::uint32_t* BucketBegin(int r) const { return start_.empty() ? nullptr : order_.data() + start_[r]; }
    const std::uint32_t* BucketEnd(int r) const { return start_.empty() ? nullptr : order_.data() + start_[r + 1]; }
    std::size_t Count() const { return order_.size(); }
    const int* Begin(std::uint32_t e) const { return At(e).first; }
    const int* End(std::uint32_t e) const { return At(e).first + At(e).size; }

private:
    static constexpr std::size_t kEntryMask = (1 << 13) - 1;  // entries per block - 1
    static constexpr std::size_t kBlockInts = 1 << 15;        // members per block, at least

    struct Entry {
        const int* first;
        std::uint32_t size;
    };
    struct Slot {
        std::uint32_t tag;
        std::uint32_t index;  // entry + 1; 0 when free
    };

    static std::uint64_t Hash(const int* first, const int* last)
    {
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(last - first);
        for (const int* m = first; m != last; ++m)
            h = (h ^ static_cast<std::uint32_t>(*m)) * 0xFF51AFD7ED558CCDull;
        return h ^ (h >> 29);
    }

    const Entry& At(std::size_t e) const { return entryBlocks_[e >> 13][e & kEntryMask]; }

    // Copies the members to the current block, or to a new one where they do
    // not fit. Blocks are left uninitialised until written.
    const int* Store(const int* first, const int* last)
    {
        const auto size = static_cast<std::size_t>(last - first);
        if (blockLeft_ < size) {
            const std::size_t length = std::max(kBlockInts, size);
            memberBlocks_.emplace_back(new int[length]);
            blockNext_ = memberBlocks_.back().get();
            blockLeft_ = length;
        }
        int* stored = blockNext_;
        std::copy(first, last, stored);
        blockNext_ += size;
        blockLeft_ -= size;
        return stored;
    }

    void Rehash(std::size_t size)
    {
        slots_.assign(size, Slot{0, 0});
        for (std::size_t e = 0; e < count_; ++e) {
            const std::uint64_t h = Hash(At(e).first, At(e).first + At(e).size);
            std::size_t i = static_cast<std::size_t>(h) & (size - 1);
            while (slots_[i].index != 0)
                i = (i + 1) & (size - 1);
            slots_[i] = {static_cast<std::uint32_t>(h >> 32), static_cast<std::uint32_t>(e + 1)};
        }
    }

    std::vector<std::unique_ptr<int[]>> memberBlocks_;
    int* blockNext_ = nullptr;
    std::size_t blockLeft_ = 0;
    std::vector<std::unique_ptr<Entry[]>> entryBlocks_;
    std::size_t count_ = 0;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> start_;  // once sealed: per rank, into order_
    std::vector<std::uint32_t> order_;  // once sealed: entries by rank of their first member
};

struct ClassSearch::Run {
    Run(const float* rows, int N, int F, float radius2, ExactSearch method, int threads, bool firstClaimProgress,
        ClassCollection& classes)
        : descriptions(rows), N(N), F(F), radius2(radius2), total(static_cast<std::int64_t>(N) * F),
          progressAfterFirstClaim(firstClaimProgress), method(method), builder(method, rows, N, F, radius2, threads),
          collection(classes), rank(DecimalRanks(N)), barrier(threads), found(threads), stretches(threads)
    {
    }

    const float* descriptions;
    int N;
    int F;
    float radius2;
    std::int64_t total;
    bool progressAfterFirstClaim;
    ExactSearch method;
    NeighbourTableBuilder builder;
    ClassCollection& collection;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
    double searchSeconds = 0.0;  // written by thread 0
    // After the growth, thread t stores the distinct classes of every thread
    // whose first members have ranks from boundaries[t] to boundaries[t + 1]
    // (excluded) in key order, so that sorting, keying and allocating are
    // shared out and each class is stored by one thread.
    std::vector<int> rank;                   // per object: rank of its decimal text
    PhaseBarrier barrier;
    std::vector<FoundClasses> found;         // per thread, written by that thread until the barrier
    std::vector<int> boundaries;             // threads + 1 ranks, set at the barrier
    std::vector<ClassCollection> stretches;  // per thread, written by that thread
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
    LogPrintf("Not enough memory for %s; the class search was stopped.\n", what);
    auto lock = LockWithTimeoutLog(lock_);
    cancel_.store(true);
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
    for (auto& group : groups) {
        ClassKey key = MakeClassKey(group);
        collection.try_emplace(std::move(key), std::move(group));
        if (Cancelled())
            return false;
    }
    return true;
}

bool ClassSearch::Search(const float* descriptions, int N, int F, float radius2, const SearchParameters& parameters,
                         int threads, bool progressAfterFirstClaim, ClassCollection& collection)
{
    const int T = std::max(1, threads);
    std::unique_ptr<Run> made;
    try {
        made = std::make_unique<Run>(descriptions, N, F, radius2, ExactSearchForAlgorithm(parameters), T,
                                     progressAfterFirstClaim, collection);
    } catch (const std::bad_alloc&) {
        StopForMemory("the search index");
        return false;
    }
    Run& run = *made;
    if (listMemoryBudget_ != 0)
        run.builder.SetMemoryBudget(listMemoryBudget_);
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
        run.found.resize(searchers);
        run.stretches.resize(searchers);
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
    // Also after a cancel: the classes found so far are kept.
    SpliceInKeyOrder(run.stretches, collection);

    const NeighbourTable& table = run.builder.Table();
    lastRun_.method = run.method;
    lastRun_.kernel = run.builder.KernelName();
    lastRun_.indexBytes = run.builder.IndexMemoryBytes();
    lastRun_.tableEntries = table.EntryCount();
    lastRun_.tableBytes = table.MemoryBytes();
    lastRun_.searchSeconds = run.searchSeconds;
    return !Cancelled();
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
    FoundClasses& found = run.found[t];
    try {
        ClaimAndGrow(run, found);
        found.Seal(run.rank);
    } catch (const std::bad_alloc&) {
        StopForMemory("the tolerance classes");
    }
    // Every thread arrives, also after a cancel or a failure, so that the
    // classes found so far are kept.
    run.barrier.ArriveAndWait([&] { ChooseBoundaries(run); });
    try {
        StoreStretch(run, t);
    } catch (const std::bad_alloc&) {
        StopForMemory("the tolerance classes");
    }
    {
        auto lock = LockWithTimeoutLog(lock_);
        finished_[t] = 1;
    }
    Wake();
}

void ClassSearch::ClaimAndGrow(Run& run, FoundClasses& found)
{
    const NeighbourTable& table = run.builder.Table();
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
    ClassGrower grower(run.descriptions, run.N, run.F, run.radius2);
    GrownClasses grown;
    for (;;) {
        grown.Clear();
        grower.Grow(static_cast<int>(c / run.F), table, grown);
        // A class is found again from each of its members; each thread keeps
        // one copy and the threads' lists are merged at the end.
        for (int i = 0; i < grown.Count(); ++i)
            found.Insert(grown.Begin(i), grown.End(i));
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

void ClassSearch::ChooseBoundaries(Run& run)
{
    // Stretches of about as many found classes each.
    const int stretches = static_cast<int>(run.found.size());
    std::size_t total = 0;
    for (const FoundClasses& found : run.found)
        total += found.Count();
    try {
        run.boundaries.assign(stretches + 1, run.N);
    } catch (const std::bad_alloc&) {
        StopForMemory("the tolerance classes");
        return;
    }
    run.boundaries[0] = 0;
    std::size_t before = 0;  // classes with a first member of lower rank
    int next = 1;
    for (int r = 0; r < run.N && next < stretches; ++r) {
        while (next < stretches && before >= total * next / stretches)
            run.boundaries[next++] = r;
        for (const FoundClasses& found : run.found)
            before += found.BucketEnd(r) - found.BucketBegin(r);
    }
}

void ClassSearch::StoreStretch(Run& run, int t)
{
    if (run.boundaries.size() != run.found.size() + 1)
        return;  // out of memory at the barrier
    // Copies of a class found by several threads have the same first member:
    // sorting the classes of each first member brings them together.
    struct Found {
        std::uint32_t owner;
        std::uint32_t entry;
    };
    auto begin = [&](const Found& f) { return run.found[f.owner].Begin(f.entry); };
    auto end = [&](const Found& f) { return run.found[f.owner].End(f.entry); };
    auto before = [&](const Found& a, const Found& b) {
        return std::lexicographical_compare(begin(a) + 1, end(a), begin(b) + 1, end(b),
                                            [&](int p, int q) { return run.rank[p] < run.rank[q]; });
    };
    std::vector<Found> group;
    ClassCollection& stretch = run.stretches[t];
    for (int r = run.boundaries[t]; r < run.boundaries[t + 1]; ++r) {
        group.clear();
        for (std::size_t owner = 0; owner < run.found.size(); ++owner) {
            const FoundClasses& found = run.found[owner];
            for (const std::uint32_t* e = found.BucketBegin(r); e != found.BucketEnd(r); ++e)
                group.push_back({static_cast<std::uint32_t>(owner), *e});
        }
        std::sort(group.begin(), group.end(), before);
        for (std::size_t i = 0; i < group.size(); ++i) {
            if (i > 0 && std::equal(begin(group[i]), end(group[i]), begin(group[i - 1]), end(group[i - 1])))
                continue;
            ToleranceClass members(begin(group[i]), end(group[i]));
            ClassKey key = MakeClassKey(members);
            // Keys arrive in order: each goes in at the end without a search.
            stretch.emplace_hint(stretch.end(), std::move(key), std::move(members));
        }
    }
}
