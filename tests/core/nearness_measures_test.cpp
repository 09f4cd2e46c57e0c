#include "core/classes/nearness_measures.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "core/classes/class_search.h"
#include "description_tables.h"
#include "reference_classes.h"

using namespace rarure;

namespace {

ClassCollection Collect(const std::vector<ToleranceClass>& classes)
{
    return ClassCollection::FromClasses(classes);
}

struct Measures {
    double tNM;
    double tHD;
    double tHM;
};

Measures Measure(const ClassCollection& classes, const std::vector<float>& values, int F, int NA, double epsilon)
{
    return {ToleranceNearnessMeasure(classes, NA), ToleranceHausdorffMeasure(classes, values.data(), F, NA, 1),
            ToleranceHammingMeasure(classes, values.data(), F, NA, epsilon * epsilon)};
}

// The classes of image A and image B taken together, as the nearness engine
// builds them.
ClassCollection JointClasses(const std::vector<float>& values, int F, double epsilon)
{
    ClassSearch search;
    ClassCollection collection;
    EXPECT_TRUE(search.BuildClasses(values.data(), static_cast<int>(values.size()) / F, F, epsilon * epsilon,
                                    SearchParameters(), 2, {}, collection));
    return collection;
}

TEST(NearnessMeasures, AnImageComparedWithItself)
{
    for (double epsilon : {0.0, 0.2}) {
        const int F = 3;
        auto t = testdata::MakeTable(testdata::Shape::Clusters, 120, F, epsilon, 4);
        std::vector<float> values = t.values;
        values.insert(values.end(), t.values.begin(), t.values.end());
        const Measures m = Measure(JointClasses(values, F, epsilon), values, F, t.N, epsilon);
        EXPECT_DOUBLE_EQ(m.tNM, 0.0) << "epsilon " << epsilon;
        EXPECT_NEAR(m.tHD, std::sqrt(3.0), 1e-12) << "epsilon " << epsilon;
        EXPECT_DOUBLE_EQ(m.tHM, 0.0) << "epsilon " << epsilon;
    }
}

TEST(NearnessMeasures, ImagesFarApart)
{
    // A near 0, B near 1: no class holds both images.
    const std::vector<float> values = {0.0f, 0.05f, 0.1f, 0.9f, 0.95f, 1.0f};
    const Measures joint = Measure(JointClasses(values, 1, 0.1), values, 1, 3, 0.1);
    EXPECT_DOUBLE_EQ(joint.tNM, 1.0);
    EXPECT_DOUBLE_EQ(joint.tHD, 1.0);  // sqrt(F) with F = 1
    EXPECT_DOUBLE_EQ(joint.tHM, 1.0);
    // Every class a single object.
    const Measures alone = Measure(JointClasses(values, 1, 0.01), values, 1, 3, 0.01);
    EXPECT_DOUBLE_EQ(alone.tNM, 1.0);
    EXPECT_DOUBLE_EQ(alone.tHD, 0.0);
    EXPECT_DOUBLE_EQ(alone.tHM, 1.0);
}

TEST(NearnessMeasures, HandBuiltClasses)
{
    struct Case {
        const char* name;
        std::vector<ToleranceClass> classes;
        std::vector<float> values;  // one feature
        int NA;
        double epsilon;
        Measures expected;
    };
    const Case cases[] = {
        // S = 4, W = 4 * 1 / 3. Means: A 0.2, B 0.2: a match.
        {"three of A and one of B", {{0, 1, 2, 3}}, {0.1f, 0.2f, 0.3f, 0.2f}, 3, 0.1,
         {1.0 - 1.0 / 3.0, 1.0 - static_cast<double>(0.1f), 0.0}},
        // h_AB = 0.3 (from 0.2), h_BA = 0.1: class value 1 - 0.3.
        {"Hausdorff of 0.2, 0.4 and 0.5", {{0, 1, 2}}, {0.2f, 0.4f, 0.5f}, 2, 0.2,
         {1.0 - 3.0 * 1.0 / 2.0 / 3.0, 1.0 - static_cast<double>(static_cast<float>(0.5f - 0.2f)), 1.0}},
        // Singletons do not count; the pair of A alone gives sqrt(F).
        {"one-image class and singletons", {{0, 1}, {2}, {3}}, {0.1f, 0.2f, 0.3f, 0.9f}, 3, 0.2, {1.0, 1.0, 1.0}},
        {"no class of two", {{0}, {1}}, {0.1f, 0.9f}, 1, 0.2, {1.0, 0.0, 1.0}},
        // epsilon 0: A-mean 0.25 and B-mean 0.25 have equal sums of squares.
        {"epsilon 0 matches equal means only", {{0, 1, 2, 3}, {4, 5}}, {0.0f, 0.5f, 0.25f, 0.25f, 0.5f, 0.75f}, 2, 0.0,
         {1.0 - (4.0 * 2 / 2) / 6.0, (4 * (1.0 - 0.25) + 2 * 1.0) / 6.0, 1.0 - 4.0 / 6.0}},
    };
    for (const Case& c : cases) {
        const Measures m = Measure(Collect(c.classes), c.values, 1, c.NA, c.epsilon);
        EXPECT_NEAR(m.tNM, c.expected.tNM, 1e-12) << c.name;
        EXPECT_NEAR(m.tHD, c.expected.tHD, 1e-7) << c.name;
        EXPECT_NEAR(m.tHM, c.expected.tHM, 1e-12) << c.name;
    }
}

// tHD as the measure is defined: every pair of every class, the square root
// of every distance (the brute-force reference).
double LiteralHausdorffMeasure(const ClassCollection& classes, const std::vector<float>& values, int F, int NA)
{
    return reference::HausdorffMeasure(ClassesInOrder(classes), values.data(), F, NA);
}

TEST(NearnessMeasures, HausdorffEqualsTheAllPairsDefinition)
{
    // Large shared classes (clusters, ties on a grid, duplicates), so the
    // pruned search and the split over threads are both exercised.
    const testdata::Shape shapes[] = {testdata::Shape::Clusters, testdata::Shape::Grid, testdata::Shape::Duplicates,
                                      testdata::Shape::Uniform};
    for (const testdata::Shape shape : shapes) {
        for (const int F : {1, 4, 12}) {
            const double epsilon = 0.35;
            const auto t = testdata::MakeTable(shape, 600, F, epsilon, 11 + F);
            const int NA = t.N / 2;
            const ClassCollection classes = JointClasses(t.values, F, epsilon);
            const double expected = LiteralHausdorffMeasure(classes, t.values, F, NA);
            for (const int threads : {1, 3})
                EXPECT_EQ(ToleranceHausdorffMeasure(classes, t.values.data(), F, NA, threads), expected)
                    << "shape " << static_cast<int>(shape) << ", F " << F << ", threads " << threads;
        }
    }
}

} // namespace
