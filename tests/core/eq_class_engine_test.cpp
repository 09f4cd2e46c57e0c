// Equivalence classes: the grid, exact equality, class order, colours, the
// highlighted class, progress and cancelling.
#include "core/engines/eq_class_engine.h"

#include <algorithm>
#include <cmath>
#include <atomic>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/progress.h"
#include "capturing_log.h"
#include "test_images.h"

using namespace rarure;

namespace {

std::vector<unsigned char> Pixel(const Image& image, int x, int y)
{
    const unsigned char* p = image.Rgb() + 3 * (static_cast<size_t>(y) * image.Width() + x);
    return {p[0], p[1], p[2]};
}

class EqClassEngineTest : public ::testing::Test {
protected:
    void SetUp() override { SetSharedProgress(0); }

    // Configures the engine as the windows do and runs it.
    double Run(const Image& image, int size, FeatureMask mask)
    {
        engine_.SetSubimageSize(size);
        engine_.SetFeatures(mask, FeatureSelection(mask).Count());
        engine_.SetEdgeParameters(1, 100);
        engine_.SetImage(image);
        return engine_.Run();
    }

    ScopedCapturingLog log_;
    EqClassEngine engine_;
};

TEST_F(EqClassEngineTest, EqualObjectsFormOneClassOverTheWholeGrid)
{
    // Every object of a uniform 100 x 70 image is described alike by probe
    // functions that do not depend on the object's shape, also the 20 x 10 ones.
    const Image image = ObjectsImage(100, 70, 20, [](int) { return 120; });
    for (FeatureMask mask : {FeatureMask{0x1}, kIntensityFeatures, kEntropyFeatures, kColourStatFeatures}) {
        ASSERT_EQ(Run(image, 20, mask), EqClassEngine::kCompleted) << mask;
        const SubimageGrid& grid = engine_.Grid();
        EXPECT_EQ(grid.Columns(), 5);
        EXPECT_EQ(grid.Rows(), 4);
        EXPECT_EQ(grid.Count(), 20);
        for (int k = 15; k < 20; ++k) {
            EXPECT_EQ(grid.Bounds(k).Rows(), 10) << k;
            EXPECT_EQ(grid.Bounds(k).Columns(), 20) << k;
        }
        std::vector<int> all(20);
        for (int k = 0; k < 20; ++k)
            all[k] = k;
        ASSERT_EQ(engine_.Classes().size(), 1u) << mask;
        EXPECT_EQ(engine_.Classes()[0], all);
    }
}

TEST_F(EqClassEngineTest, ClassesFollowTheDescriptionOrderNotTheFirstObject)
{
    const unsigned char levels[] = {200, 50, 200, 10, 50, 120};  // a 3 x 2 grid of 4-pixel objects
    const Image image = ObjectsImage(12, 8, 4, [&](int k) { return levels[k]; });
    ASSERT_EQ(Run(image, 4, 0x1), EqClassEngine::kCompleted);
    const std::vector<EquivalenceClass> expected = {{3}, {1, 4}, {5}, {0, 2}};
    EXPECT_EQ(engine_.Classes(), expected);
}

TEST_F(EqClassEngineTest, ClassesArePartitionOfExactlyEqualDescriptions)
{
    // Brute force: objects share a class exactly when all their values are
    // equal, every object is in one class, and classes ascend by description.
    for (FeatureMask mask : {FeatureMask{0x1}, FeatureMask{0x1E}, FeatureMask{0x80 | 0x2000}}) {
        ASSERT_EQ(Run(QuantisedNoise(30, 21, mask), 2, mask), EqClassEngine::kCompleted);
        const int N = engine_.Grid().Count();
        const int F = engine_.Selection().Count();
        const std::vector<float>& rows = engine_.Descriptions();
        auto row = [&](int k) { return std::vector<double>(rows.begin() + k * F, rows.begin() + (k + 1) * F); };
        std::vector<int> classOf(N, -1);
        const std::vector<EquivalenceClass>& classes = engine_.Classes();
        for (size_t i = 0; i < classes.size(); ++i) {
            EXPECT_TRUE(std::is_sorted(classes[i].begin(), classes[i].end()));
            for (int k : classes[i]) {
                EXPECT_EQ(classOf[k], -1) << "object " << k << " in two classes";
                classOf[k] = static_cast<int>(i);
            }
            if (i > 0) {
                EXPECT_LT(row(classes[i - 1][0]), row(classes[i][0])) << i;
            }
        }
        EXPECT_GT(classes.size(), 1u);
        EXPECT_LT(classes.size(), static_cast<size_t>(N)) << "the test wants classes of several objects";
        for (int a = 0; a < N; ++a) {
            ASSERT_NE(classOf[a], -1) << a;
            for (int b = a + 1; b < N; ++b)
                EXPECT_EQ(classOf[a] == classOf[b], row(a) == row(b)) << a << " " << b;
        }
    }
}

TEST_F(EqClassEngineTest, OneUlpSplitsAClass)
{
    // "Normalized R" of a 4 x 4 object is its red sum over the sum of all
    // three channels: 3043 / 9187 and 3148 / 9504 are neighbouring floats.
    const float a = static_cast<float>(3043.0 / 9187);
    const float b = static_cast<float>(3148.0 / 9504);
    ASSERT_EQ(std::nextafter(a, 1.0f), b);
    // Channel sums spread over the 16 pixels of an object.
    auto spread = [](int sum, int i) { return static_cast<unsigned char>(sum / 16 + (i < sum % 16 ? 1 : 0)); };
    const int sums[3][3] = {{3043, 3072, 3072}, {3148, 3178, 3178}, {3043, 3072, 3072}};
    Image image(12, 4);
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 16; ++i)
            image.SetPixel(4 * k + i % 4, i / 4, spread(sums[k][0], i), spread(sums[k][1], i), spread(sums[k][2], i));
    }
    ASSERT_EQ(Run(image, 4, FeatureMask{1} << kNormalizedRBit), EqClassEngine::kCompleted);
    EXPECT_EQ(engine_.Descriptions(), (std::vector<float>{a, b, a}));
    const std::vector<EquivalenceClass> expected = {{0, 2}, {1}};
    EXPECT_EQ(engine_.Classes(), expected);
}

