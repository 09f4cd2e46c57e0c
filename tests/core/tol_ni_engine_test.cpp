// Nearness of two images: the three measures on hand-made pairs, the objects
// of both images in one numbering, drawing a class on both images, refusals,
// progress and cancelling.
#include "core/engines/tol_ni_engine.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/progress.h"
#include "capturing_log.h"
#include "engine_test_support.h"
#include "test_images.h"

using namespace rarure;

namespace {

const std::vector<std::string> kCompareLines = {"Creating objects from subimages ... \n",
                                                "Constructing tolerance classes ... \n",
                                                "Calculating nearness measure ... \n"};

struct Measures {
    double tNM = -1, tHD = -1, tHM = -1;
};

class TolNIEngineTest : public ::testing::Test {
protected:
    void SetUp() override { SetSharedProgress(0); }

    // Configures the engine and sets the pair as the near image window does.
    void SetPair(const Image& a, const Image& b, int size, FeatureMask mask, double epsilon)
    {
        engine_.SetSubimageSize(size);
        engine_.SetFeatures(mask, FeatureSelection(mask).Count(), epsilon);
        engine_.SetEdgeParameters(1, 100);
        engine_.SetImagePair(a, b);
    }

    // ... then computes the three measures in the window's order.
    Measures Compare(const Image& a, const Image& b, int size, FeatureMask mask, double epsilon, int threads = 2)
    {
        SetPair(a, b, size, mask, epsilon);
        Measures m;
        m.tNM = engine_.ComputeNearnessMeasure(false, Linear(), threads);
        m.tHD = engine_.ComputeHausdorffMeasure();
        m.tHM = engine_.ComputeHammingMeasure();
        return m;
    }

