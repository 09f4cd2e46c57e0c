#include "core/class_search.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <queue>
#include <system_error>
#include <thread>
#include <utility>

#include "core/class_growth.h"
#include "core/description_groups.h"
#include "core/log.h"
#include "core/progress.h"
#include "core/timed_lock.h"

namespace {

constexpr std::chrono::milliseconds kPollStep(100);

int Percent99(std::int64_t done, std::int64_t total)
{
    return static_cast<int>(99 * done / total);
}

double SecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// One thread's classes with their keys, in key order.
using KeyedClasses = std::vector<std::pair<ClassKey, ToleranceClass>>;

// A number whose order is the byte-wise order of the member written in
// decimal and followed by a blank: the digits aligned to the left, then the
// number of digits, so that "1 " < "10 " < "100 " < "11 " < "2 ".
std::uint64_t DecimalOrder(int member)
{
    std::uint64_t scaled = static_cast<std::uint32_t>(member);
    int digits = 1;
    for (std::uint64_t v = scaled; v >= 10; v /= 10)
        ++digits;
    for (int d = digits; d < 10; ++d)
        scaled *= 10;
    return scaled * 16 + digits;
}

// Merges the threads' sorted lists into the collection; a class found by
// several threads is stored once. Entries arrive in key order, so each
// insertion lands at the end of the map without a search.
void MergeIntoCollection(std::vector<KeyedClasses>& lists, ClassCollection& collection)
{
    using Head = std::pair<const ClassKey*, std::size_t>;  // key, list
    auto later = [](const Head& a, const Head& b) { return *b.first < *a.first; };
    std::priority_queue<Head, std::vector<Head>, decltype(later)> heads(later);
    std::vector<std::size_t> next(lists.size(), 0);
    for (std::size_t l = 0; l < lists.size(); ++l)
        if (!lists[l].empty())
            heads.push({&lists[l][0].first, l});
    while (!heads.empty()) {
        const std::size_t l = heads.top().second;
        heads.pop();
        auto& entry = lists[l][next[l]];
        collection.try_emplace(collection.end(), std::move(entry.first), std::move(entry.second));
        if (++next[l] < lists[l].size())
            heads.push({&lists[l][next[l]].first, l});
    }
    lists.clear();
}

} // namespace

// The distinct classes one thread has found. A class is found again from each
// of its members, so most insertions are repeats; the members are kept one
// after another and an open-addressing table of (hash tag, index) answers the
// repeats with few memory reads and no allocation.
class ClassSearch::FoundClasses {
public:
    void Insert(const int* first, const int* last)
    {
        if (2 * (entries_.size() + 1) > slots_.size())
            Rehash(std::max<std::size_t>(1024, 2 * slots_.size()));
        std::uint64_t h = 0x9E3779B97F4A7C15ull ^ static_cast<std::uint64_t>(last - first);
        for (const int* m = first; m != last; ++m)
            h = (h ^ static_cast<std::uint32_t>(*m)) * 0xFF51AFD7ED558CCDull;
        h ^= h >> 29;
        const auto tag = static_cast<std::uint32_t>(h >> 32);
        const std::size_t mask = slots_.size() - 1;
        std::size_t i = static_cast<std::size_t>(h) & mask;
        const std::size_t size = static_cast<std::size_t>(last - first);
        for (; slots_[i].index != 0; i = (i + 1) & mask) {
            if (slots_[i].tag != tag)
                continue;
            const Entry& e = entries_[slots_[i].index - 1];
            if (e.size == size && std::equal(first, last, members_.begin() + e.offset))
                return;
        }
        slots_[i] = {tag, static_cast<std::uint32_t>(entries_.size() + 1)};
        entries_.push_back({h, members_.size(), size});
        members_.insert(members_.end(), first, last);
    }

    // Empties this set into a list sorted by class key.
    KeyedClasses TakeSortedByKey()
    {
        // Sorted by numbers in the keys' byte-wise order: the first member's
        // decides most comparisons without reading the members.
        struct Item {
            std::uint64_t first;
            std::size_t entry;
        };
        std::vector<Item> order;
        order.reserve(entries_.size());
        for (std::size_t e = 0; e < entries_.size(); ++e)
            order.push_back({DecimalOrder(members_[entries_[e].offset]), e});
        auto members = [this](std::size_t e) { return members_.begin() + entries_[e].offset; };
        std::sort(order.begin(), order.end(), [&](const Item& a, const Item& b) {
            if (a.first != b.first)
                return a.first < b.first;
            const auto aFirst = members(a.entry);
            const auto bFirst = members(b.entry);
            return std::lexicographical_compare(aFirst + 1, aFirst + entries_[a.entry].size, bFirst + 1,
                                                bFirst + entries_[b.entry].size, [](int p, int q) {
                                                    return DecimalOrder(p) < DecimalOrder(q);
                                                });
        });
        KeyedClasses keyed;
        keyed.reserve(order.size());
        for (const Item& item : order) {
            const auto first = members(item.entry);
            ToleranceClass members(first, first + entries_[item.entry].size);
            ClassKey key = MakeClassKey(members);
            keyed.emplace_back(std::move(key), std::move(members));
        }
        *this = FoundClasses();
        return keyed;
    }

private:
    struct Entry {
        std::uint64_t hash;
        std::size_t offset;
        std::size_t size;
    };
    struct Slot {
        std::uint32_t tag;
        std::uint32_t index;  // into entries_ + 1; 0 when free
    };

    void Rehash(std::size_t size)
    {
        slots_.assign(size, Slot{0, 0});
        for (std::size_t e = 0; e < entries_.size(); ++e) {
            std::size_t i = static_cast<std::size_t>(entries_[e].hash) & (size - 1);
            while (slots_[i].index != 0)
                i = (i + 1) & (size - 1);
            slots_[i] = {static_cast<std::uint32_t>(entries_[e].hash >> 32), static_cast<std::uint32_t>(e + 1)};
        }
    }

    std::vector<int> members_;
    std::vector<Entry> entries_;
    std::vector<Slot> slots_;
};

struct ClassSearch::Run {
    Run(const float* rows, int N, int F, float radius2, ExactSearch method, int threads, bool firstClaimProgress,
        ClassCollection& classes)
        : descriptions(rows), N(N), F(F), radius2(radius2), total(static_cast<std::int64_t>(N) * F),
          progressAfterFirstClaim(firstClaimProgress), method(method), builder(method, rows, N, F, radius2, threads),
          collection(classes)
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
    double searchSeconds = 0.0;         // written by thread 0
    std::vector<KeyedClasses> results;  // per thread, written by that thread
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
        ClassKey key = MakeClassKey(group.second);
        collection.try_emplace(std::move(key), std::move(group.second));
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
                LogPrintf("Could not start search thread %d; going on with %d.\n", t + 1, t);
                break;
            }
        }
        finished_.resize(team.size());
        run.results.resize(team.size());
        threadsStarted_ = static_cast<int>(team.size());
        run.builder.SetWorkers(static_cast<int>(team.size()));
    }
    if (team.empty()) {
        cancel_.store(true);
        return false;
    }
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
    try {
        MergeIntoCollection(run.results, collection);
    } catch (const std::bad_alloc&) {
        StopForMemory("the tolerance classes");
    }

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
    FoundClasses found;
    try {
        ClaimAndGrow(run, found);
        run.results[t] = found.TakeSortedByKey();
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