TEST_F(EqClassEngineTest, QuotientPaintsEachClassInThreeSuccessiveGeneratorValues)
{
    const unsigned char levels[] = {200, 50, 200, 10, 50, 120};
    const Image image = ObjectsImage(11, 7, 4, [&](int k) { return levels[k]; });
    engine_.SeedColours(7);
    ASSERT_EQ(Run(image, 4, 0x1), EqClassEngine::kCompleted);
    const Image quotient = engine_.QuotientImage();

    std::mt19937 generator(7);
    for (const EquivalenceClass& members : engine_.Classes()) {
        std::vector<unsigned char> colour(3);
        for (unsigned char& channel : colour)
            channel = static_cast<unsigned char>(generator() % 256);
        for (int k : members) {
            const ObjectBounds b = engine_.Grid().Bounds(k);
            for (int r = b.r0; r < b.r1; ++r)
                for (int c = b.c0; c < b.c1; ++c)
                    ASSERT_EQ(Pixel(quotient, c, r), colour) << "object " << k << " at " << c << "," << r;
        }
    }

    // The same seed paints the same image again.
    engine_.SeedColours(7);
    ASSERT_EQ(Run(image, 4, 0x1), EqClassEngine::kCompleted);
    EXPECT_EQ(engine_.QuotientImage().Rgb()[0], quotient.Rgb()[0]);
    EXPECT_TRUE(std::equal(quotient.Rgb(), quotient.Rgb() + 11 * 7 * 3, engine_.QuotientImage().Rgb()));
}

