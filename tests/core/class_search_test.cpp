/*
 * Checks the class search against references that are slow but simple: hand-written classes, a
 * brute force over all pairs, and a literal growth that searches each neighbour list afresh.
 * Tables come from a seeded generator or are written out, go through BuildClasses or the growth
 * classes beneath it, and the results are compared exactly, order included. Cancelling, memory
 * budgets, the timed lock and parameter tuning are exercised as well. The progress value and the
 * log sink are shared by the whole program, so tests that read progress reset it first, and tests
 * that read the log install a scoped sink.
 */
#include "core/classes/class_search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/classes/class_growth.h"
#include "core/util/progress.h"
#include "core/util/run_limits.h"
#include "core/search/search_tuning.h"
#include "core/util/timed_lock.h"
#include "capturing_log.h"
#include "description_tables.h"
#include "engine_test_support.h"

using namespace rarure;

namespace {

using testdata::Shape;
using testdata::TableCase;

// Fields other than the algorithm and the number of trees keep their defaults.
SearchParameters WithAlgorithm(int algorithm, int trees = 8)
{
    SearchParameters p;
    p.algorithm = algorithm;
    p.trees = trees;
    return p;
}

// Runs one search on a table given as a flat list of rows. The row count is derived from the
// length, so six values with F = 2 make three rows, and an empty list makes none; F must not be 0.
// BuildClasses takes the squared radius, hence epsilon * epsilon. A failed run is reported but
// does not stop the test, and whatever was collected is still returned.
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
    // Two rows are tolerant when their distance is at most epsilon. In the first case 0 and 0.5
    // are 0.5 apart and fit within 0.6, while 0 and 1 do not, which leaves two overlapping
    // classes. In the third case 0.25 and 0.5 lie exactly at the radius and still count; these
    // values and their squares are exact in binary, so rounding cannot tip the comparison.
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
    // The value 0.5 stands at 0 and 2, 0.25 at 1 and 4, and 0.125 at 3 alone. With radius 0 the
    // classes are just these groups of equal rows, so the four threads asked for are not started.
    const std::vector<float> values = {0.5f, 0.25f, 0.5f, 0.125f, 0.25f};
    ClassSearch search;
    ClassCollection collection;
    // Progress outlives a single run, so a 99 left by an earlier test would satisfy the check
    // below without this reset.
    SetSharedProgress(0);
    ASSERT_TRUE(search.BuildClasses(values.data(), 5, 1, 0.0, SearchParameters(), 4, false, collection));
    EXPECT_EQ(search.ThreadsStarted(), 0);
    EXPECT_EQ(GetSharedProgress(), 99);
    EXPECT_EQ(ClassesInOrder(collection), (std::vector<ToleranceClass>{{0, 2}, {1, 4}, {3}}));
}

TEST(ClassSearch, ThreadedRunStartsTheThreadsAskedForAndEndsAt99)
{
    const auto t = testdata::MakeTable(Shape::Uniform, 200, 3, 0.2, 5);
    // Neither value of the flag may change the number of threads started or the final progress.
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
    // Each index is followed by a space, the last one too. A space sorts before the digits, so a
    // key starting with "1 " comes before one starting with "10 ".
    EXPECT_EQ(MakeClassKey({2, 10}), "2 10 ");
    EXPECT_EQ(MakeClassKey({3, 7, 12}), "3 7 12 ");
    EXPECT_EQ(MakeClassKey({0}), "0 ");
    EXPECT_EQ(MakeClassKey({2147483647}), "2147483647 ");
}

