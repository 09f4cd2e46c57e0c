// Tolerance classes of an image: the classes, their order and threads, the
// queries and drawings of a clicked object, refusals, progress and cancelling.
#include "core/engines/tol_class_engine.h"

#include <algorithm>
#include <cmath>
#include <future>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/progress.h"
#include "capturing_log.h"
#include "engine_test_support.h"
#include "test_images.h"

using namespace rarure;

namespace {

// Runs the engine on small synthetic images and checks the classes it leaves, the lines it logs,
// the shared progress it reaches and the result it returns. The fixture zeroes the shared progress
// before each test and captures the log; several tests hook a log line to look at the engine, or
// cancel it, at a known point of the run. Objects are numbered in raster order, so an expected
// class is a list of those numbers.
class TolClassEngineTest : public ::testing::Test {
protected:
    void SetUp() override { SetSharedProgress(0); }

    // Configures the engine as the window does, then runs it.
    double Run(const Image& image, int size, FeatureMask mask, double epsilon, int threads = 2,
               const SearchParameters& parameters = Linear(), bool autoTune = false)
    {
        engine_.SetSubimageSize(size);
        // The feature count is taken from the mask, so the two cannot disagree: 0x7 gives 3.
        engine_.SetFeatures(mask, FeatureSelection(mask).Count(), epsilon);
        engine_.SetEdgeParameters(1, 100);
        // Setting the image drops the classes and any cancel left by an earlier run, which lets a
        // test call this helper repeatedly.
        engine_.SetImage(image);
        return engine_.Run(autoTune, parameters, threads);
    }

