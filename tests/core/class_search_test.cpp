#include "core/class_search.h"

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>

#include "core/class_growth.h"
#include "core/progress.h"
#include "core/search_tuning.h"
#include "core/timed_lock.h"
#include "capturing_log.h"
#include "description_tables.h"
#include "engine_test_support.h"

namespace {

using testdata::Shape;
using testdata::TableCase;

SearchParameters WithAlgorithm(int algorithm, int trees = 8)
{
    SearchParameters p;
    p.algorithm = algorithm;
    p.trees = trees;
    return p;
}

ClassCollection Classes(const std::vector<float>& values, int F, double epsilon, int threads = 2,
                        const SearchParameters& parameters = SearchParameters())
{
    ClassSearch search;
    ClassCollection collection;
    const int N = static_cast<int>(values.size()) / F;
    EXPECT_TRUE(search.BuildClasses(values.data(), N, F, epsilon * epsilon, parameters, threads, false, collection));
    return collection;
}

// --- The small cases -------------------------------------------------------

struct SmallCase {
    const char* name;
    std::vector<float> values;
    int F;
    double epsilon;
    int threads;
    std::vector<ToleranceClass> expected;  // in collection order
};

TEST(ClassSearch, SmallCasesGiveTheExpectedClassesInKeyOrder)
{
    const SmallCase cases[] = {
        {"three on a line", {0.0f, 0.5f, 1.0f}, 1, 0.6, 2, {{0, 1}, {1, 2}}},
        {"isolated object", {0.0f, 0.05f, 0.9f}, 1, 0.1, 2, {{0, 1}, {2}}},
        {"equal descriptions", {0.25f, 0.25f, 0.5f, 0.5f, 0.75f}, 1, 0.25, 3, {{0, 1, 2, 3}, {2, 3, 4}}},
        {"epsilon 0 groups equal rows", {0.3f, 0.7f, 0.3f, 0.7f, 0.1f, 0.3f}, 2, 0.0, 2, {{0, 1}, {2}}},
        {"more threads than objects", {0.0f, 0.5f, 1.0f}, 1, 0.6, 8, {{0, 1}, {1, 2}}},
        {"no thread asked for", {0.0f, 0.5f, 1.0f}, 1, 0.6, 0, {{0, 1}, {1, 2}}},
        {"no objects", {}, 1, 0.5, 2, {}},
        // Objects 2, 3 and 10, 11 form pairs, the rest are alone: "10 11 "
        // sorts before "2 3 " because '1' < '2'.
        {"byte-wise key order",
         {0.0f, 0.1f, 0.3f, 0.31f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.2f, 1.21f},
         1,
         0.02,
         2,
         {{0}, {1}, {10, 11}, {2, 3}, {4}, {5}, {6}, {7}, {8}, {9}}},
    };
    for (const SmallCase& c : cases)
        EXPECT_EQ(ClassesInOrder(Classes(c.values, c.F, c.epsilon, c.threads)), c.expected) << c.name;
}

TEST(ClassSearch, EpsilonZeroStartsNoThreadAndEndsAt99)
{
    const std::vector<float> values = {0.5f, 0.25f, 0.5f, 0.125f, 0.25f};
    ClassSearch search;
    ClassCollection collection;
    SetSharedProgress(0);
    ASSERT_TRUE(search.BuildClasses(values.data(), 5, 1, 0.0, SearchParameters(), 4, false, collection));
    EXPECT_EQ(search.ThreadsStarted(), 0);
    EXPECT_EQ(GetSharedProgress(), 99);
    EXPECT_EQ(ClassesInOrder(collection), (std::vector<ToleranceClass>{{0, 2}, {1, 4}, {3}}));
}

TEST(ClassSearch, ThreadedRunStartsTheThreadsAskedForAndEndsAt99)
{
    const auto t = testdata::MakeTable(Shape::Uniform, 200, 3, 0.2, 5);
    for (bool firstClaim : {false, true}) {
        ClassSearch search;
        ClassCollection collection;
        SetSharedProgress(0);
        ASSERT_TRUE(search.BuildClasses(t.values.data(), t.N, t.F, 0.04, SearchParameters(), 3, firstClaim,
                                        collection));
        EXPECT_EQ(search.ThreadsStarted(), 3);
        EXPECT_EQ(GetSharedProgress(), 99);
    }
}

TEST(ClassSearch, ClassKeysListIndicesInAscendingDecimal)
{
    EXPECT_EQ(MakeClassKey({2, 10}), "2 10 ");
    EXPECT_EQ(MakeClassKey({3, 7, 12}), "3 7 12 ");
    EXPECT_EQ(MakeClassKey({0}), "0 ");
    EXPECT_EQ(MakeClassKey({2147483647}), "2147483647 ");
}

TEST(ClassSearch, MembershipCountsAndNumbersClassesInCollectionOrder)
{
    ClassCollection collection;
    for (const ToleranceClass& c : std::vector<ToleranceClass>{{2, 3}, {10, 11}, {3, 10}, {5}})
        collection.emplace(MakeClassKey(c), c);
    ClassMembership membership;
    EXPECT_EQ(membership.CountAt(3), 0);  // before Build
    membership.Build(collection, 12);
    EXPECT_EQ(membership.CountAt(3), 2);
    EXPECT_EQ(membership.CountAt(10), 2);
    EXPECT_EQ(membership.CountAt(0), 0);
    EXPECT_EQ(membership.CountAt(-1), 0);
    EXPECT_EQ(membership.CountAt(12), 0);
    ASSERT_NE(membership.NthAt(10, 1), nullptr);
    EXPECT_EQ(*membership.NthAt(10, 1), (ToleranceClass{10, 11}));  // "10 11 " < "3 10 "
    EXPECT_EQ(*membership.NthAt(10, 2), (ToleranceClass{3, 10}));
    EXPECT_EQ(membership.NthAt(10, 3), nullptr);
    EXPECT_EQ(membership.NthAt(10, 0), nullptr);
}

// --- Exactness ---------------------------------------------------------------

// Every recorded set is pairwise within the radius and cannot take another
// object; every tolerant pair shares a class.
void ExpectSoundClasses(const ClassCollection& collection, const float* values, int N, int F, float radius2,
                        const std::string& where)
{
    auto near = [&](int i, int j) { return DescriptionDistance2(values + i * F, values + j * F, F) <= radius2; };
    std::vector<std::vector<char>> shared(N, std::vector<char>(N, 0));
    for (const auto& entry : collection) {
        const ToleranceClass& c = entry.second;
        for (int i : c)
            for (int j : c) {
                ASSERT_TRUE(near(i, j)) << where << ": " << entry.first;
                shared[i][j] = 1;
            }
        for (int k = 0; k < N; ++k) {
            if (std::binary_search(c.begin(), c.end(), k))
                continue;
            bool all = true;
            for (int m : c)
                all = all && near(k, m);
            ASSERT_FALSE(all) << where << ": " << entry.first << " could take " << k;
        }
    }
    for (int i = 0; i < N; ++i)
        for (int j = 0; j < N; ++j) {
            if (near(i, j)) {
                ASSERT_TRUE(shared[i][j]) << where << ": " << i << " and " << j << " share no class";
            }
        }
}

TEST(ClassSearch, EveryAlgorithmAndTheTunedChoiceGiveTheBruteForceClasses)
{
    const TableCase cases[] = {
        {Shape::Uniform, 5, 2, 0.5},      {Shape::Uniform, 150, 4, 0.25},  {Shape::Uniform, 300, 28, 1.45},
        {Shape::Grid, 200, 3, 0.25},      {Shape::Grid, 250, 12, 0.5},     {Shape::Duplicates, 200, 6, 0.15},
        {Shape::Clusters, 240, 4, 0.12},  {Shape::Clusters, 200, 12, 0.2}, {Shape::NonFinite, 150, 4, 0.4},
        {Shape::Huge, 80, 3, 0.5},
    };
    const struct {
        const char* name;
        SearchParameters parameters;
    } choices[] = {
        {"linear", WithAlgorithm(kSearchLinear)},         {"one kd-tree", WithAlgorithm(kSearchKdTree, 1)},
        {"8 kd-trees", WithAlgorithm(kSearchKdTree, 8)},  {"k-means", WithAlgorithm(kSearchKMeans)},
        {"composite", WithAlgorithm(kSearchComposite)},
    };
    unsigned seed = 100;
    for (const TableCase& c : cases) {
        const auto t = testdata::MakeTable(c.shape, c.N, c.F, c.epsilon, seed++);
        const double epsilon2 = c.epsilon * c.epsilon;
        const float radius2 = static_cast<float>(epsilon2);
        const ClassCollection expected = testdata::BruteForceClasses(t.values.data(), c.N, c.F, radius2);
        ExpectSoundClasses(expected, t.values.data(), c.N, c.F, radius2, Describe(c, "brute force", 1));

        SearchParameters tuned;
        TuneSearchParameters(tuned, t.values.data(), c.N, c.F, epsilon2);
        EXPECT_TRUE(tuned.algorithm == kSearchLinear || (tuned.algorithm == kSearchKdTree && tuned.trees == 1));
        for (int threads : {1, 2, 3, 8}) {
            for (const auto& choice : choices) {
                ClassSearch search;
                ClassCollection found;
                ASSERT_TRUE(search.BuildClasses(t.values.data(), c.N, c.F, epsilon2, choice.parameters, threads,
                                                false, found));
                EXPECT_EQ(found, expected) << Describe(c, choice.name, threads);
            }
            ClassSearch search;
            ClassCollection found;
            ASSERT_TRUE(search.BuildClasses(t.values.data(), c.N, c.F, epsilon2, tuned, threads, true, found));
            EXPECT_EQ(found, expected) << Describe(c, "tuned", threads);
        }
    }
}

// The classes the table growth finds from object x.
std::vector<ToleranceClass> FastGrowth(ClassGrower& grower, const NeighbourTable& table, int x)
{
    GrownClasses grown;
    grower.Grow(x, table, grown);
    std::vector<ToleranceClass> classes;
    for (int i = 0; i < grown.Count(); ++i)
        classes.push_back(grown.Class(i));
    return classes;
}

// The classes the literal growth finds from object x, searching every list
// afresh by trying all rows.
std::vector<ToleranceClass> LiteralGrowth(const testdata::Table& t, float radius2, int x)
{
    std::vector<Neighbour> list;
    std::vector<ToleranceClass> classes;
    GrowClassesLiteral(
        x,
        [&](int k, std::vector<int>& out) {
            LinearNeighbours(t.values.data(), t.N, t.F, radius2, k, list);
            out.clear();
            for (const Neighbour& n : list)
                out.push_back(n.index);
        },
        classes);
    return classes;
}

TEST(ClassSearch, TableGrowthFindsExactlyTheLiteralGrowthsClasses)
{
    const TableCase cases[] = {
        {Shape::Clusters, 400, 4, 0.15},  // classes of dozens of objects
        {Shape::Clusters, 300, 12, 0.3},
        {Shape::Grid, 300, 2, 0.25},      // many equal distances
        {Shape::Duplicates, 200, 3, 0.3},
        {Shape::Uniform, 300, 3, 0.3},
    };
    unsigned seed = 200;
    for (const TableCase& c : cases) {
        const auto t = testdata::MakeTable(c.shape, c.N, c.F, c.epsilon, seed++);
        const float radius2 = static_cast<float>(c.epsilon * c.epsilon);
        NeighbourTable table;
        ASSERT_TRUE(BuildNeighbourTable(ExactSearch::Linear, t.values.data(), c.N, c.F, radius2, 1, nullptr, table));
        ClassGrower grower(t.values.data(), c.N, c.F, radius2);
        std::size_t largest = 0;
        for (int x = 0; x < c.N; ++x) {
            const auto fast = FastGrowth(grower, table, x);
            ASSERT_EQ(fast, LiteralGrowth(t, radius2, x)) << Describe(c, "growth", 1) << ", object " << x;
            for (const auto& members : fast)
                largest = std::max(largest, members.size());
        }
        if (c.shape == Shape::Clusters) {
            EXPECT_GE(largest, 10u) << "the workload should have large classes";
        }
    }
}

// Lists longer than the grower keeps rows for: rows are recomputed each time.
TEST(ClassSearch, TableGrowthOnVeryLongListsFindsTheLiteralGrowthsClasses)
{
    auto t = testdata::MakeTable(Shape::Grid, 2100, 2, 0.0, 31);
    for (float& v : t.values)
        v = v < 0.5f ? 0.0f : v < 0.8f ? 0.125f : 0.25f;  // three levels per feature
    // Objects at the middle level of both features have every object in
    // their list.
    const float radius2 = 2 * 0.125f * 0.125f;
    NeighbourTable table;
    ASSERT_TRUE(BuildNeighbourTable(ExactSearch::Linear, t.values.data(), t.N, t.F, radius2, 2, nullptr, table));
    ClassGrower grower(t.values.data(), t.N, t.F, radius2);
    std::vector<int> objects;
    for (int x = 0; x < t.N && objects.size() < 2; ++x)
        if (table.Neighbours(x).size() == t.N)
            objects.push_back(x);
    objects.push_back(0);
    int longest = 0;
    for (int x : objects) {
        longest = std::max(longest, table.Neighbours(x).size());
        ASSERT_EQ(FastGrowth(grower, table, x), LiteralGrowth(t, radius2, x)) << "object " << x;
    }
    EXPECT_GT(longest, 2048);
}

// --- Cancel and the lock -----------------------------------------------------

// A table dense enough that the class search takes a while.
testdata::Table LongWorkload()
{
    return testdata::MakeTable(Shape::Clusters, 8000, 4, 0.3, 11);
}

TEST(ClassSearch, TerminateWorkersStopsARunningSearch)
{
    const auto t = LongWorkload();
    ClassSearch search;
    ClassCollection collection;
    SetSharedProgress(0);
    auto run = std::async(std::launch::async, [&] {
        return search.BuildClasses(t.values.data(), t.N, t.F, t.epsilon * t.epsilon, WithAlgorithm(kSearchKdTree, 1),
                                   2, false, collection);
    });
    // Wait until the threads are claiming objects, then cancel.
    ASSERT_TRUE(WaitForSearchProgress());
    search.TerminateWorkers(2);
    EXPECT_TRUE(search.Cancelled());
    EXPECT_FALSE(run.get());
    EXPECT_LT(GetSharedProgress(), 99);
    EXPECT_EQ(search.ThreadsStarted(), 2);
    // Classes stored before the cancel stay.
    EXPECT_FALSE(collection.empty());
    // Asking for more threads than were started waits only for those: it
    // returns at once and the search stays cancelled.
    auto again = std::async(std::launch::async, [&] { search.TerminateWorkers(16); });
    EXPECT_EQ(again.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    again.get();
    EXPECT_TRUE(search.Cancelled());
}

TEST(ClassSearch, CancelBeforeTheSearchEndsItAtOnce)
{
    const auto t = LongWorkload();
    for (double epsilon : {0.0, 0.2}) {
        ClassSearch search;
        search.TerminateWorkers(4);  // no run yet: just sets the flag
        EXPECT_TRUE(search.Cancelled());
        ClassCollection collection;
        EXPECT_FALSE(search.BuildClasses(t.values.data(), t.N, t.F, epsilon * epsilon, SearchParameters(), 2, false,
                                         collection));
        EXPECT_TRUE(collection.empty()) << "epsilon " << epsilon;
        search.ClearCancel();
        EXPECT_FALSE(search.Cancelled());
    }
}

TEST(ClassSearch, EveryWaitStepWithoutTheLockIsLogged)
{
    ScopedCapturingLog log;
    std::timed_mutex mutex;
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&] {
        std::lock_guard<std::timed_mutex> lock(mutex);
        held.set_value();
        release.get_future().wait();
    });
    held.get_future().wait();
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(130));
        release.set_value();
    });
    {
        auto lock = LockWithTimeoutLog(mutex, std::chrono::milliseconds(50));
        EXPECT_TRUE(lock.owns_lock());
    }
    holder.join();
    releaser.join();
    ASSERT_GE(log.messages.size(), 2u);
    for (const std::string& m : log.messages)
        EXPECT_EQ(m, "Timeout waiting for mutex\n");
}