TEST(ClassSearch, MembershipCountsAndNumbersClassesInCollectionOrder)
{
    // The second {2, 3} has the same key as the first and is stored once, so five lists give four
    // classes. Their order is "10 11 ", "2 3 ", "3 10 ", "5 ", and this is the order in which
    // NthAt counts the classes of an object.
    const ClassCollection collection =
        ClassCollection::FromClasses({{2, 3}, {10, 11}, {3, 10}, {5}, {2, 3}});
    EXPECT_EQ(collection.size(), 4u);
    ClassMembership membership;
    EXPECT_EQ(membership.CountAt(3), 0);  // before Build
    // Built for objects 0 to 11: 12 and -1 lie outside and count 0, just like object 0, which is
    // in no class.
    membership.Build(collection, 12);
    EXPECT_EQ(membership.CountAt(3), 2);
    EXPECT_EQ(membership.CountAt(10), 2);
    EXPECT_EQ(membership.CountAt(0), 0);
    EXPECT_EQ(membership.CountAt(-1), 0);
    EXPECT_EQ(membership.CountAt(12), 0);
    EXPECT_EQ(membership.NthAt(10, 1).ToVector(), (ToleranceClass{10, 11}));  // "10 11 " < "3 10 "
    EXPECT_EQ(membership.NthAt(10, 2).ToVector(), (ToleranceClass{3, 10}));
    // Classes of an object are numbered from 1, so 0 and a number past its count both give an
    // empty view.
    EXPECT_TRUE(membership.NthAt(10, 3).empty());
    EXPECT_TRUE(membership.NthAt(10, 0).empty());
}

// --- Exactness ---------------------------------------------------------------

// Every recorded set is pairwise within the radius and cannot take another
// object; every tolerant pair shares a class.
void ExpectSoundClasses(const ClassCollection& collection, const float* values, int N, int F, float radius2,
                        const std::string& where)
{
    // Compares squared distance with squared radius, the boundary included. A distance that comes
    // out as NaN fails the comparison, so a row with such a distance even to itself is near
    // nothing.
    auto near = [&](int i, int j) { return DescriptionDistance2(values + i * F, values + j * F, F) <= radius2; };
    // Marks the pairs that some class holds; the last loop reads it once all classes have been
    // seen.
    std::vector<std::vector<char>> shared(N, std::vector<char>(N, 0));
    for (const ClassView view : collection) {
        const ToleranceClass c = view.ToVector();
        const ClassKey key = MakeClassKey(c);
        for (int i : c)
            for (int j : c) {
                // A failing ASSERT leaves only this helper, not the test that called it. The loops
                // include i == j, so a member must also be near itself.
                ASSERT_TRUE(near(i, j)) << where << ": " << key;
                shared[i][j] = 1;
            }
        for (int k = 0; k < N; ++k) {
            // The binary search relies on the members being in ascending order. Members are
            // skipped because only an outside object can extend a class.
            if (std::binary_search(c.begin(), c.end(), k))
                continue;
            // Stays true only if k is near each member, which would mean the class is not maximal.
            // An empty class would leave it true for any k and so fail too.
            bool all = true;
            for (int m : c)
                all = all && near(k, m);
            ASSERT_FALSE(all) << where << ": " << key << " could take " << k;
        }
    }
    // Covers i == j as well: an object that is near itself but nothing else must still appear in a
    // class of its own.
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
        {Shape::Huge, 80, 3, 0.5},        {Shape::Grid, 300, 2, 0.4},      {Shape::Duplicates, 300, 2, 0.45},
    };
    const struct {
        const char* name;
        SearchParameters parameters;
    } choices[] = {
        {"linear", WithAlgorithm(kSearchLinear)},         {"one kd-tree", WithAlgorithm(kSearchKdTree, 1)},
        {"8 kd-trees", WithAlgorithm(kSearchKdTree, 8)},  {"k-means", WithAlgorithm(kSearchKMeans)},
        {"composite", WithAlgorithm(kSearchComposite)},
    };
    // Each case takes the next seed, so the tables differ between cases but are the same from run
    // to run.
    unsigned seed = 100;
    for (const TableCase& c : cases) {
        const auto t = testdata::MakeTable(c.shape, c.N, c.F, c.epsilon, seed++);
        const double epsilon2 = c.epsilon * c.epsilon;
        // Rounded to float once, so that the brute force and the soundness check decide pairs at
        // the edge of the radius alike.
        const float radius2 = static_cast<float>(epsilon2);
        const ClassCollection expected = testdata::BruteForceClasses(t.values.data(), c.N, c.F, radius2);
        // The reference is checked on its own terms before it serves as the measure for the
        // search.
        ExpectSoundClasses(expected, t.values.data(), c.N, c.F, radius2, Describe(c, "brute force", 1));

        SearchParameters tuned;
        TuneSearchParameters(tuned, t.values.data(), c.N, c.F, epsilon2);
        // Tuning may choose only the linear search or a single kd-tree.
        EXPECT_TRUE(tuned.algorithm == kSearchLinear || (tuned.algorithm == kSearchKdTree && tuned.trees == 1));
        // Collections are compared whole, so neither the thread count nor the algorithm may change
        // the classes or their order.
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
            // The tuned run passes true for the flag that the loop above passes as false, so both
            // settings are held to the same classes.
            ASSERT_TRUE(search.BuildClasses(t.values.data(), c.N, c.F, epsilon2, tuned, threads, true, found));
            EXPECT_EQ(found, expected) << Describe(c, "tuned", threads);
        }
    }
}

