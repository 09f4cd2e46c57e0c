// What a neighbourhood series does around the engine: the dilation, the log
// lines, the step images and the Cech values file, with every path logged in
// full and every file that could not be written logged as an error.
#include "core/runs/nbd_series.h"

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include "core/image/image.h"

#include "core/image/image_files.h"
#include "core/util/run_limits.h"
#include "capturing_log.h"
#include "test_images.h"

using namespace rarure;

namespace {

class NbdSeriesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() / ("rarure_nbd_series_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    ScopedCapturingLog log_;
    std::filesystem::path dir_;
};

TEST_F(NbdSeriesTest, DilationStopsAtTheImageBorder)
{
    const struct {
        ROIRect roi;
        int amount;
        ROIRect grown;
    } cases[] = {
        {{10, 10, 20, 20}, 3, {7, 7, 23, 23}},
        {{1, 2, 97, 48}, 5, {0, 0, 99, 49}},  // clamped on every side of a 100 x 50 image
        {{0, 0, 99, 49}, 1, {0, 0, 99, 49}},
        {{5, 5, 5, 5}, 0, {5, 5, 5, 5}},
        {{5, 5, 6, 6}, 2'000'000'000, {0, 0, 99, 49}},  // no wrap-around
    };
    for (const auto& c : cases)
        EXPECT_EQ(DilateROI(c.roi, c.amount, 100, 50), c.grown) << c.amount;
}

TEST_F(NbdSeriesTest, LogLinesNameTheRealNumberOfSteps)
{
    LogSeriesStart(ROIRect{1, 2, 30, 40}, 5, 3);
    LogIterationStart(ROIRect{0, 1, 9, 8}, 2);
    LogSeriesOverall(true, 0.25);
    LogSeriesOverall(false, 0);
    LogSeriesStart(ROIRect{0, 0, 0, 0}, 1, 1);
    const std::vector<std::string> expected = {
        "Calculating Cech distance between neighbourhoods from selected ROIs.\n",
        "QUERY ROI defined by coordinates (1,2) and (30,40).\n",
        "Starting with original test ROI with dilation increments of 5 for 3 iterations.\n",
        "Comparing QUERY ROI with TEST ROI defined by coordinates (0,1) and (9,8) on iteration 2.\n",
        "**** Over all iterations, ROIq is strongly sufficiently near ROIt with Cech distance 0.250000. ****\n",
        "**** Over all iterations, ROIq is weakly sufficiently near ROIt with Cech distance 0.000000. ****\n",
        "Calculating Cech distance between neighbourhoods from selected ROIs.\n",
        "QUERY ROI defined by coordinates (0,0) and (0,0).\n",
        "Starting with original test ROI with dilation increments of 1 for 1 iteration.\n",
    };
    EXPECT_EQ(log_.messages, expected);
}

TEST_F(NbdSeriesTest, StepImagesAreWrittenAsBitmapsAndLoggedWithTheirFullPath)
{
    EXPECT_EQ(RoiImageFileName(1, 3), "ROIq_i3.bmp");
    EXPECT_EQ(RoiImageFileName(2, 10), "ROIt_i10.bmp");
    const Image query = ObjectsRow({10, 200}), test = ObjectsRow({90});
    // A relative directory is logged from the root.
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    std::filesystem::create_directory("steps");
    EXPECT_TRUE(SaveRoiImages("steps", 3, query, test));
    std::filesystem::current_path(previous);
    const std::string q = (dir_ / "steps" / "ROIq_i3.bmp").string(), t = (dir_ / "steps" / "ROIt_i3.bmp").string();
    EXPECT_EQ(log_.messages, (std::vector<std::string>{"\t ROIq image saved to:\t'" + q + "'.\n",
                                                       "\t ROIt image saved to:\t'" + t + "'.\n"}));
    for (const auto& [path, image] : {std::pair{q, query}, std::pair{t, test}}) {
        Image read;
        ASSERT_TRUE(ReadImageFile(path, read)) << path;
        std::ifstream file(path, std::ios::binary);
        char magic[2] = {};
        file.read(magic, 2);
        EXPECT_EQ(std::string(magic, 2), "BM") << path;
        EXPECT_TRUE(std::equal(read.Rgb(), read.Rgb() + read.Width() * read.Height() * 3,
                               image.Rgb()))
            << path;
    }

    // A directory that does not exist: an error line per file, and false.
    log_.messages.clear();
    const std::string missing = (dir_ / "missing").string();
    EXPECT_FALSE(SaveRoiImages(missing, 1, query, test));
    EXPECT_EQ(log_.messages, (std::vector<std::string>{
                                 "\t ROIq image could not be saved to:\t'" + missing +
                                     "/ROIq_i1.bmp': No such file or directory.\n",
                                 "\t ROIt image could not be saved to:\t'" + missing +
                                     "/ROIt_i1.bmp': No such file or directory.\n"}));
}

TEST_F(NbdSeriesTest, TheCechValuesFileIsWrittenOrItsFailureLogged)
{
    const ValuesFileEntries values = {{1, "0.5000"}, {2, "0.2500"}, {3, "0.2500"}};
    EXPECT_TRUE(SaveCechValues(dir_.string(), values));
    const std::string path = (dir_ / "Cech_values.txt").string();
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "1.0000 0.5000\r\n2.0000 0.2500\r\n3.0000 0.2500\r\n");
    EXPECT_EQ(log_.messages, std::vector<std::string>{"Cech values written to file " + path + "\n"});

    log_.messages.clear();
    const std::string missing = (dir_ / "missing").string();
    EXPECT_FALSE(SaveCechValues(missing, values));
    EXPECT_EQ(log_.messages, std::vector<std::string>{"Cech values could not be written to file " + missing +
                                                      "/Cech_values.txt: No such file or directory.\n"});
}

TEST_F(NbdSeriesTest, TheTestRegionStopsGrowingAtTheWholeImage)
{
    // A 100 x 50 image.
    const struct {
        ROIRect test;
        int dilation;
        long long steps;
    } cases[] = {
        {{10, 10, 20, 20}, 1, 1 + 79},       // the right side is farthest from the border
        {{10, 10, 20, 20}, 3, 1 + 27},       // 79 / 3 rounded up
        {{0, 0, 99, 49}, 5, 1},              // the whole image from the start
        {{40, 20, 41, 21}, 0, 1},            // no growth
        {{0, 0, 98, 49}, 2'000'000'000, 2},  // one more step covers it, without overflow
    };
    for (const auto& c : cases) {
        EXPECT_EQ(StepsUntilRegionStops(c.test, c.dilation, 100, 50), c.steps) << c.dilation;
        // From that step on the region is the same at every step, and not before.
        ROIRect region = c.test;
        for (long long step = 1; step < c.steps; ++step) {
            const ROIRect next = DilateROI(region, c.dilation, 100, 50);
            EXPECT_FALSE(next == region) << "step " << step;
            region = next;
        }
        EXPECT_EQ(DilateROI(region, c.dilation, 100, 50), region);
    }
}

// A series on a real engine: a 12 x 8 query and a 16 x 10 test image of
// objects of side 2, the test region growing from the middle.
class NbdSeriesRunTest : public NbdSeriesTest {
protected:
    void SetUp() override
    {
        NbdSeriesTest::SetUp();
        engine_.SeedColours(3);
        engine_.SetSubimageSize(2);
        engine_.SetFeatures(0x3, 2, 0.3);
        ASSERT_TRUE(engine_.CreateObjects(QuantisedNoise(12, 8, 4), QuantisedNoise(16, 10, 9)));
        log_.messages.clear();
    }

    NbdSeriesSettings Settings(int dilation, int iterations, SeriesFiles files = SeriesFiles::kNone) const
    {
        NbdSeriesSettings settings;
        settings.query = {2, 2, 7, 5};
        settings.test = {6, 4, 9, 5};
        settings.dilation = dilation;
        settings.iterations = iterations;
        settings.files = files;
        settings.directory = dir_.string();
        return settings;
    }

    bool Logged(const std::string& start) const
    {
        return std::any_of(log_.messages.begin(), log_.messages.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    }

    NbdEngine engine_;
};

// The series runs the steps asked for, or ends at the step from which the
// test region covers the whole image (or, without dilation, no longer
// grows), saying so; the values are those of the engine called step by step.
TEST_F(NbdSeriesRunTest, EndsOnceFurtherStepsCannotChangeAnything)
{
    const struct {
        const char* name;
        int dilation;
        int iterations;
        int steps;
        SeriesEnd end;
        const char* says;  // the line about the end, or none
    } cases[] = {
        {"fewer steps than the image allows", 1, 3, 3, SeriesEnd::kIterations, nullptr},
        {"exactly the steps to the whole image", 2, 4, 4, SeriesEnd::kIterations, nullptr},
        {"a billion steps of 2 pixels", 2, 1'000'000'000, 4,  SeriesEnd::kWholeImage,
         "The series ends after iteration 4 of 1000000000: the test ROI covers the whole test image, so further "
         "iterations cannot change anything.\n"},
        {"a billion steps of 1 pixel", 1, 1'000'000'000, 7, SeriesEnd::kWholeImage, "The series ends after iteration 7 "},
        {"no dilation", 0, 5, 1, SeriesEnd::kNoGrowth,
         "The series ends after iteration 1 of 5: with a dilation of 0 the test ROI does not grow, so further "
         "iterations would repeat it.\n"},
        {"no step", 1, 0, 0, SeriesEnd::kIterations, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool strong : {true, false}) {
            log_.messages.clear();
            NbdSeriesSettings settings = Settings(c.dilation, c.iterations);
            settings.strong = strong;
            NbdSeries series(engine_);
            ASSERT_TRUE(series.Start(settings));
            EXPECT_EQ(series.PlannedIterations(), c.steps);
            EXPECT_EQ(series.Done(), c.steps == 0);
            EXPECT_EQ(series.RunSteps(), StepOutcome::kCompleted);
            EXPECT_TRUE(series.Done());
            EXPECT_EQ(series.End(), c.end);
            EXPECT_TRUE(series.Finish());
            ASSERT_EQ(series.Steps().size(), static_cast<size_t>(c.steps));
            EXPECT_EQ(Logged("The series ends"), c.says != nullptr);
            if (c.says) {
                EXPECT_TRUE(Logged(c.says));
            }
            const double overall = series.Overall();

            // The same steps called one by one on the engine.
            engine_.ResetIterations();
            ROIRect region = settings.test;
            for (const NbdStep& step : series.Steps()) {
                EXPECT_EQ(step.test, region);
                engine_.SetROIs(2, 2, 7, 5, region.x0, region.y0, region.x1, region.y1);
                EXPECT_EQ(step.value, engine_.ComputeCechDistance(strong)) << step.iteration;
                EXPECT_EQ(step.pairs, engine_.LastPairCount());
                region = DilateROI(region, c.dilation, 16, 10);
            }
            EXPECT_EQ(engine_.OverallCechDistance(strong), overall);
            EXPECT_EQ(series.TestRegion(), region);
            if (c.end != SeriesEnd::kIterations) {
                // A further step would find what the last one found, and
                // keep the same best neighbourhoods.
                const std::vector<int> bestQuery = engine_.BestNeighbourhood(1);
                const std::vector<int> bestTest = engine_.BestNeighbourhood(2);
                engine_.SetROIs(2, 2, 7, 5, region.x0, region.y0, region.x1, region.y1);
                EXPECT_EQ(engine_.ComputeCechDistance(strong), series.Steps().back().value);
                EXPECT_EQ(engine_.OverallCechDistance(strong), overall);
                EXPECT_EQ(engine_.BestNeighbourhood(1), bestQuery);
                EXPECT_EQ(engine_.BestNeighbourhood(2), bestTest);
            }
        }
    }
    EXPECT_STREQ(SeriesEndName(SeriesEnd::kWholeImage), "whole_image");
}

// What the series keeps per step counts against the memory budget: a
// series that would keep more is refused before it starts, saying how many
// steps fit.
TEST_F(NbdSeriesRunTest, WhatASeriesKeepsCountsAgainstTheMemoryBudget)
{
    const NbdSeriesSettings settings = Settings(1, 1'000'000'000, SeriesFiles::kAsOneSet);
    const std::uint64_t perStep = NbdSeries::KeptBytesPerStep(settings);
    EXPECT_GT(perStep, sizeof(NbdStep));
    // Room for 5 of the 7 steps the image allows.
    SetRequestedMemoryBudget(5 * perStep + perStep / 2);
    NbdSeries series(engine_);
    const Status refused = series.Start(settings);
    SetRequestedMemoryBudget(0);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.Reason().find("A series of 7 iterations would keep"), std::string::npos) << refused.Reason();
    EXPECT_NE(refused.Reason().find("at most 5 iterations fit"), std::string::npos) << refused.Reason();
    EXPECT_TRUE(log_.messages.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir_));

    // Negative numbers and an engine without objects are refused too.
    EXPECT_FALSE(NbdSeries(engine_).Start(Settings(-1, 3)));
    EXPECT_FALSE(NbdSeries(engine_).Start(Settings(1, -3)));
    NbdEngine empty;
    EXPECT_FALSE(NbdSeries(empty).Start(Settings(1, 3)));
}

// Written as one set, the series' files appear together once committed, or
// not at all: nothing before the commit, and a file that cannot be written
// (a folder in its way) keeps every other one out, and the earlier files as
// they were.
TEST_F(NbdSeriesRunTest, FilesWrittenAsOneSetAppearTogetherOrNotAtAll)
{
    NbdSeries series(engine_);
    ASSERT_TRUE(series.Start(Settings(2, 3, SeriesFiles::kAsOneSet)));
    series.RunSteps();
    ASSERT_TRUE(series.Finish());
    ASSERT_TRUE(series.AddFile("plot.png", {1, 2, 3}, "Cech plot"));
    EXPECT_FALSE(Logged("\t ROIq image saved to"));
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().front(), '.') << "only temporaries before the commit";
    EXPECT_TRUE(series.CommitFiles());
    for (int i = 1; i <= 3; ++i) {
        EXPECT_TRUE(log_.Has("\t ROIt image saved to:\t'" + (dir_ / RoiImageFileName(2, i)).string() + "'.\n"));
        Image read;
        EXPECT_TRUE(ReadImageFile((dir_ / RoiImageFileName(1, i)).string(), read)) << i;
    }
    EXPECT_TRUE(log_.Has("Cech values written to file " + (dir_ / kCechValuesFileName).string() + "\n"));
    EXPECT_TRUE(log_.Has("Cech plot written to file " + (dir_ / "plot.png").string() + "\n"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 8);

    // A folder where the values file should go: nothing of the second series appears.
    const std::string values = (dir_ / kCechValuesFileName).string();
    std::filesystem::remove(values);
    std::filesystem::create_directory(values);
    const auto before = std::filesystem::last_write_time(dir_ / RoiImageFileName(1, 1));
    log_.messages.clear();
    NbdSeries second(engine_);
    ASSERT_TRUE(second.Start(Settings(1, 2, SeriesFiles::kAsOneSet)));
    second.RunSteps();
    EXPECT_FALSE(second.Finish());
    EXPECT_FALSE(second.CommitFiles());
    EXPECT_TRUE(log_.Has("Cech values could not be written to file " + values +
                         ": Is a directory; no file of the series is written.\n"));
    EXPECT_FALSE(Logged("\t ROIq image saved to"));
    EXPECT_EQ(std::filesystem::last_write_time(dir_ / RoiImageFileName(1, 1)), before);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()), 8);
}

// Written step by step (the window), each step's images are there as soon as
// the step is kept: a step computed but not (yet) kept, or cancelled, leaves
// nothing of its own.
TEST_F(NbdSeriesRunTest, FilesWrittenStepByStepAppearAfterEachStep)
{
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    NbdSeriesSettings settings = Settings(1, 3, SeriesFiles::kEachStep);
    settings.directory.clear();
    NbdSeries series(engine_);
    ASSERT_TRUE(series.Start(settings));
    EXPECT_EQ(series.Step(), StepOutcome::kCompleted);
    EXPECT_TRUE(std::filesystem::exists(RoiImageFileName(2, 1)));
    EXPECT_TRUE(log_.Has("\t ROIq image saved to:\t'" + (dir_ / RoiImageFileName(1, 1)).string() + "'.\n"));
    EXPECT_EQ(series.ComputeStep(), StepOutcome::kCompleted);
    EXPECT_FALSE(std::filesystem::exists(RoiImageFileName(1, 2)));
    EXPECT_EQ(series.Steps().size(), 1u);
    EXPECT_TRUE(series.KeepStep());
    EXPECT_TRUE(std::filesystem::exists(RoiImageFileName(1, 2)));
    EXPECT_FALSE(series.KeepStep()) << "a step is kept once";
    EXPECT_EQ(series.Steps().size(), 2u);
    engine_.Cancel();
    EXPECT_EQ(series.Step(), StepOutcome::kCancelled);
    EXPECT_FALSE(series.KeepStep());
    EXPECT_EQ(series.Steps().size(), 2u);
    EXPECT_EQ(series.NextIteration(), 3);
    EXPECT_FALSE(std::filesystem::exists(RoiImageFileName(1, 3)));
    EXPECT_FALSE(series.Done());
    std::filesystem::current_path(previous);
}

} // namespace