TEST_F(EqClassEngineTest, HighlightTintsExactlyTheClickedClass)
{
    // Classes {0, 2}, {1, 3}, {4, 5} in a 3 x 2 grid with partial objects.
    const unsigned char levels[] = {90, 30, 90, 30, 160, 160};
    const Image image = ObjectsImage(11, 7, 4, [&](int k) { return levels[k]; });
    engine_.SeedColours(11);
    ASSERT_EQ(Run(image, 4, 0x1), EqClassEngine::kCompleted);
    ASSERT_EQ(engine_.Classes().size(), 3u);
    const Image grey = engine_.GreyImage();
    const Image quotient = engine_.QuotientImage();

    // Clicks on any pixel of an object of each class; every click starts from the grey image.
    const struct {
        int x, y;
        std::set<int> tinted;
    } clicks[] = {{0, 0, {0, 2}}, {10, 6, {4, 5}}, {5, 3, {1, 3}}, {9, 2, {0, 2}}};
    for (const auto& click : clicks) {
        const Image shown = engine_.HighlightClassAt(click.x, click.y);
        ASSERT_EQ(shown.Width(), 11);
        ASSERT_EQ(shown.Height(), 7);
        for (int k = 0; k < engine_.Grid().Count(); ++k) {
            const ObjectBounds b = engine_.Grid().Bounds(k);
            for (int r = b.r0; r < b.r1; ++r) {
                for (int c = b.c0; c < b.c1; ++c) {
                    const std::vector<unsigned char> got = Pixel(shown, c, r);
                    if (!click.tinted.count(k)) {
                        ASSERT_EQ(got, Pixel(grey, c, r)) << "object " << k << " click " << click.x << "," << click.y;
                        continue;
                    }
                    // About 180/255 of the class colour over 75/255 of the grey.
                    const std::vector<unsigned char> colour = Pixel(quotient, c, r);
                    const int g = Pixel(grey, c, r)[0];
                    for (int channel = 0; channel < 3; ++channel)
                        ASSERT_NEAR(got[channel], (180.0 * colour[channel] + 75.0 * g) / 255, 1.0)
                            << "object " << k << " channel " << channel;
                }
            }
        }
    }

    // Outside the image nothing is tinted.
    const Image outside = engine_.HighlightClassAt(11, 0);
    EXPECT_TRUE(std::equal(grey.Rgb(), grey.Rgb() + 11 * 7 * 3, outside.Rgb()));
}

TEST_F(EqClassEngineTest, CancelDuringAPhase)
{
    const struct {
        const char* phaseLine;
        double result;
        bool coloured;  // "Colouring ..." and "Done." logged
    } cases[] = {
        {"Creating objects from subimages ... \n", EqClassEngine::kCancelled, false},
        {"Calculating equivalence classes ... \n", EqClassEngine::kCancelled, false},
        // A cancel while colouring still completes, with a black quotient image.
        {"Colouring equivalence class ... \n", EqClassEngine::kCompleted, true},
    };
    const Image image = QuantisedNoise(40, 30, 5);
    for (const auto& test : cases) {
        log_.messages.clear();
        log_.onMessage = [&](const std::string& line) {
            if (line == test.phaseLine)
                engine_.Cancel();
        };
        EXPECT_EQ(Run(image, 2, 0x1), test.result) << test.phaseLine;
        EXPECT_EQ(log_.Has("Colouring equivalence class ... \n"), test.coloured) << test.phaseLine;
        EXPECT_EQ(log_.Has("Done.\n"), test.coloured) << test.phaseLine;
        if (test.coloured) {
            const Image quotient = engine_.QuotientImage();
            EXPECT_TRUE(std::all_of(quotient.Rgb(), quotient.Rgb() + 40 * 30 * 3,
                                    [](unsigned char b) { return b == 0; }));
        }
    }
    log_.onMessage = nullptr;
    // Setting the next image clears the cancel.
    EXPECT_EQ(Run(image, 2, 0x1), EqClassEngine::kCompleted);
}

// A cancel made after the image was set and before Run started (a window's
// cancel landing between its own check and the engine's run) is not lost.
TEST_F(EqClassEngineTest, CancelBeforeRunStopsThatRun)
{
    const Image image = QuantisedNoise(40, 30, 5);
    engine_.SetSubimageSize(2);
    engine_.SetFeatures(0x1, 1);
    engine_.SetImage(image);
    engine_.Cancel();
    EXPECT_EQ(engine_.Run(), EqClassEngine::kCancelled);
    EXPECT_FALSE(log_.Has("Done.\n"));
    // It holds until the engine is given an image again.
    EXPECT_EQ(engine_.Run(), EqClassEngine::kCancelled);
    engine_.SetImage(image);
    EXPECT_EQ(engine_.Run(), EqClassEngine::kCompleted);
}