// The classes the description growth finds from object x, as lists of
// objects: each description's objects in place of it.
struct DescriptionGrowth {
    DescriptionGrowth(const testdata::Table& t, float radius2, bool allowMatrix)
        : rows(t.values.data(), t.N, t.F)
    {
        // The table holds neighbours between descriptions, not between objects: it is built from
        // the distinct rows and their count. Indices read from it must go through `rows` to become
        // objects.
        EXPECT_TRUE(BuildNeighbourTable(ExactSearch::Linear, rows.Rows(), rows.Count(), t.F, radius2, 2, nullptr,
                                        table));
        // The order matters: the space needs the finished table, the matrix must be allocated
        // before it is filled, and the grower works on the filled space.
        space = std::make_unique<GrowthSpace>(rows, table, radius2, allowMatrix);
        space->AllocateMatrix();
        space->FillMatrix();
        grower = std::make_unique<ClassGrower>(*space);
    }

    // Turns grown classes of descriptions into classes of objects. If description 0 stands for
    // objects 0 and 2 and description 1 for 1 and 5, the members are gathered as 0, 2, 1, 5, and
    // only sorting gives the ascending list that the literal growth is compared with.
    std::vector<ToleranceClass> Objects(const GrownClasses& grown) const
    {
        std::vector<ToleranceClass> classes;
        for (int i = 0; i < grown.Count(); ++i) {
            ToleranceClass members;
            for (const int* d = grown.Begin(i); d != grown.End(i); ++d)
                members.insert(members.end(), rows.ObjectsBegin(*d), rows.ObjectsEnd(*d));
            std::sort(members.begin(), members.end());
            classes.push_back(members);
        }
        return classes;
    }

    // The classes object x grows, and whether its description met a tie.
    std::vector<ToleranceClass> From(int x, bool* tied = nullptr)
    {
        GrownClasses grown;
        // A row with a NaN belongs to no description and has index -1. It grows no class, and
        // `tied` is then left unwritten.
        const int X = rows.Of(x);
        if (X < 0)
            return {};
        // The second argument tells the grower whether x is the first object of its description.
        // Where distances tie, the first object and the others can grow different classes, so it
        // cannot be fixed to one value.
        const bool t = grower->Grow(X, x == rows.First(X), grown);
        if (tied)
            *tied = t;
        return Objects(grown);
    }

    // The members stand in the order they are built, so destruction runs backwards and the grower
    // goes before the space, and the space before the table and rows it was made from.
    DistinctRows rows;
    NeighbourTable table;
    std::unique_ptr<GrowthSpace> space;
    std::unique_ptr<ClassGrower> grower;
};

// The classes the literal growth finds from object x, searching every list
// afresh by trying all rows.
std::vector<ToleranceClass> LiteralGrowth(const testdata::Table& t, float radius2, int x)
{
    // Scratch for the neighbours, declared outside the callback so that its storage is reused from
    // one list to the next.
    std::vector<Neighbour> list;
    std::vector<ToleranceClass> classes;
    GrowClassesLiteral(
        x,
        [&](int k, std::vector<int>& out) {
            // Scans all rows for each request and uses neither the neighbour table nor the matrix,
            // so a mistake in either cannot show up on both sides of the comparison.
            LinearNeighbours(t.values.data(), t.N, t.F, radius2, k, list);
            out.clear();
            for (const Neighbour& n : list)
                out.push_back(n.index);
        },
        classes);
    return classes;
}