    // Declared before the engine, so it is built first and destroyed last, and captures for the
    // engine's whole life.
    ScopedCapturingLog log_;
    TolClassEngine engine_;
};

// Lines of a completed run, in order and compared whole, line ends included. The tests also use
// them as marks: the first comes before describing, the second between describing and the search,
// the third at the end.
const std::vector<std::string> kRunLines = {"Creating objects from subimages ... \n",
                                            "Constructing tolerance classes ... \n",
                                            "Done (Click on images to see tolerance classes).\n"};

TEST_F(TolClassEngineTest, SmallImagesGiveTheExpectedClassesInKeyOrder)
{
    // Average Grey divided by the largest level gives each object's description.
    const struct {
        const char* name;
        std::vector<unsigned char> levels;
        double epsilon;
        int threads;
        // For levels 50, 50, 100, 100, 150 the descriptions are 1/3, 1/3, 2/3, 2/3 and 1. Steps of
        // 1/3 are within 0.34 but 2/3 is not, so objects 2 and 3 belong to both classes.
        std::vector<ToleranceClass> expected;
        // The number asked for, even 8 threads for 3 objects, with two exceptions: asking for 0
        // starts 1, and epsilon 0 starts none although 4 are asked for.
        int threadsStarted;
    } cases[] = {
        {"three on a line (0, 0.5, 1)", {0, 100, 200}, 0.6, 2, {{0, 1}, {1, 2}}, 2},
        {"isolated object", {0, 10, 200}, 0.1, 2, {{0, 1}, {2}}, 2},
        {"equal descriptions", {50, 50, 100, 100, 150}, 0.34, 3, {{0, 1, 2, 3}, {2, 3, 4}}, 3},
        {"epsilon 0 groups equal descriptions", {30, 70, 30, 70, 10, 30}, 0.0, 4, {{0, 2, 5}, {1, 3}, {4}}, 0},
        {"more threads than objects", {0, 100, 200}, 0.6, 8, {{0, 1}, {1, 2}}, 8},
        {"no thread asked for runs one", {0, 100, 200}, 0.6, 0, {{0, 1}, {1, 2}}, 1},
        // "10 11 " sorts before "2 3 " because '1' < '2'.
        {"byte-wise key order",
         {0, 10, 30, 31, 50, 60, 70, 80, 90, 100, 120, 121},
         0.02,
         2,
         {{0}, {1}, {10, 11}, {2, 3}, {4}, {5}, {6}, {7}, {8}, {9}},
         2},
    };
    for (const auto& c : cases) {
        // The captured lines pile up over the cases, and each case compares the whole list.
        log_.messages.clear();
        // Describing fills the first 15%, the classes the rest.
        SetSharedProgress(0);
        ProgressSnapshot afterDescribing;
        // Reads the progress from inside the log call, the one moment when describing has ended
        // and the search has not begun.
        log_.onMessage = [&](const std::string& line) {
            if (line == kRunLines[1])
                afterDescribing = RunProgress().Read();
        };
        ASSERT_EQ(Run(ObjectsRow(c.levels), 2, 0x1, c.epsilon, c.threads), TolClassEngine::kCompleted) << c.name;
        EXPECT_EQ(ClassesInOrder(engine_.Classes()), c.expected) << c.name;
        EXPECT_EQ(engine_.SearchThreadsStarted(), c.threadsStarted) << c.name;
        EXPECT_EQ(log_.messages, kRunLines) << c.name;
        EXPECT_EQ(afterDescribing.stage, "describing objects") << c.name;
        EXPECT_EQ(afterDescribing.stageFraction, 1.0) << c.name;
        EXPECT_EQ(afterDescribing.percent, 15) << c.name;
        EXPECT_EQ(GetSharedProgress(), 100) << c.name;

        // Every pixel of an object counts the classes that hold it.
        for (int k = 0; k < static_cast<int>(c.levels.size()); ++k) {
            const int holding = static_cast<int>(std::count_if(c.expected.begin(), c.expected.end(), [&](const auto& v) {
                return std::find(v.begin(), v.end(), k) != v.end();
            }));
            // Objects are 2 x 2 pixels, so these are opposite corners of object k: for k = 3,
            // pixels (6, 0) and (7, 1).
            EXPECT_EQ(engine_.ClassCountAt(2 * k, 0), holding) << c.name << " object " << k;
            EXPECT_EQ(engine_.ClassCountAt(2 * k + 1, 1), holding) << c.name << " object " << k;
        }
    }
    // The handler refers to a local of the loop body, so it must not outlive the loop.
    log_.onMessage = nullptr;
}

TEST_F(TolClassEngineTest, EqualDescriptionsShareTheirClassesWhateverTheThreads)
{
    const Image image = QuantisedNoise(36, 24, 7);
    const FeatureMask mask = 0x7;  // Average Grey, R, G
    std::map<int, ClassCollection> byThreads;
    for (int describing : {1, 3}) {
        engine_.SetThreads(describing);
        ASSERT_EQ(Run(image, 3, mask, 0.25, describing), TolClassEngine::kCompleted);
        // Kept as a copy, because the next run's SetImage empties the engine's collection.
        byThreads[describing] = engine_.Classes();
    }
    // The split of the describing and the number of search threads change nothing.
    EXPECT_EQ(byThreads[1], byThreads[3]);

    // Row k holds the F values of object k, starting at k * F. This refers to the engine's own
    // vector, so no run may come between here and its last use.
    const std::vector<float>& rows = engine_.Descriptions();
    const int N = engine_.Grid().Count();
    const int F = 3;
    ASSERT_EQ(rows.size(), static_cast<size_t>(N) * F);
    auto classesOf = [&](int k) {
        std::set<ClassKey> keys;
        // The binary search relies on the members of a class being in ascending order.
        for (const ClassView c : engine_.Classes())
            if (std::binary_search(c.begin(), c.end(), k))
                keys.insert(MakeClassKey(c.ToVector()));
        return keys;
    };
    int equalPairs = 0;
    for (int p = 0; p < N; ++p)
        for (int q = p + 1; q < N; ++q)
            if (std::equal(rows.begin() + p * F, rows.begin() + (p + 1) * F, rows.begin() + q * F)) {
                ++equalPairs;
                EXPECT_EQ(classesOf(p), classesOf(q)) << p << " and " << q;
            }
    // Without one equal pair the loops above would have checked nothing and still passed.
    EXPECT_GT(equalPairs, 0);
    EXPECT_LE(*std::max_element(rows.begin(), rows.end()), 1.0f);
}

TEST_F(TolClassEngineTest, RunsStartFromAnEmptyCollectionAndAutoTuningKeepsTheClasses)
{
    const Image image = QuantisedNoise(30, 20, 4);
    ASSERT_EQ(Run(image, 2, 0xF, 0.3), TolClassEngine::kCompleted);
    const ClassCollection wide = engine_.Classes();

    // A second run on the same image with a smaller epsilon keeps none of the first's classes.
    engine_.SetFeatures(0xF, 4, 0.1);
    ASSERT_EQ(engine_.Run(false, Linear(), 2), TolClassEngine::kCompleted);
    const ClassCollection narrow = engine_.Classes();
    // If both epsilons gave the same classes, leftovers of the first run could not be told from
    // the second's own result.
    ASSERT_NE(narrow, wide);
    SearchParameters asked;
    // All three values differ from those expected after tuning, so a parameter passed through
    // unchanged is noticed: precision 0.3 must become 0.8 and build weight 5 must become 0.
    asked.algorithm = kSearchKMeans;
    asked.targetPrecision = 0.3f;
    asked.buildWeight = 5.0f;
    ASSERT_EQ(Run(image, 2, 0xF, 0.1, 2, asked, true), TolClassEngine::kCompleted);
    // Tuning may change how neighbours are searched for, but not which classes come out.
    EXPECT_EQ(engine_.Classes(), narrow);
    const SearchParameters& used = engine_.UsedSearchParameters();
    EXPECT_TRUE(used.algorithm == kSearchLinear || used.algorithm == kSearchKdTree) << used.algorithm;
    EXPECT_EQ(used.targetPrecision, 0.8f);
    EXPECT_EQ(used.buildWeight, 0.0f);
}

TEST_F(TolClassEngineTest, QueriesBeforeARunOutsideTheImageAndBeyondTheCount)
{
    EXPECT_EQ(engine_.ClassCountAt(0, 0), 0);
    EXPECT_FALSE(engine_.ColourImage().IsValid());
    EXPECT_FALSE(engine_.DrawClassAt(0, 0, 0, 1).IsValid());

    const Image image = ObjectsRow({0, 100, 200}, 4);
    engine_.SetImage(image);
    EXPECT_EQ(engine_.ClassCountAt(0, 0), 0);  // no run yet

    ASSERT_EQ(Run(image, 4, 0x1, 0.6), TolClassEngine::kCompleted);
    const Image colour = engine_.ColourImage();
    ASSERT_TRUE(colour.IsValid());
    ASSERT_EQ(colour.Width(), 12);
    EXPECT_TRUE(std::equal(colour.Rgb(), colour.Rgb() + 12 * 4 * 3, image.Rgb()));
    // Pixel (5, 2) lies in object 5 / 4 = 1, the middle one, which is in both {0, 1} and {1, 2}.
    EXPECT_EQ(engine_.ClassCountAt(5, 2), 2);
    // Requires a valid image equal to the plain colour image, unlike the invalid image drawn
    // before the first run.
    auto unmarked = [&](const Image& drawn) {
        return drawn.IsValid() && std::equal(drawn.Rgb(), drawn.Rgb() + 12 * 4 * 3, colour.Rgb());
    };
    // The last argument is the class number, counted from 1: this object has classes 1 and 2,
    // while 0 and 3 mark nothing.
    EXPECT_FALSE(unmarked(engine_.DrawClassAt(5, 2, 0, 2)));
    EXPECT_TRUE(unmarked(engine_.DrawClassAt(5, 2, 0, 3)));   // beyond the count
    EXPECT_TRUE(unmarked(engine_.DrawClassAt(5, 2, 0, 0)));
    EXPECT_TRUE(unmarked(engine_.DrawClassAt(12, 2, 0, 1)));  // outside the image
    EXPECT_EQ(engine_.ClassCountAt(12, 2), 0);
    EXPECT_EQ(engine_.ClassCountAt(-1, 0), 0);

    // A new image forgets the classes.
    engine_.SetImage(image);
    EXPECT_EQ(engine_.ClassCountAt(5, 2), 0);
    EXPECT_TRUE(engine_.Classes().empty());
}

// '#' marks a pixel in the pen's colour, '.' one left grey.
void ExpectPicture(const Image& drawn, const std::vector<std::string>& picture, unsigned char pen,
                   unsigned char grey, const std::string& what)
{
    // ASSERT leaves only this helper, which is enough to keep the loops from reading a missing
    // image or going past the end of the picture.
    ASSERT_TRUE(drawn.IsValid()) << what;
    ASSERT_EQ(drawn.Height(), static_cast<int>(picture.size())) << what;
    for (int y = 0; y < drawn.Height(); ++y) {
        std::string row;
        for (int x = 0; x < drawn.Width(); ++x) {
            const unsigned char* p = drawn.Rgb() + 3 * (y * drawn.Width() + x);
            const bool painted = p[0] == pen && p[1] == pen && p[2] == pen;
            // A pixel in neither colour would look like '.' in the row, so it is reported here on
            // its own.
            EXPECT_TRUE(painted || (p[0] == grey && p[1] == grey && p[2] == grey)) << what << " at " << x << "," << y;
            row += painted ? '#' : '.';
        }
        EXPECT_EQ(row, picture[y]) << what << ", row " << y;
    }
}

TEST_F(TolClassEngineTest, DrawClassAtOutlinesEveryMemberAndCrossesTheClickedOne)
{
    // 19 x 11 at size 8: objects of 8 x 8, 3 wide at the right, 3 high below.
    // All grey 100, so all six objects form one class.
    const Image image = ObjectsImage(19, 11, 8, [](int) { return 100; });
    ASSERT_EQ(Run(image, 8, 0x1, 0.1), TolClassEngine::kCompleted);
    ASSERT_EQ(engine_.Classes().size(), 1u);
    // Outlines are 2 pixels thick, so an object only 3 wide or 3 high is painted whole. That is
    // why the last three rows and the last three columns are all '#'.
    const std::string full(19, '#');
    const struct {
        // The colour is the number passed to the engine, the pen the level it must paint with: 0
        // gives 255 and 3 gives 0.
        int x, y, colour;
        unsigned char pen;
        std::vector<std::string> picture;
    } cases[] = {
        {1, 1, 0, 255,
         {full, full, "###..#####....#####", "##.##.####....#####", "##.##.####....#####", "###..#####....#####",
          full, full, full, full, full}},
        {15, 7, 3, 0,
         {full, full, "##....#####..######", "##....####.##.#####", "##....####.##.#####", "##....#####..######",
          full, full, full, full, full}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(engine_.ClassCountAt(c.x, c.y), 1);
        ExpectPicture(engine_.DrawClassAt(c.x, c.y, c.colour, 1), c.picture, c.pen, 100,
                      "click at " + std::to_string(c.x) + "," + std::to_string(c.y));
    }
}

TEST_F(TolClassEngineTest, UniformBlocksAreOneClassUnderAMomentThatVanishesOnThem)
{
    // Zernike 2,2 is 0 on every uniform block, whatever its grey; the
    // rounding residue of the sums, stretched by normalisation, once split
    // them into several classes.
    const unsigned char levels[] = {12, 40, 77, 90, 128, 131, 160, 201, 230, 255, 3, 66};
    // 32 x 24 at size 8 makes 4 x 3 = 12 objects, one for each level.
    const Image image = ObjectsImage(32, 24, 8, [&](int k) { return levels[k]; });
    ASSERT_EQ(Run(image, 8, FeatureMask{1} << 22, 0.05), TolClassEngine::kCompleted);
    ASSERT_EQ(engine_.Classes().size(), 1u);
    EXPECT_EQ((*engine_.Classes().begin()).size(), 12u);
}

TEST_F(TolClassEngineTest, RefusesASizeBelowOneAndAMissingImage)
{
    const struct {
        int size;
        Image image;
        const char* message;
    } cases[] = {
        {0, ObjectsRow({0, 100}), "Subimage size 0 is below 1 pixel; no tolerance classes calculated"},
        {2, Image(), "No image to calculate tolerance classes of"},
    };
    for (const auto& c : cases) {
        log_.messages.clear();
        // The reason is read from the engine afterwards; a refused run logs nothing, not even its
        // first line.
        EXPECT_EQ(Run(c.image, c.size, 0x1, 0.1), TolClassEngine::kRefused) << c.message;
        EXPECT_EQ(engine_.Refusal().Reason(), c.message);
        EXPECT_TRUE(log_.messages.empty()) << "the caller reports the refusal";
        EXPECT_EQ(engine_.ClassCountAt(0, 0), 0) << c.message;
    }
}

TEST_F(TolClassEngineTest, CancelIsSeenAfterEachPhaseAndKeptUntilTheNextImage)
{
    const Image image = QuantisedNoise(30, 20, 4);
    const struct {
        const char* cancelAt;   // the log line at which the cancel comes
        const char* notLogged;  // the first line the cancelled run must not reach
        bool autoTune;
    } cases[] = {
        {kRunLines[0].c_str(), kRunLines[1].c_str(), false},  // while describing
        {"Automatic parameter selection", kRunLines[1].c_str(), true},
        {kRunLines[1].c_str(), kRunLines[2].c_str(), false},  // before the search
    };
    for (const auto& c : cases) {
        log_.messages.clear();
        // Cancelling from the log call places the cancel at an exact step of the run, with no
        // timing involved.
        log_.onMessage = [&](const std::string& line) {
            // Compares only the beginning, since the tuning entry gives just the start of its
            // line.
            if (line.rfind(c.cancelAt, 0) == 0)
                engine_.Cancel();
        };
        // The SetImage inside this call forgets the previous case's cancel; otherwise the later
        // cases would stop before reaching their own line.
        EXPECT_EQ(Run(image, 2, 0xF, 0.3, 2, Linear(), c.autoTune), TolClassEngine::kCancelled) << c.cancelAt;
        EXPECT_FALSE(log_.Has(c.notLogged)) << c.cancelAt;
        // Only a completed run brings the shared progress to 100.
        EXPECT_NE(GetSharedProgress(), 100) << c.cancelAt;
    }
    // The handler refers to the loop variable and would also cancel the runs below.
    log_.onMessage = nullptr;

    // A cancel between SetImage and Run stops the run; one before SetImage is forgotten.
    engine_.SetImage(image);
    engine_.Cancel();
    EXPECT_EQ(engine_.Run(false, Linear(), 2), TolClassEngine::kCancelled);
    // The first cancelled run does not use up the cancel: without a new image the next run stops
    // too.
    EXPECT_EQ(engine_.Run(false, Linear(), 2), TolClassEngine::kCancelled);
    engine_.SetImage(image);
    EXPECT_EQ(engine_.Run(false, Linear(), 2), TolClassEngine::kCompleted);
}

TEST_F(TolClassEngineTest, TerminateWorkersDuringALongSearchEndsEveryThread)
{
    engine_.SetSubimageSize(1);
    engine_.SetFeatures(0xF, 4, 0.3);
    // At size 1 every pixel is an object, 100 * 80 = 8000 in all, to keep the search busy while
    // the test steps in.
    engine_.SetImage(ClusteredColours(100, 80, 3));
    engine_.SetThreads(2);
    // Counted before the run starts, so it includes neither the thread of std::async nor the
    // search threads.
    const int threadsBefore = ProcessThreads();
    // Reset before the launch, so that the progress waited for below comes from this run.
    SetSharedProgress(0);
    auto run = std::async(std::launch::async, [&] { return engine_.Run(false, Linear(), 2); });
    // Terminating sooner could hit the describing instead of the search. If this assertion fails,
    // the future's destructor still waits for the run to end before the fixture goes away.
    ASSERT_TRUE(WaitForSearchProgress());
    engine_.TerminateWorkers(2);
    EXPECT_EQ(run.get(), TolClassEngine::kCancelled);
    EXPECT_LT(GetSharedProgress(), 99);
    // Shows that both search threads were really running, so that their ending below means
    // something.
    EXPECT_EQ(engine_.SearchThreadsStarted(), 2);
    EXPECT_FALSE(log_.Has(kRunLines[2]));
    run = {};
    // Neither the search threads nor the one that ran the engine may remain.
    EXPECT_EQ(SettledProcessThreads(threadsBefore), threadsBefore);
}

} // namespace