TEST_F(EqClassEngineTest, ProgressRisesThroughThePhases)
{
    const Image image = QuantisedNoise(60, 45, 9);
    const int N = 20 * 15;
    // At each phase line the previous phase has reached its end value.
    std::vector<int> atPhase;
    log_.onMessage = [&](const std::string&) { atPhase.push_back(GetSharedProgress()); };

    // Everything another thread can observe: values of the three formulas only, never decreasing.
    std::set<int> allowed = {0, 100};
    for (int done = 1; done <= N; ++done) {
        allowed.insert(static_cast<int>(20.0 * done / N));
        allowed.insert(static_cast<int>(20 + 70.0 * done / N));
    }
    std::atomic<bool> running{true};
    std::vector<int> seen;
    std::thread watcher([&] {
        while (running.load()) {
            const int value = GetSharedProgress();
            if (seen.empty() || value != seen.back())
                seen.push_back(value);
        }
    });
    engine_.SetThreads(2);
    const double result = Run(image, 3, 0x1);
    running = false;
    watcher.join();
    log_.onMessage = nullptr;

    ASSERT_EQ(result, EqClassEngine::kCompleted);
    const int classes = static_cast<int>(engine_.Classes().size());
    for (int done = 1; done <= classes; ++done)
        allowed.insert(static_cast<int>(90 + 10.0 * done / classes));
    // "Done." comes before the end: the whole stays below 100 until then.
    EXPECT_EQ(atPhase, (std::vector<int>{0, 20, 90, 99}));
    EXPECT_EQ(GetSharedProgress(), 100);
    EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
    for (int value : seen)
        EXPECT_TRUE(allowed.count(value)) << value;
}

TEST_F(EqClassEngineTest, SplittingTheDescribingOverThreadsChangesNothing)
{
    const Image image = QuantisedNoise(47, 31, 4);
    engine_.SetThreads(1);
    ASSERT_EQ(Run(image, 3, 0x1 | 0x80 | 0x400), EqClassEngine::kCompleted);
    const std::vector<EquivalenceClass> single = engine_.Classes();
    const std::vector<float> rows = engine_.Descriptions();
    for (int threads : {2, 5}) {
        engine_.SetThreads(threads);
        ASSERT_EQ(Run(image, 3, 0x1 | 0x80 | 0x400), EqClassEngine::kCompleted);
        EXPECT_EQ(engine_.Classes(), single) << threads;
        EXPECT_EQ(engine_.Descriptions(), rows) << threads;
    }
}

TEST_F(EqClassEngineTest, RunningAgainGivesTheSameClasses)
{
    const Image image = QuantisedNoise(20, 20, 2);
    ASSERT_EQ(Run(image, 4, 0x1), EqClassEngine::kCompleted);
    const std::vector<EquivalenceClass> first = engine_.Classes();
    ASSERT_EQ(engine_.Run(), EqClassEngine::kCompleted);  // no new SetImage in between
    EXPECT_EQ(engine_.Classes(), first);
}

TEST_F(EqClassEngineTest, RefusesASizeBelowOneAndAMissingImage)
{
    EXPECT_EQ(Run(QuantisedNoise(10, 10, 1), 0, 0x1), EqClassEngine::kRefused);
    EXPECT_FALSE(log_.Has("Creating objects from subimages ... \n"));
    EXPECT_TRUE(engine_.Classes().empty());

    EqClassEngine fresh;
    fresh.SetSubimageSize(4);
    fresh.SetFeatures(0x1, 1);
    EXPECT_EQ(fresh.Run(), EqClassEngine::kRefused);
    EXPECT_FALSE(fresh.QuotientImage().IsValid());
    EXPECT_FALSE(fresh.HighlightClassAt(0, 0).IsValid());
}

} // namespace