// Rows on a grid of `levels` values per feature: many equal rows, and
// distances equal to each other and to the radius everywhere.
testdata::Table Quantised(int N, int F, int levels, double epsilon, unsigned seed)
{
    // Each value is rounded down to a multiple of 1 / levels: with 12 levels, 0.3 becomes
    // floor(3.6) / 12 = 0.25. The table's epsilon is left as it was.
    auto t = testdata::MakeTable(testdata::Shape::Uniform, N, F, epsilon, seed);
    for (float& v : t.values)
        v = std::floor(v * levels) / levels;
    return t;
}

TEST(ClassSearch, DescriptionGrowthFindsExactlyTheLiteralGrowthsClasses)
{
    struct Case {
        const char* name;
        testdata::Table table;
    };
    const Case cases[] = {
        {"clusters: classes of dozens of objects", testdata::MakeTable(Shape::Clusters, 400, 4, 0.15, 200)},
        {"clusters, 12 features", testdata::MakeTable(Shape::Clusters, 300, 12, 0.3, 201)},
        {"grid: many equal distances", testdata::MakeTable(Shape::Grid, 300, 2, 0.25, 202)},
        {"copies of a few rows", testdata::MakeTable(Shape::Duplicates, 200, 3, 0.3, 203)},
        {"uniform", testdata::MakeTable(Shape::Uniform, 300, 3, 0.3, 204)},
        {"dense: most objects tolerant", testdata::MakeTable(Shape::Clusters, 350, 4, 0.35, 205)},
        {"dense copies", testdata::MakeTable(Shape::Duplicates, 400, 2, 0.45, 206)},
        {"dense grid: equal rows and ties", testdata::MakeTable(Shape::Grid, 400, 2, 0.4, 207)},
        {"quantised like integer averages", Quantised(500, 3, 12, 0.2, 208)},
        {"quantised, one feature", Quantised(300, 1, 20, 0.16, 209)},
        {"non-finite and tiny values", testdata::MakeTable(Shape::NonFinite, 150, 4, 0.4, 210)},
    };
    for (const Case& c : cases) {
        const testdata::Table& t = c.table;
        // Taken from the table rather than from the case, since each table carries the epsilon it
        // was made with.
        const float radius2 = static_cast<float>(t.epsilon * t.epsilon);
        // The growth must find the same classes with and without the precomputed matrix. The
        // counters below start afresh for each setting.
        for (bool matrix : {true, false}) {
            DescriptionGrowth growth(t, radius2, matrix);
            std::size_t largest = 0;
            int ties = 0;
            for (int x = 0; x < t.N; ++x) {
                const auto literal = LiteralGrowth(t, radius2, x);
                // The lists are compared as they stand, so the classes must also be found in the
                // same order.
                ASSERT_EQ(growth.From(x), literal) << c.name << ", matrix " << matrix << ", object " << x;
                for (const auto& members : literal)
                    largest = std::max(largest, members.size());
                // From the first object of a description that met no tie,
                // the other objects' growth gives the same classes.
                const int X = growth.rows.Of(x);
                // Done once per description, at its first object, and only where there are other
                // objects whose growth could differ.
                if (X >= 0 && x == growth.rows.First(X) && growth.rows.Size(X) > 1) {
                    GrownClasses other;
                    const bool tied = growth.grower->Grow(X, false, other);
                    // Adds 1 for each description that met a tie.
                    ties += tied;
                    if (!tied) {
                        ASSERT_EQ(growth.Objects(other), literal) << c.name << ", object " << x;
                    }
                }
            }
            const std::string name = c.name;
            // The case names steer the checks from here on: "dense" is tested as a prefix, the
            // other words anywhere in the name. Renaming a case can silently drop its check. These
            // checks guard the workloads themselves, since a table without large classes, equal
            // rows or ties would pass while testing little.
            if (name.rfind("dense", 0) == 0) {
                EXPECT_GE(largest, 40u) << name << ": the workload should have large classes";
            }
            if (name.find("copies") != std::string::npos || name.find("grid") != std::string::npos ||
                name.find("quantised") != std::string::npos) {
                EXPECT_LT(growth.rows.Count(), t.N) << name << ": the workload should have equal rows";
            }
            if (name.find("ties") != std::string::npos) {
                EXPECT_GT(ties, 0) << name << ": the first objects should grow apart";
            }
        }
    }
}

