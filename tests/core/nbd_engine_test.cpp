// Neighbourhoods and the Cech distance: the objects of both images, the pools
// with their core and ring, neighbourhoods taking their members, pairs and
// the series' best sets on hand-made images, the sentinels, the marked
// copies and the selection, refusals and cancelling.
#include "core/engines/nbd_engine.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/progress.h"
#include "capturing_log.h"
#include "test_images.h"

using namespace rarure;

namespace {

using Objects = std::vector<int>;

ROIRect Whole(const Image& image)
{
    return ROIRect{0, 0, image.Width() - 1, image.Height() - 1};
}

Rgb Pixel(const Image& image, int x, int y)
{
    const unsigned char* p = image.Rgb() + 3 * (y * image.Width() + x);
    return Rgb{p[0], p[1], p[2]};
}

bool SameImage(const Image& a, const Image& b)
{
    return a.IsValid() && b.IsValid() && a.Width() == b.Width() && a.Height() == b.Height() &&
           a.RgbBytes() == b.RgbBytes();
}

// `image` with the outline of `roi` in black over the pixels that lie in it.
Image WithOutline(Image image, const ROIRect& roi)
{
    for (int y = 0; y < image.Height(); ++y)
        for (int x = 0; x < image.Width(); ++x) {
            const bool onRow = (y == roi.y0 || y == roi.y1) && x >= roi.x0 && x <= roi.x1;
            const bool onColumn = (x == roi.x0 || x == roi.x1) && y >= roi.y0 && y <= roi.y1;
            if (onRow || onColumn)
                image.SetPixel(x, y, 0, 0, 0);
        }
    return image;
}

class NbdEngineTest : public ::testing::Test {
protected:
    void SetUp() override { SetSharedProgress(0); }

    // Creates the objects of the pair as the neighbourhood window does, on
    // Average Grey unless another mask is given.
    void Create(const Image& query, const Image& test, int size, double epsilon, FeatureMask mask = 0x1)
    {
        engine_.SetSubimageSize(size);
        engine_.SetFeatures(mask, FeatureSelection(mask).Count(), epsilon);
        engine_.SetEdgeParameters(1, 100);
        ASSERT_TRUE(engine_.CreateObjects(query, test));
    }

    double Compute(const ROIRect& q, const ROIRect& t, bool strong)
    {
        engine_.SetROIs(q.x0, q.y0, q.x1, q.y1, t.x0, t.y0, t.x1, t.y1);
        return engine_.ComputeCechDistance(strong);
    }

    ScopedCapturingLog log_;
    NbdEngine engine_;
};

TEST_F(NbdEngineTest, ObjectsOfBothImagesShareOneTableAndOneScale)
{
    // Query 3 x 2 objects, test 2 x 1; the largest grey (200) is in the test image.
    const Image query = ObjectsImage(6, 4, 2, [](int k) { return static_cast<unsigned char>(20 * k); });
    const Image test = ObjectsRow({200, 50});
    Create(query, test, 2, 0.1);
    EXPECT_EQ(engine_.ObjectCount(1), 6);
    EXPECT_EQ(engine_.ObjectCount(2), 2);
    EXPECT_EQ(engine_.Grid(2).Columns(), 2);
    const std::vector<float> expected = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 1.0f, 0.25f};
    EXPECT_EQ(engine_.Descriptions(), expected);
    // The query objects end at trunc(49 * 6 / 8), the test objects at 50 + trunc(49 * 2 / 8).
    EXPECT_EQ(GetSharedProgress(), 62);
    EXPECT_TRUE(log_.messages.empty());
    // Before any call the marked copies are the plain images.
    EXPECT_TRUE(SameImage(engine_.SourceImage(1), query));
    EXPECT_TRUE(SameImage(engine_.MarkedImage(2), test));
    EXPECT_FALSE(engine_.SourceImage(3).IsValid());
}