TEST(ClassSearch, ListsTooLargeForMemoryStopTheSearchWithAMessage)
{
    ScopedCapturingLog log;
    const auto t = testdata::MakeTable(Shape::Uniform, 3000, 4, 0.0, 13);
    ClassSearch search;
    search.SetListMemoryBudget(100000);
    ClassCollection collection;
    EXPECT_FALSE(search.BuildClasses(t.values.data(), t.N, t.F, 0.25, WithAlgorithm(kSearchLinear), 2, false,
                                     collection));
    EXPECT_TRUE(search.Cancelled());
    EXPECT_TRUE(collection.empty());
    wxLog::FlushActive();
    EXPECT_TRUE(log.Has("Not enough memory for the neighbour lists at this epsilon; the class search was stopped.\n"));
}

TEST(ClassSearch, TuningWritesTheSelectionFieldsIntoTheBlock)
{
    const auto t = testdata::MakeTable(Shape::Uniform, 500, 4, 0.1, 9);
    SearchParameters p;
    p.targetPrecision = 0.3f;
    p.buildWeight = 2.0f;
    p.memoryWeight = 1.0f;
    p.sampleFraction = 0.1f;
    p.algorithm = kSearchComposite;
    TuneSearchParameters(p, t.values.data(), t.N, t.F, 0.01);
    EXPECT_EQ(p.targetPrecision, 0.8f);
    EXPECT_EQ(p.buildWeight, 0.0f);
    EXPECT_EQ(p.memoryWeight, 0.0f);
    EXPECT_EQ(p.sampleFraction, 1.0f);
    EXPECT_EQ(p.logLevel, 0);
    EXPECT_TRUE(p.algorithm == kSearchLinear || (p.algorithm == kSearchKdTree && p.trees == 1));
}

} // namespace