// A list longer than a grower building rows per list keeps them for: each
// row is built again whenever it is needed.
TEST(ClassSearch, DescriptionGrowthOnVeryLongListsFindsTheLiteralGrowthsClasses)
{
    testdata::Table t{"", 4200, 1, 0.02, std::vector<float>(4200)};
    // 37 and 4200 share no factor, so k * 37 % 4200 takes each value from 0 to 4199 once: the rows
    // are distinct and in scattered order. The largest value stays below 0.018, under the epsilon
    // of 0.02, so each list holds all 4200 objects.
    for (int k = 0; k < t.N; ++k)
        t.values[k] = static_cast<float>((k * 37) % t.N) * (0.018f / t.N);  // all within epsilon
    const float radius2 = static_cast<float>(t.epsilon * t.epsilon);
    DescriptionGrowth growth(t, radius2, false);
    // Confirms that the path without a matrix is the one under test; the next check confirms that
    // the lists really exceed 4096 entries.
    ASSERT_EQ(growth.space->MatrixBytes(), 0u);
    EXPECT_GT(growth.table.Neighbours(0).size(), 4096);
    for (int x : {0, 1234})
        ASSERT_EQ(growth.From(x), LiteralGrowth(t, radius2, x)) << "object " << x;
}

TEST(ClassSearch, EqualRowsBecomeOneDescriptionAndTinyValuesKeepRowsApart)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Descriptions are numbered by first appearance: 0.5 is 0, 0.25 is 1, 0.125 is 2 and zero is
    // 3. The NaN gets none. -0.0 and 0.0 compare equal though their bits differ, so they share a
    // description.
    const std::vector<float> rows = {0.5f, 0.25f, 0.5f, 0.125f, nan, 0.25f, -0.0f, 0.0f};
    const DistinctRows distinct(rows.data(), 8, 1);
    ASSERT_EQ(distinct.Count(), 4);
    EXPECT_FALSE(distinct.Identity());
    EXPECT_EQ(std::vector<int>(distinct.ObjectsBegin(0), distinct.ObjectsEnd(0)), (std::vector<int>{0, 2}));
    EXPECT_EQ(std::vector<int>(distinct.ObjectsBegin(1), distinct.ObjectsEnd(1)), (std::vector<int>{1, 5}));
    EXPECT_EQ(std::vector<int>(distinct.ObjectsBegin(3), distinct.ObjectsEnd(3)), (std::vector<int>{6, 7}));
    EXPECT_EQ(distinct.Of(4), -1);
    EXPECT_EQ(distinct.Of(3), 2);

    // Two rows apart by less than 2^-75 are at distance 0 without being
    // equal: with such values every row stays a description of its own.
    const std::vector<float> tiny = {0x1p-80f, 0.0f, 0.0f, 0.5f};
    // The square of 2^-80 is 2^-160, below the smallest float, 2^-149, so it becomes 0. Even the
    // two equal zeros at 1 and 2 stay separate here, giving four descriptions for four rows.
    const DistinctRows apart(tiny.data(), 4, 1);
    EXPECT_EQ(apart.Count(), 4);
    EXPECT_TRUE(apart.Identity());
}

// --- Cancel and the lock -----------------------------------------------------

// A table dense enough that the class search takes a while.
testdata::Table LongWorkload()
{
    // The cancel test needs the search to be still running when it cancels; with a table that
    // finishes sooner, BuildClasses could return true first.
    return testdata::MakeTable(Shape::Clusters, 8000, 4, 0.3, 11);
}