TEST_F(NbdEngineTest, ObjectDistanceIsTheSumOfAbsoluteDifferencesAndCechTheSmallest)
{
    // Average Grey and Average R of objects (64, 64, 64), (128, 32, 32) and (32, 128, 128).
    const Image query = ColouredObjectsImage(4, 2, 2, [](int k) { return k == 0 ? Rgb{64, 64, 64} : Rgb{128, 32, 32}; });
    const Image test = ColouredObjectsImage(2, 2, 2, [](int) { return Rgb{32, 128, 128}; });
    Create(query, test, 2, 0.1, 0x3);
    const std::vector<float>& v = engine_.Descriptions();
    auto expected = [&](int a, int b) {
        return static_cast<double>(std::fabs(v[2 * a] - v[2 * b])) + std::fabs(v[2 * a + 1] - v[2 * b + 1]);
    };
    EXPECT_EQ(engine_.ObjectDistance(0, 2), expected(0, 2));
    EXPECT_EQ(engine_.ObjectDistance(1, 2), expected(1, 2));
    EXPECT_EQ(engine_.ObjectDistance(2, 1), expected(1, 2));
    EXPECT_EQ(engine_.CechDistance({0, 1}, {2}), std::min(expected(0, 2), expected(1, 2)));
    EXPECT_EQ(engine_.CechDistance({0, 2}, {1, 2}), 0.0);  // object 2 meets itself
    EXPECT_EQ(engine_.CechDistance({}, {2}), NbdEngine::kNoPairDistance);
}

TEST_F(NbdEngineTest, EpsilonZeroPairsOnlyIdenticalDescriptions)
{
    // A single row of test objects lies on the region's last row: all are ring objects.
    const Image query = ObjectsRow({64, 128, 32, 64});
    const Image test = ObjectsRow({96, 32, 64});
    Create(query, test, 2, 0.0);
    EXPECT_EQ(Compute(Whole(query), Whole(test), true), 0.0);
    const std::vector<NeighbourhoodPair>& pairs = engine_.LastPairs();
    ASSERT_EQ(pairs.size(), 2u);
    // Object 3 was taken into object 0's neighbourhood and is never a centre;
    // object 1 (128) has no partner.
    EXPECT_EQ(pairs[0].query, (Neighbourhood{0, 3}));
    EXPECT_EQ(pairs[0].test, (Neighbourhood{4 + 2}));
    EXPECT_EQ(pairs[1].queryCentre, 2);
    EXPECT_EQ(pairs[1].test, (Neighbourhood{4 + 1}));
    EXPECT_EQ(pairs[1].distance, 0.0);
    EXPECT_EQ(engine_.LastMinimum(), 0.0);
    EXPECT_EQ(engine_.LastMaximum(), 0.0);
    // Strong: both pairs reach the smallest distance, so the best sets are their union.
    EXPECT_EQ(engine_.BestNeighbourhood(1), (Objects{0, 2, 3}));
    EXPECT_EQ(engine_.BestNeighbourhood(2), (Objects{1, 2}));
}

TEST_F(NbdEngineTest, TheRingIsTheTestObjectsNotStrictlyInsideTheOriginalRegion)
{
    // 5 x 5 objects of 2 x 2 pixels, all alike. Local object r * 5 + c.
    const Image test = ObjectsImage(10, 10, 2, [](int) { return 100; });
    const Image query = ObjectsRow({100});
    // The objects of grid rows r0 to r1 and columns c0 to c1, or, with
    // `except`, all but those.
    auto block = [](int r0, int r1, int c0, int c1, bool except = false) {
        Objects result;
        for (int k = 0; k < 25; ++k) {
            const bool in = k / 5 >= r0 && k / 5 <= r1 && k % 5 >= c0 && k % 5 <= c1;
            if (in != except)
                result.push_back(k);
        }
        return result;
    };
    const struct {
        const char* name;
        ROIRect roi;
        Objects core, ring;
    } cases[] = {
        // Crossing every border: the objects cut by it are the ring.
        {"between object edges", {1, 1, 8, 8}, block(1, 3, 1, 3), block(1, 3, 1, 3, true)},
        // On object edges: an object ending on the last row or column is in
        // the ring, one starting on the first row or column is not.
        {"on object edges", {2, 2, 7, 7}, block(1, 2, 1, 2), Objects{8, 13, 16, 17, 18}},
        {"the whole image", {0, 0, 9, 9}, block(0, 3, 0, 3), Objects{4, 9, 14, 19, 20, 21, 22, 23, 24}},
    };
    for (const auto& c : cases) {
        Create(query, test, 2, 0.01);
        engine_.ResetIterations();
        Compute(Whole(query), c.roi, true);
        EXPECT_EQ(engine_.OriginalTestROI(), c.roi) << c.name;
        EXPECT_EQ(engine_.PoolObjects(2, 1), c.core) << c.name;
        EXPECT_EQ(engine_.PoolObjects(2, 2), c.ring) << c.name;
        EXPECT_EQ(engine_.PoolObjects(1, 1), Objects{0}) << c.name;
    }

    // Later calls of the series keep the first call's region as the original:
    // everything the dilation added joins the ring.
    Compute(Whole(query), ROIRect{0, 0, 9, 9}, true);
    EXPECT_EQ(engine_.OriginalTestROI(), (ROIRect{0, 0, 9, 9}));
    engine_.ResetIterations();
    Compute(Whole(query), ROIRect{2, 2, 7, 7}, true);
    Compute(Whole(query), ROIRect{0, 0, 9, 9}, true);
    EXPECT_EQ(engine_.OriginalTestROI(), (ROIRect{2, 2, 7, 7}));
    EXPECT_EQ(engine_.PoolObjects(2, 1), (Objects{6, 7, 11, 12}));
    EXPECT_EQ(engine_.PoolObjects(2, 2).size(), 21u);
}