    ScopedCapturingLog log_;
    TolNIEngine engine_;
};

TEST_F(TolNIEngineTest, AnImageComparedWithItselfIsNearest)
{
    const Image image = QuantisedNoise(30, 20, 4);
    for (double epsilon : {0.0, 0.3}) {
        log_.messages.clear();
        // Setting the pair describes the objects (the first 15%); the
        // measures fill the rest, and the engine never sets 100.
        SetSharedProgress(0);
        SetPair(image, image, 2, 0xF, epsilon);
        EXPECT_EQ(RunProgress().Read().stage, "describing objects");
        EXPECT_EQ(GetSharedProgress(), 15);
        EXPECT_EQ(engine_.ObjectsA(), 150);
        EXPECT_EQ(engine_.ObjectsB(), 150);
        EXPECT_DOUBLE_EQ(engine_.ComputeNearnessMeasure(false, Linear(), 3), 0.0) << epsilon;
        EXPECT_DOUBLE_EQ(engine_.ComputeHausdorffMeasure(), 2.0) << epsilon;  // sqrt(F)
        EXPECT_DOUBLE_EQ(engine_.ComputeHammingMeasure(), 0.0) << epsilon;
        EXPECT_EQ(log_.messages, kCompareLines) << epsilon;
        EXPECT_EQ(GetSharedProgress(), 99) << epsilon;
        EXPECT_EQ(engine_.SearchThreadsStarted(), epsilon == 0.0 ? 0 : 3);
        EXPECT_GT(engine_.Classes().size(), 1u);
    }
}

TEST_F(TolNIEngineTest, MeasuresOfHandMadePairs)
{
    // Average Grey divided by the largest level of both images.
    const struct {
        const char* name;
        std::vector<unsigned char> a, b;
        double epsilon;
        std::vector<ToleranceClass> classes;
        Measures expected;
    } cases[] = {
        {"disjoint, classes of two in each image",
         {10, 10, 20},
         {200, 200, 210},
         0.01,
         {{0, 1}, {2}, {3, 4}, {5}},
         {1.0, 1.0, 1.0}},
        {"disjoint, single members only", {10, 50}, {100, 200}, 0.01, {{0}, {1}, {2}, {3}}, {1.0, 0.0, 1.0}},
        // a = 3, b = 1: S = 4, W = 4 * 1 / 3.
        {"three of A and one of B", {100, 100, 100}, {100}, 0.1, {{0, 1, 2, 3}}, {1.0 - 1.0 / 3.0, 1.0, 0.0}},
        // A 0.2 and 0.4, B 0.5 (and 1.0 alone): h_AB = 0.3, h_BA = 0.1; the
        // means' sums of squares, 0.09 and 0.25, differ by more than 0.35².
        {"Hausdorff class", {40, 80}, {100, 200}, 0.35, {{0, 1, 2}, {3}}, {0.5, 0.7, 1.0}},
    };
    for (const auto& c : cases) {
        const Measures m = Compare(ObjectsRow(c.a), ObjectsRow(c.b), 2, 0x1, c.epsilon);
        EXPECT_EQ(ClassesInOrder(engine_.Classes()), c.classes) << c.name;
        EXPECT_NEAR(m.tNM, c.expected.tNM, 1e-12) << c.name;
        EXPECT_NEAR(m.tHD, c.expected.tHD, 1e-6) << c.name;
        EXPECT_NEAR(m.tHM, c.expected.tHM, 1e-12) << c.name;
    }
}

// An unmarked or drawn pixel of a class image: true when painted white.
bool White(const Image& image, int x, int y)
{
    const unsigned char* p = image.Rgb() + 3 * (y * image.Width() + x);
    return p[0] == 255 && p[1] == 255 && p[2] == 255;
}

TEST_F(TolNIEngineTest, ObjectsOfImageTwoFollowImageOnesAndClassesAreDrawnOnBoth)
{
    // A: 2 x 1 objects of 8 x 8 (0 and 1.0); B: 3 x 2 objects at 0, 0.2, ..., 1.0.
    const Image a = ObjectsImage(16, 8, 8, [](int k) { return k == 0 ? 0 : 200; });
    const Image b = ObjectsImage(24, 16, 8, [](int k) { return 40 * k; });
    SetPair(a, b, 8, 0x1, 0.21);
    ASSERT_GE(engine_.ComputeNearnessMeasure(false, Linear(), 2), 0.0);
    ASSERT_EQ(ClassesInOrder(engine_.Classes()),
              (std::vector<ToleranceClass>{{0, 2, 3}, {1, 6, 7}, {3, 4}, {4, 5}, {5, 6}}));

    auto holding = [&](int k) {
        return static_cast<int>(std::count_if(engine_.Classes().begin(), engine_.Classes().end(), [&](const ClassView c) {
            return std::binary_search(c.begin(), c.end(), k);
        }));
    };
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            EXPECT_EQ(engine_.ClassCountAt(x, y, 2), holding(2 + (y / 8) * 3 + x / 8)) << x << "," << y;
    for (int x = 0; x < 16; ++x)
        EXPECT_EQ(engine_.ClassCountAt(x, 3, 1), holding(x / 8)) << x;
    for (int which : {0, 3})
        EXPECT_EQ(engine_.ClassCountAt(0, 0, which), 0);
    EXPECT_EQ(engine_.ClassCountAt(24, 0, 2), 0);

    // Before any drawing the class images are the colour images.
    const Image colourA = engine_.ColourImage(1), colourB = engine_.ColourImage(2);
    auto same = [](const Image& x, const Image& y) {
        return x.IsValid() && y.IsValid() && x.Width() == y.Width() && x.Height() == y.Height() &&
               std::equal(x.Rgb(), x.Rgb() + x.Width() * x.Height() * 3, y.Rgb());
    };
    EXPECT_TRUE(same(engine_.ClassImage(1), colourA));
    EXPECT_TRUE(same(engine_.ClassImage(2), colourB));

    // The first class of B's object 1 (object 3) is {0, 2, 3}: A's object 0,
    // B's objects 0 and 1; the diagonals only on the clicked one.
    engine_.DrawClassAt(12, 2, 2, 0, 1);
    const Image drawnA = engine_.ClassImage(1), drawnB = engine_.ClassImage(2);
    EXPECT_TRUE(White(drawnA, 0, 0) && White(drawnA, 7, 7) && White(drawnA, 1, 4));
    EXPECT_FALSE(White(drawnA, 2, 2));   // not clicked: no diagonal
    EXPECT_FALSE(White(drawnA, 8, 0));   // A's object 1 is not a member
    EXPECT_TRUE(White(drawnB, 0, 0) && White(drawnB, 8, 0) && White(drawnB, 15, 7));
    EXPECT_FALSE(White(drawnB, 2, 2));
    EXPECT_TRUE(White(drawnB, 10, 2) && White(drawnB, 13, 2) && White(drawnB, 11, 3));  // the clicked one's diagonals
    EXPECT_FALSE(White(drawnB, 11, 2));
    EXPECT_FALSE(White(drawnB, 16, 0) || White(drawnB, 0, 8));  // B's objects 2 and 3

    // Beyond the count both images are unmarked again.
    engine_.DrawClassAt(12, 2, 2, 0, 3);
    EXPECT_TRUE(same(engine_.ClassImage(1), colourA));
    EXPECT_TRUE(same(engine_.ClassImage(2), colourB));
    EXPECT_FALSE(engine_.ClassImage(3).IsValid());
}

TEST_F(TolNIEngineTest, RefusesToCompareWithoutTwoImagesOrWithASizeBelowOne)
{
    EXPECT_EQ(engine_.ComputeNearnessMeasure(false, Linear(), 2), TolNIEngine::kRefused);  // nothing set
    EXPECT_EQ(engine_.ClassCountAt(0, 0, 1), 0);
    const Image image = ObjectsRow({10, 20});
    const struct {
        int size;
        Image a, b;
        const char* message;
    } cases[] = {
        {0, image, image, "Subimage size 0 is below 1 pixel; the images were not compared"},
        {2, image, Image(), "Two images are needed to calculate the nearness measures; the images were not compared"},
        {2, Image(), image, "Two images are needed to calculate the nearness measures; the images were not compared"},
    };
    for (const auto& c : cases) {
        log_.messages.clear();
        SetPair(c.a, c.b, c.size, 0x1, 0.1);
        EXPECT_EQ(engine_.ComputeNearnessMeasure(false, Linear(), 2), TolNIEngine::kRefused) << c.message;
        EXPECT_EQ(engine_.Refusal().Reason(), c.message);
        EXPECT_TRUE(log_.messages.empty()) << "the caller reports the refusal";
        EXPECT_EQ(engine_.ObjectsA(), 0);
        EXPECT_FALSE(engine_.ColourImage(1).IsValid());
        EXPECT_FALSE(engine_.ClassImage(2).IsValid());
    }
}

TEST_F(TolNIEngineTest, CancelIsSeenInEachPhaseAndKeptUntilTheNextPair)
{
    const Image a = QuantisedNoise(30, 20, 4), b = QuantisedNoise(30, 20, 5);
    const struct {
        const char* cancelAt;
        const char* notLogged;
    } cases[] = {
        {kCompareLines[0].c_str(), kCompareLines[1].c_str()},  // while describing
        {kCompareLines[1].c_str(), kCompareLines[2].c_str()},  // before the search
    };
    for (const auto& c : cases) {
        log_.messages.clear();
        log_.onMessage = [&](const std::string& line) {
            if (line == c.cancelAt)
                engine_.Cancel();
        };
        SetPair(a, b, 2, 0xF, 0.3);
        EXPECT_EQ(engine_.ComputeNearnessMeasure(false, Linear(), 2), TolNIEngine::kCancelled) << c.cancelAt;
        EXPECT_FALSE(log_.Has(c.notLogged)) << c.cancelAt;
    }
    log_.onMessage = nullptr;

    engine_.SetImagePair(a, b);
    engine_.Cancel();
    EXPECT_EQ(engine_.ComputeNearnessMeasure(false, Linear(), 2), TolNIEngine::kCancelled);
    engine_.SetImagePair(a, b);
    EXPECT_GE(engine_.ComputeNearnessMeasure(false, Linear(), 2), 0.0);
}

// Everything a comparison leaves, compared bit for bit.
struct Comparison {
    std::vector<float> descriptions;
    std::vector<ToleranceClass> classes;
    double measures[3] = {0, 0, 0};
};

Comparison Measure(TolNIEngine& engine, int searchThreads)
{
    Comparison c;
    c.measures[0] = engine.ComputeNearnessMeasure(false, Linear(), searchThreads);
    c.measures[1] = engine.ComputeHausdorffMeasure();
    c.measures[2] = engine.ComputeHammingMeasure();
    c.descriptions = engine.Descriptions();
    c.classes = ClassesInOrder(engine.Classes());
    return c;
}

void ExpectSameBits(const Comparison& got, const Comparison& expected, const std::string& what)
{
    ASSERT_EQ(got.descriptions.size(), expected.descriptions.size()) << what;
    EXPECT_EQ(std::memcmp(got.descriptions.data(), expected.descriptions.data(),
                          got.descriptions.size() * sizeof(float)),
              0)
        << what;
    EXPECT_EQ(got.classes, expected.classes) << what;
    EXPECT_EQ(std::memcmp(got.measures, expected.measures, sizeof got.measures), 0)
        << what << ": " << got.measures[0] << " " << got.measures[1] << " " << got.measures[2];
}

// A query image described once and compared with a series of images gives,
// for every pair, what a separate comparison of that pair gives, to the last
// bit: also when the parameters change within the series (the query is then
// described anew), when its first describing was cut short by a cancel, and
// with the describing split over threads.
TEST_F(TolNIEngineTest, QueryDescribedOnceComparesAsSeparatePairsBitForBit)
{
    const Image query = NoiseImage(37, 29, 7);
    // Other sizes, one of them larger than the query in every feature, and
    // the query itself.
    const std::vector<Image> images = {NoiseImage(30, 20, 8), QuantisedNoise(41, 33, 9), query,
                                         ObjectsRow({0, 255, 128, 255}, 5)};
    const struct {
        const char* what;
        int size;
        FeatureMask mask;
        EdgeParameters edges;
        int describeThreads;
        double epsilon;
    } steps[] = {
        {"all probe functions", 4, kAllFeatures, {1, 100}, 1, 0.3},
        {"the same, split over threads", 4, kAllFeatures, {1, 100}, 3, 0.3},
        {"another size", 5, kAllFeatures, {1, 100}, 2, 0.3},
        {"edges and grey", 5, 0xE01, {1, 60}, 2, 0.2},
        {"another edge scale", 5, 0xE01, {2, 60}, 2, 0.2},
        {"texture and Zernike, epsilon 0", 6, 0xF0000 | 0xFF00000, {2, 60}, 2, 0.0},
    };
    engine_.SetQueryImage(query);
    ASSERT_TRUE(engine_.HasQueryImage());
    for (const auto& step : steps) {
        for (size_t i = 0; i < images.size(); ++i) {
            const std::string what = std::string(step.what) + ", image " + std::to_string(i);
            TolNIEngine separate;
            for (TolNIEngine* engine : {&engine_, &separate}) {
                engine->SetThreads(step.describeThreads);
                engine->SetSubimageSize(step.size);
                engine->SetFeatures(step.mask, FeatureSelection(step.mask).Count(), step.epsilon);
                engine->SetEdgeParameters(step.edges.scale, step.edges.threshold);
            }
            separate.SetImagePair(query, images[i]);
            const Comparison expected = Measure(separate, 2);
            ASSERT_GE(expected.measures[0], 0.0) << what;

            engine_.SetComparedImage(images[i]);
            ExpectSameBits(Measure(engine_, 2), expected, what);
            EXPECT_EQ(engine_.ObjectsA(), separate.ObjectsA());
            EXPECT_EQ(engine_.ObjectsB(), separate.ObjectsB());
        }
    }

    // A cancel while the query is first described: that comparison is
    // cancelled, and the next one describes the query whole.
    engine_.SetQueryImage(query);
    engine_.SetSubimageSize(3);
    engine_.SetFeatures(0xE01, 4, 0.2);
    engine_.SetEdgeParameters(2, 60);
    log_.onMessage = [&](const std::string& line) {
        if (line == kCompareLines[0])
            engine_.Cancel();
    };
    engine_.SetComparedImage(images[0]);
    log_.onMessage = nullptr;
    EXPECT_EQ(engine_.ComputeNearnessMeasure(false, Linear(), 2), TolNIEngine::kCancelled);
    engine_.SetComparedImage(images[1]);
    TolNIEngine separate;
    separate.SetSubimageSize(3);
    separate.SetFeatures(0xE01, 4, 0.2);
    separate.SetEdgeParameters(2, 60);
    separate.SetImagePair(query, images[1]);
    ExpectSameBits(Measure(engine_, 2), Measure(separate, 2), "after a cancelled describing");
}

// An index type that only approximates is replaced by the linear scan, and
// the log says so once a run: once for a query compared with several
// images, once again for the next query.
TEST_F(TolNIEngineTest, TheReplacementOfAnApproximateIndexIsLoggedOnceARun)
{
    SearchParameters kMeans = Linear();
    kMeans.algorithm = kSearchKMeans;
    engine_.SetSubimageSize(2);
    engine_.SetFeatures(0x1, 1, 0.1);
    const std::string note =
        "The k-means index only approximates the neighbour search; searching with the linear scan instead.\n";
    for (int query = 0; query < 2; ++query) {
        log_.messages.clear();
        engine_.SetQueryImage(ObjectsRow({10, 20}));
        for (int image = 0; image < 3; ++image) {
            engine_.SetComparedImage(ObjectsRow({static_cast<std::uint8_t>(10 + image), 30}));
            EXPECT_GE(engine_.ComputeNearnessMeasure(false, kMeans, 2), 0.0);
        }
        EXPECT_EQ(std::count(log_.messages.begin(), log_.messages.end(), note), 1) << query;
    }
}

// A query image the engine cannot use makes every comparison refuse.
TEST_F(TolNIEngineTest, ComparisonsWithAnInvalidQueryImageAreRefused)
{
    engine_.SetSubimageSize(2);
    engine_.SetFeatures(0x1, 1, 0.1);
    engine_.SetQueryImage(Image());
    EXPECT_FALSE(engine_.HasQueryImage());
    engine_.SetComparedImage(ObjectsRow({10, 20}));
    EXPECT_EQ(engine_.ComputeNearnessMeasure(false, Linear(), 2), TolNIEngine::kRefused);
    EXPECT_EQ(engine_.ObjectsA(), 0);
}

TEST_F(TolNIEngineTest, TerminateWorkersDuringALongSearchEndsEveryThread)
{
    engine_.SetThreads(2);
    SetPair(ClusteredColours(100, 40, 3), ClusteredColours(100, 40, 4), 1, 0xF, 0.3);
    const int threadsBefore = ProcessThreads();
    SetSharedProgress(0);
    auto run = std::async(std::launch::async, [&] { return engine_.ComputeNearnessMeasure(false, Linear(), 2); });
    ASSERT_TRUE(WaitForSearchProgress());
    engine_.TerminateWorkers(2);
    EXPECT_EQ(run.get(), TolNIEngine::kCancelled);
    EXPECT_LT(GetSharedProgress(), 99);
    EXPECT_FALSE(log_.Has(kCompareLines[2]));
    run = {};
    EXPECT_EQ(SettledProcessThreads(threadsBefore), threadsBefore);
}

} // namespace