TEST(ClassSearch, TerminateWorkersStopsARunningSearch)
{
    const auto t = LongWorkload();
    ClassSearch search;
    ClassCollection collection;
    // Without the reset, a value left by an earlier test could pass for progress of this run.
    SetSharedProgress(0);
    // BuildClasses blocks its caller, so it runs on a thread of its own. The future is declared
    // after the objects the lambda refers to: if an assertion leaves early, its destructor waits
    // for the run before those objects are destroyed.
    auto run = std::async(std::launch::async, [&] {
        return search.BuildClasses(t.values.data(), t.N, t.F, t.epsilon * t.epsilon, WithAlgorithm(kSearchKdTree, 1),
                                   2, false, collection);
    });
    // Wait until the threads are claiming objects, then cancel.
    ASSERT_TRUE(WaitForSearchProgress());
    search.TerminateWorkers(2);
    EXPECT_TRUE(search.Cancelled());
    // Getting the result also waits for the run to end, and only then may the collection be read
    // from this thread.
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
    // Radius 0 takes the path without threads, 0.2 the threaded one; both must notice the cancel.
    for (double epsilon : {0.0, 0.2}) {
        ClassSearch search;
        search.TerminateWorkers(4);  // no run yet: just sets the flag
        EXPECT_TRUE(search.Cancelled());
        ClassCollection collection;
        // A run does not clear a cancel that was requested before it: it returns false and stores
        // nothing. ClearCancel lifts the flag.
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
    // Waits until the other thread really owns the mutex; otherwise the lock below could succeed
    // at once and log nothing.
    held.get_future().wait();
    // The holder lets go once two steps are logged, however busy the machine.
    log.onMessage = [&](const std::string&) {
        // The message is stored before the callback runs, so the size counts it already. The test
        // is for exactly 2 because a third step may pass before the holder wakes, and setting the
        // promise twice would throw.
        if (log.messages.size() == 2)
            release.set_value();
    };
    {
        auto lock = LockWithTimeoutLog(mutex, std::chrono::milliseconds(50));
        EXPECT_TRUE(lock.owns_lock());
    }
    holder.join();
    ASSERT_GE(log.messages.size(), 2u);
    for (const std::string& m : log.messages)
        EXPECT_EQ(m, "Timeout waiting for mutex\n");
}

TEST(ClassSearch, ListsOrClassesTooLargeForTheBudgetStopTheSearchWithAMessage)
{
    // These are squared radii, so 0.25 means epsilon 0.5. 3000 objects have up to 9,000,000
    // ordered pairs, 400 at most 160,000, which is why the first case stops at the lists and the
    // second gets past them.
    const struct {
        const char* what;
        int N;
        double epsilon2;
        std::uint64_t budget;
    } cases[] = {
        // Lists of 3000 objects, most of them tolerant: megabytes of pairs.
        {"the neighbour lists at this epsilon", 3000, 0.25, 400000},
        // Lists that fit, and dense classes that do not.
        {"the tolerance classes", 400, 0.25, 1500000},
    };
    for (const auto& c : cases) {
        ScopedCapturingLog log;
        const auto t = testdata::MakeTable(Shape::Uniform, c.N, 4, 0.0, 13);
        for (int algorithm : {kSearchLinear, kSearchKdTree}) {
            // The log serves both algorithms; without clearing, the message of the first run would
            // satisfy the check on the second.
            log.messages.clear();
            ClassSearch search;
            search.SetMemoryBudget(c.budget);
            ClassCollection collection;
            EXPECT_FALSE(search.BuildClasses(t.values.data(), t.N, t.F, c.epsilon2, WithAlgorithm(algorithm, 1), 2,
                                             false, collection));
            EXPECT_TRUE(search.Cancelled());
            // The same reason must come back from MemoryStop and appear in the log, there with a
            // fixed ending and a newline. The log check matches whole messages, so each character
            // counts.
            const std::string reason = std::string("Not enough memory for ") + c.what +
                                       ": they would take more than the " + MemorySizeText(c.budget) +
                                       " a calculation may use";
            EXPECT_EQ(search.MemoryStop(), reason) << algorithm;
            EXPECT_TRUE(log.Has(reason + "; the class search was stopped.\n")) << c.what;
        }
        // With room enough the same search completes.
        ClassSearch search;
        search.SetMemoryBudget(std::uint64_t{1} << 30);
        ClassCollection collection;
        EXPECT_TRUE(search.BuildClasses(t.values.data(), t.N, t.F, c.epsilon2, WithAlgorithm(kSearchLinear), 2,
                                        false, collection));
        EXPECT_EQ(search.MemoryStop(), "");
    }
}

TEST(ClassSearch, TuningWritesTheSelectionFieldsIntoTheBlock)
{
    const auto t = testdata::MakeTable(Shape::Uniform, 500, 4, 0.1, 9);
    SearchParameters p;
    // The fields start with values other than those expected below, so one that tuning leaves
    // alone is noticed. The composite algorithm is never an accepted outcome and must be replaced.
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