TEST_F(NbdEngineTest, AnObjectTouchesARegionWhenTheirRectanglesOverlap)
{
    // 2 x 2 objects of 4 x 4 pixels. A region narrower than an object has
    // none of the object's corners inside, and still selects it.
    const Image image = ObjectsImage(8, 8, 4, [](int k) { return static_cast<unsigned char>(40 + 40 * k); });
    const struct {
        ROIRect roi;
        Objects pool;
    } cases[] = {
        {{1, 0, 2, 7}, {0, 2}},      // a thin vertical strip inside column 0
        {{0, 5, 7, 5}, {2, 3}},      // a one-pixel line across row 1
        {{1, 1, 2, 2}, {0}},         // inside one object
        {{3, 3, 4, 4}, {0, 1, 2, 3}},  // over the corner all four share
        {{5, 5, 5, 5}, {3}},         // a single pixel
    };
    Create(image, image, 4, 0.01);
    for (const auto& c : cases) {
        Compute(c.roi, c.roi, true);
        EXPECT_EQ(engine_.PoolObjects(1, 1), c.pool) << c.roi.x0 << "," << c.roi.y0;
        Objects test = engine_.PoolObjects(2, 1);
        const Objects ring = engine_.PoolObjects(2, 2);
        test.insert(test.end(), ring.begin(), ring.end());
        std::sort(test.begin(), test.end());
        EXPECT_EQ(test, c.pool) << c.roi.x0 << "," << c.roi.y0;
    }
}

TEST_F(NbdEngineTest, TakenObjectsAreNotAvailableAgainWithinACall)
{
    // Query 0.5, 0.55 (and 1.0 outside the region); test 0.5, 0.54. Epsilon
    // 0.045 keeps the query objects apart, but puts both test objects in the
    // first test neighbourhood, so the second query neighbourhood, near test
    // object 1, finds it taken and has no partner.
    const Image query = ObjectsRow({100, 110, 200});
    const Image test = ObjectsRow({100, 108});
    Create(query, test, 2, 0.045);
    const ROIRect q{0, 0, 3, 1};
    for (int call = 0; call < 2; ++call) {  // every call starts with full pools
        Compute(q, Whole(test), true);
        ASSERT_EQ(engine_.LastPairCount(), 1) << call;
        EXPECT_EQ(engine_.LastPairs()[0].query, Neighbourhood{0}) << call;
        EXPECT_EQ(engine_.LastPairs()[0].test, (Neighbourhood{3, 4})) << call;
    }
}

TEST_F(NbdEngineTest, ATestNeighbourhoodMayHoldCoreObjectsButIsCentredOnARingObject)
{
    // 3 x 2 test objects, all alike: the first two of row 0 are core objects.
    const Image query = ObjectsRow({100});
    const Image test = ObjectsImage(6, 4, 2, [](int) { return 100; });
    Create(query, test, 2, 0.01);
    Compute(Whole(query), Whole(test), true);
    EXPECT_EQ(engine_.PoolObjects(2, 1), (Objects{0, 1}));
    ASSERT_EQ(engine_.LastPairCount(), 1);
    const NeighbourhoodPair& pair = engine_.LastPairs()[0];
    EXPECT_EQ(pair.testCentre, 1 + 2);  // the first ring object, local 2
    EXPECT_EQ(pair.test, (Neighbourhood{1, 2, 3, 4, 5, 6}));
}

