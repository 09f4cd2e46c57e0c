/*
 * Checks the neighbour tables of the exact linear and kd-tree searches against plain brute-force
 * lists. The tests build a seeded table of descriptions, compute the expected lists with the same
 * squared radius, then run each method and compare whole lists through one flattening helper.
 * Further tests query the kd-tree directly, map algorithm settings to a method, and drive a build
 * into cancellation, a spent memory budget or zero features. An unfinished build has to leave a
 * table of no objects, not a partial one.
 */
#include "core/search/neighbour_table.h"

#include <atomic>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/search/pair_filter_kernel.h"
#include "description_tables.h"

using namespace rarure;

namespace {

using testdata::Shape;
using testdata::TableCase;

// Sizes around the panel widths (4, 8, 16), radii with few and many
// neighbours, and radii hit exactly by grid distances.
const TableCase kCases[] = {
    {Shape::Uniform, 1, 1, 0.1},     {Shape::Uniform, 2, 3, 0.5},     {Shape::Uniform, 37, 4, 0.3},
    {Shape::Uniform, 300, 28, 1.4},  {Shape::Uniform, 1000, 12, 0.5}, {Shape::Uniform, 17, 5, 10.0},
    {Shape::Grid, 200, 3, 0.25},     {Shape::Grid, 500, 12, 0.375},   {Shape::Grid, 333, 1, 0.125},
    {Shape::Duplicates, 300, 5, 0.2}, {Shape::Clusters, 400, 4, 0.1}, {Shape::Clusters, 400, 28, 0.2},
    {Shape::NonFinite, 200, 6, 0.5}, {Shape::Huge, 100, 3, 0.5},
};

// Copies the lists in stored order, so comparing two results also checks the order of the
// neighbours. An object without neighbours keeps an empty list at its own index.
std::vector<std::vector<int>> Lists(const NeighbourTable& table)
{
    std::vector<std::vector<int>> lists(table.ObjectCount());
    for (int k = 0; k < table.ObjectCount(); ++k)
        for (int j : table.Neighbours(k))
            lists[k].push_back(j);
    return lists;
}

TEST(NeighbourTable, EveryMethodGivesTheBruteForceListsAtAnyThreadCount)
{
    // The seed advances with each case, so the data of a case depends on its place in kCases:
    // inserting one in the middle changes the tables of all later ones.
    unsigned seed = 1;
    for (const TableCase& c : kCases) {
        const auto t = testdata::MakeTable(c.shape, c.N, c.F, c.epsilon, seed++);
        // Squared in double and narrowed once. The reference and the searches get this same float,
        // so a pair on the limit is judged against one value: 0.375 gives exactly 0.140625.
        const float radius2 = static_cast<float>(c.epsilon * c.epsilon);
        const auto expected = testdata::BruteForceLists(t.values.data(), c.N, c.F, radius2);
        // With 8 threads the tables of 1 and 2 objects have fewer objects than threads.
        for (int threads : {1, 2, 3, 8}) {
            for (const FilterTileKernel& kernel : SupportedFilterTileKernels()) {
                NeighbourTable table;
                ASSERT_TRUE(BuildNeighbourTable(ExactSearch::Linear, t.values.data(), c.N, c.F, radius2, threads,
                                                nullptr, table, &kernel));
                EXPECT_EQ(Lists(table), expected) << Describe(c, kernel.name, threads);
            }
            NeighbourTable table;
            ASSERT_TRUE(BuildNeighbourTable(ExactSearch::KdTree, t.values.data(), c.N, c.F, radius2, threads,
                                            nullptr, table));
            EXPECT_EQ(Lists(table), expected) << Describe(c, "kd-tree", threads);
        }
    }
}

// Radii taken from the distance of a pair: that pair lies exactly on the
// radius, where any rounding of a fast estimate would lose it. The offset rows
// make the norm-and-dot-product estimate cancel heavily.
TEST(NeighbourTable, PairsExactlyOnTheRadiusAreKept)
{
    for (float offset : {0.0f, 100.0f}) {
        for (int F : {3, 28}) {
            auto t = testdata::MakeTable(Shape::Uniform, 90, F, 0.0, 21 + F);
            for (float& v : t.values)
                v += offset;
            // Seeded afresh for each offset and feature count, so all four combinations draw the
            // same pairs of indices.
            std::mt19937 random(5);
            std::uniform_int_distribution<int> pick(0, t.N - 1);
            for (int trial = 0; trial < 40; ++trial) {
                // Both picks may fall on the same object, which makes the radius 0.
                const int a = pick(random);
                const int b = pick(random);
                // The distance is already squared and is used as it comes. Taking the root and
                // squaring it again could round the radius below the pair's own distance.
                const float radius2 = DescriptionDistance2(&t.values[a * F], &t.values[b * F], F);
                const auto expected = testdata::BruteForceLists(t.values.data(), t.N, F, radius2);
                for (const FilterTileKernel& kernel : SupportedFilterTileKernels()) {
                    NeighbourTable table;
                    ASSERT_TRUE(BuildNeighbourTable(ExactSearch::Linear, t.values.data(), t.N, F, radius2, 1, nullptr,
                                                    table, &kernel));
                    ASSERT_EQ(Lists(table), expected) << kernel.name << ", offset " << offset << ", F " << F;
                }
                NeighbourTable table;
                ASSERT_TRUE(BuildNeighbourTable(ExactSearch::KdTree, t.values.data(), t.N, F, radius2, 1, nullptr,
                                                table));
                ASSERT_EQ(Lists(table), expected) << "kd-tree, offset " << offset << ", F " << F;
            }
        }
    }
}

TEST(NeighbourTable, KdTreeSearchAnswersQueriesOutsideTheTable)
{
    const auto t = testdata::MakeTable(Shape::Grid, 300, 4, 0.25, 7);
    const float radius2 = 0.0625f;
    KdTreeSearch search(t.values.data(), t.N, t.F, radius2);
    std::vector<Neighbour> found;
    std::vector<Neighbour> expected;
    const std::vector<float> queries = {0.5f, 0.5f, 0.5f, 0.5f, 0.0f, 0.125f, 1.0f, 0.25f};
    for (std::size_t q = 0; q < queries.size(); q += 4) {
        search.Search(&queries[q], found);
        // The linear search takes its query as a row of the table, so the query is appended as row
        // t.N, here 300, and searched for among 301 rows.
        std::vector<float> all(t.values);
        all.insert(all.end(), queries.begin() + q, queries.begin() + q + 4);
        LinearNeighbours(all.data(), t.N + 1, t.F, radius2, t.N, expected);
        // The kd-tree was built without the appended row, so that row must leave the expected list
        // before the two are compared.
        expected.erase(std::remove_if(expected.begin(), expected.end(), [&](const Neighbour& n) { return n.index == t.N; }),
                       expected.end());
        // Must stop the test on a mismatch, since the loop below indexes both lists by the size of
        // the first.
        ASSERT_EQ(found.size(), expected.size());
        for (std::size_t i = 0; i < found.size(); ++i)
            EXPECT_EQ(found[i].index, expected[i].index);
    }
}

// The number of trees does not matter: the kd-tree setting gives the kd-tree with 1 or 4 trees,
// and the other settings here, even the number 255, give the linear search.
TEST(NeighbourTable, AlgorithmChoicesMapToExactMethods)
{
    struct Case {
        int algorithm;
        int trees;
        ExactSearch method;
    };
    const Case cases[] = {
        {kSearchLinear, 8, ExactSearch::Linear},    {kSearchKdTree, 1, ExactSearch::KdTree},
        {kSearchKdTree, 4, ExactSearch::KdTree},    {kSearchKMeans, 8, ExactSearch::Linear},
        {kSearchComposite, 8, ExactSearch::Linear}, {255, 8, ExactSearch::Linear},
    };
    for (const Case& c : cases) {
        SearchParameters p;
        p.algorithm = c.algorithm;
        p.trees = c.trees;
        EXPECT_EQ(ExactSearchForAlgorithm(p), c.method) << "algorithm " << c.algorithm << ", trees " << c.trees;
    }
}

TEST(NeighbourTable, CancelLeavesTheTableEmpty)
{
    const auto t = testdata::MakeTable(Shape::Uniform, 2000, 8, 0.3, 3);
    // Set before the build starts, so the result does not depend on timing.
    std::atomic<bool> cancel{true};
    for (ExactSearch method : {ExactSearch::Linear, ExactSearch::KdTree}) {
        NeighbourTable table;
        EXPECT_FALSE(BuildNeighbourTable(method, t.values.data(), t.N, t.F, 0.09f, 2, &cancel, table));
        EXPECT_EQ(table.ObjectCount(), 0);
    }
}

TEST(NeighbourTable, ListsOverTheMemoryBudgetStopTheWork)
{
    const auto t = testdata::MakeTable(Shape::Uniform, 3000, 4, 0.0, 13);
    // Stays false, so cancellation cannot be what stops the work.
    const std::atomic<bool> never{false};
    for (ExactSearch method : {ExactSearch::Linear, ExactSearch::KdTree}) {
        NeighbourTableBuilder builder(method, t.values.data(), t.N, t.F, 0.25f, 1);
        builder.SetMemoryBudget(100000);
        builder.Work(0, never);
        EXPECT_TRUE(builder.OutOfMemory());
        EXPECT_FALSE(builder.Complete());
        EXPECT_EQ(builder.TakeTable().ObjectCount(), 0);
    }
}

// With no features every distance would be an empty sum of 0, inside the radius of 1, yet the
// lists must be empty while all 5 objects remain in the table.
TEST(NeighbourTable, NoFeaturesGiveEmptyLists)
{
    const std::vector<float> none;
    for (ExactSearch method : {ExactSearch::Linear, ExactSearch::KdTree}) {
        NeighbourTable table;
        ASSERT_TRUE(BuildNeighbourTable(method, none.data(), 5, 0, 1.0f, 2, nullptr, table));
        ASSERT_EQ(table.ObjectCount(), 5);
        EXPECT_EQ(table.EntryCount(), 0u);
    }
}

} // namespace