TEST_F(NbdEngineTest, TiesAcrossCallsJoinTheBestSetsWhenStrongOnly)
{
    // Exact binary fractions: query 0.5; test 0.625 and 0.375, both 0.125
    // away, one per call (and 0 between them).
    const Image query = ObjectsRow({64, 128});
    const Image test = ObjectsRow({80, 0, 48});
    const ROIRect q{0, 0, 1, 1};
    const ROIRect first{0, 0, 1, 1}, second{4, 0, 5, 1};
    const struct {
        bool strong;
        Objects bestTest;
    } cases[] = {{true, {0, 2}}, {false, {0}}};
    for (const auto& c : cases) {
        Create(query, test, 2, 0.2);
        engine_.ResetIterations();
        EXPECT_EQ(Compute(q, first, c.strong), 0.125);
        EXPECT_EQ(Compute(q, second, c.strong), 0.125);
        EXPECT_EQ(engine_.OverallCechDistance(c.strong), 0.125);
        EXPECT_EQ(engine_.BestNeighbourhood(1), Objects{0});
        EXPECT_EQ(engine_.BestNeighbourhood(2), c.bestTest) << c.strong;
    }
    // A smaller distance replaces the union; a new series starts empty.
    Create(query, ObjectsRow({80, 0, 64}), 2, 0.2);
    engine_.ResetIterations();
    Compute(q, first, true);
    EXPECT_EQ(Compute(q, second, true), 0.0);
    EXPECT_EQ(engine_.BestNeighbourhood(2), Objects{2});
    engine_.ResetIterations();
    EXPECT_TRUE(engine_.BestNeighbourhood(2).empty());
    EXPECT_EQ(engine_.OverallCechDistance(true), NbdEngine::kNoOverallMinimum);
}

TEST_F(NbdEngineTest, WithoutAnyPairTheCallAndTheSeriesGiveTheirStartValues)
{
    const Image query = ObjectsRow({64});
    const Image test = ObjectsRow({128});
    for (bool strong : {true, false}) {
        Create(query, test, 2, 0.1);
        engine_.ResetIterations();
        log_.messages.clear();
        const double value = Compute(Whole(query), Whole(test), strong);
        EXPECT_EQ(value, strong ? 3.4028234663852886e38 : 0.0);
        EXPECT_EQ(engine_.OverallCechDistance(strong), strong ? 1.7976931348623157e308 : 0.0);
        EXPECT_EQ(engine_.LastPairCount(), 0);
        const std::vector<std::string> lines = {
            "\t0 neighbourhoods from ROIq have Cech distance < epsilon with neighbourhoods in ROIt.\n",
            "\tROIq is strongly sufficiently near ROIt with Cech distance "
            "340282346638528859811704183484516925440.000000.\n",
            "\tROIq is weakly sufficiently near ROIt with Cech distance 0.000000.\n"};
        EXPECT_EQ(log_.messages, lines);
        // Nothing painted; both outlines drawn.
        EXPECT_TRUE(SameImage(engine_.MarkedImage(1), WithOutline(query, Whole(query))));
        EXPECT_TRUE(SameImage(engine_.MarkedImage(2), WithOutline(test, Whole(test))));
    }
}

TEST_F(NbdEngineTest, WeakWithEveryDistanceZeroPaintsNothingButTheOutlines)
{
    const Image query = ObjectsImage(8, 4, 2, [](int) { return 100; });
    const Image test = ObjectsImage(8, 6, 2, [](int) { return 100; });
    Create(query, test, 2, 0.01);
    engine_.ResetIterations();
    const ROIRect q{1, 1, 6, 2}, t{2, 1, 5, 4};
    EXPECT_EQ(Compute(q, t, false), 0.0);
    EXPECT_GT(engine_.LastPairCount(), 0);
    EXPECT_EQ(engine_.OverallCechDistance(false), 0.0);
    EXPECT_TRUE(engine_.BestNeighbourhood(1).empty());
    EXPECT_TRUE(engine_.BestNeighbourhood(2).empty());
    EXPECT_TRUE(SameImage(engine_.MarkedImage(1), WithOutline(query, q)));
    EXPECT_TRUE(SameImage(engine_.MarkedImage(2), WithOutline(test, t)));
}

TEST_F(NbdEngineTest, TheBestNeighbourhoodsArePaintedInOneColourUnderTheOutlines)
{
    const Image query = ObjectsRow({64, 128, 32}, 4);
    const Image test = ObjectsRow({32, 200}, 4);
    engine_.SeedColours(7);
    Create(query, test, 4, 0.05);
    engine_.ResetIterations();
    // The query region reaches beyond the image: only its visible edges are drawn.
    const ROIRect q{1, 1, 40, 40};
    ASSERT_EQ(Compute(q, Whole(test), true), 0.0);
    ASSERT_EQ(engine_.BestNeighbourhood(1), Objects{2});
    ASSERT_EQ(engine_.BestNeighbourhood(2), Objects{0});

    ColourGenerator generator(7);
    const std::array<std::uint8_t, 3> colour = NextClassColour(generator);
    auto painted = [&](const Image& image, int fromX, int toX, const ROIRect& roi) {
        Image expected = image;
        for (int y = 0; y < 4; ++y)
            for (int x = fromX; x < toX; ++x)
                expected.SetPixel(x, y, colour[0], colour[1], colour[2]);
        return WithOutline(expected, roi);
    };
    EXPECT_TRUE(SameImage(engine_.MarkedImage(1), painted(query, 8, 12, q)));
    EXPECT_TRUE(SameImage(engine_.MarkedImage(2), painted(test, 0, 4, Whole(test))));
    // The same seed paints the same colour in every call.
    Compute(q, Whole(test), true);
    EXPECT_TRUE(SameImage(engine_.MarkedImage(1), painted(query, 8, 12, q)));
}

TEST_F(NbdEngineTest, TheSelectionIsALightBlueLayerOverAFreshCopy)
{
    const Image query = ObjectsImage(10, 10, 5, [](int) { return 200; });
    const Image test = ObjectsRow({10});
    Create(query, test, 5, 0.01);
    engine_.DrawSelection(1, 2, 6, 3, 5);  // columns 2 to 5, rows 3 and 4
    const Image marked = engine_.MarkedImage(1);
    // About 105/255 of (146, 242, 255) plus 150/255 of 200.
    const Rgb covered = Pixel(marked, 2, 3);
    EXPECT_NEAR(covered[0], 177.7, 1.5);
    EXPECT_NEAR(covered[1], 217.3, 1.5);
    EXPECT_NEAR(covered[2], 222.6, 1.5);
    EXPECT_EQ(Pixel(marked, 5, 4), covered);
    for (auto [x, y] : {std::pair{1, 3}, std::pair{6, 3}, std::pair{2, 2}, std::pair{2, 5}})
        EXPECT_EQ(Pixel(marked, x, y), (Rgb{200, 200, 200})) << x << "," << y;
    EXPECT_TRUE(SameImage(engine_.MarkedImage(2), test));

    // Only the latest selection shows; one reaching outside is cut at the edge;
    // one without area leaves the plain image.
    engine_.DrawSelection(1, 8, 50, 8, 50);
    EXPECT_EQ(Pixel(engine_.MarkedImage(1), 2, 3), (Rgb{200, 200, 200}));
    EXPECT_EQ(Pixel(engine_.MarkedImage(1), 9, 9), covered);
    engine_.DrawSelection(1, 4, 4, 4, 4);
    EXPECT_TRUE(SameImage(engine_.MarkedImage(1), query));
}

TEST_F(NbdEngineTest, RefusesWithoutObjects)
{
    EXPECT_EQ(engine_.ComputeCechDistance(true), NbdEngine::kRefused);
    const Image image = ObjectsRow({10, 20});
    const struct {
        int size;
        FeatureMask mask;
        Image query, test;
        std::string message;
    } cases[] = {
        {0, 0x1, image, image, "Subimage size 0 is below 1 pixel; no objects created"},
        {2, 0x1, Image(), image, "Two images are needed to create the objects of neighbourhoods; no objects created"},
        {2, 0x1, image, Image(), "Two images are needed to create the objects of neighbourhoods; no objects created"},
        {2, 0x0, image, image, std::string(kNoProbeFunctionMessage) + "; no objects created"},
    };
    for (const auto& c : cases) {
        log_.messages.clear();
        engine_.SetSubimageSize(c.size);
        engine_.SetFeatures(c.mask, 1, 0.1);
        EXPECT_FALSE(engine_.CreateObjects(c.query, c.test)) << c.message;
        EXPECT_EQ(engine_.Refusal().Reason(), c.message);
        EXPECT_FALSE(engine_.ObjectsCreated());
        EXPECT_FALSE(engine_.MarkedImage(1).IsValid());
        EXPECT_EQ(engine_.ComputeCechDistance(true), NbdEngine::kRefused);
        EXPECT_EQ(engine_.Refusal().Reason(),
                  "No objects to form neighbourhoods of; create the objects of both images first");
        EXPECT_TRUE(log_.messages.empty()) << "the caller reports the refusal";
    }
}

// Runs `call` while another thread keeps cancelling, so the cancel lands
// after the call has cleared the flag at its start (the call must take long
// enough for the other thread to be scheduled meanwhile).
template <typename Call>
auto WhileCancelling(NbdEngine& engine, Call call)
{
    std::atomic<bool> done{false};
    std::atomic<bool> cancelling{false};
    std::thread canceller([&] {
        do {
            engine.Cancel();
            cancelling.store(true);
        } while (!done.load());
    });
    while (!cancelling.load())
        std::this_thread::yield();
    auto result = call();
    done.store(true);
    canceller.join();
    return result;
}

TEST_F(NbdEngineTest, CancelStopsEitherStepAndKeepsTheMarkedCopies)
{
    const Image query = NoiseImage(100, 100, 3), test = NoiseImage(100, 100, 4);
    Create(query, test, 1, 0.0, 0xF);
    engine_.ResetIterations();
    engine_.DrawSelection(1, 10, 20, 10, 20);
    const Image selected = engine_.MarkedImage(1);
    log_.messages.clear();
    engine_.SetROIs(0, 0, 99, 99, 0, 0, 99, 99);
    EXPECT_EQ(WhileCancelling(engine_, [&] { return engine_.ComputeCechDistance(true); }), NbdEngine::kCancelled);
    EXPECT_LT(GetSharedProgress(), 99);
    EXPECT_TRUE(log_.messages.empty());
    EXPECT_TRUE(SameImage(engine_.MarkedImage(1), selected));

    // Large enough to take a while however fast describing gets.
    const Image largeQuery = NoiseImage(600, 600, 5), largeTest = NoiseImage(600, 600, 6);
    EXPECT_FALSE(WhileCancelling(engine_, [&] { return engine_.CreateObjects(largeQuery, largeTest); }));
    EXPECT_TRUE(engine_.ObjectsCreated());
    EXPECT_LT(GetSharedProgress(), 99);
    // New images clear the cancel.
    const Image small = ObjectsRow({10});
    Create(small, small, 2, 0.0);
    engine_.ResetIterations();
    EXPECT_EQ(Compute(Whole(small), Whole(small), true), 0.0);
}

// A cancel that lands before the worker reaches the calculation (a window's
// cancel coming between its own check and the engine's call) stops that
// calculation, and every later one, until new images or a new series.
TEST_F(NbdEngineTest, ACancelBeforeTheCallLastsUntilNewImagesOrANewSeries)
{
    const Image query = NoiseImage(40, 30, 3), test = NoiseImage(40, 30, 4);
    engine_.SetSubimageSize(2);
    engine_.SetFeatures(0x1, 1, 0.1);
    engine_.SetImages(query, test);
    engine_.Cancel();
    EXPECT_FALSE(engine_.CreateObjects());
    EXPECT_FALSE(engine_.CreateObjects());
    EXPECT_LT(GetSharedProgress(), 49);
    engine_.SetImages(query, test);
    ASSERT_TRUE(engine_.CreateObjects());

    engine_.ResetIterations();
    engine_.DrawSelection(2, 1, 9, 1, 9);
    const Image selected = engine_.MarkedImage(2);
    log_.messages.clear();
    engine_.Cancel();
    for (int call = 0; call < 2; ++call)
        EXPECT_EQ(Compute(Whole(query), Whole(test), true), NbdEngine::kCancelled) << call;
    EXPECT_TRUE(log_.messages.empty());
    EXPECT_TRUE(SameImage(engine_.MarkedImage(2), selected));
    engine_.ResetIterations();
    EXPECT_GE(Compute(Whole(query), Whole(test), true), 0.0);
    EXPECT_EQ(log_.messages.size(), 3u);
}

} // namespace
