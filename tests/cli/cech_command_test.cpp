// rarure cech: the engine's numbers over the series, the files the window
// writes, the sentinels read back exactly, and bad regions refused.
#include <algorithm>
#include <cfloat>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "core/image/image.h"
#include "core/util/log.h"

#include "core/image/image_files.h"
#include "core/engines/nbd_engine.h"
#include "core/runs/nbd_series.h"
#include "core/runs/values_file.h"
#include "image_output_test.h"
#include "run_cli.h"

using namespace rarure;

namespace {

// Checks the cech command from outside: what the program prints, logs and writes is compared with
// a reference computed in the test process. RunSeries drives NbdEngine with the same regions,
// features, epsilon and seed that kSeries spells as command options, so the two must be changed
// together. Numbers are compared for equality without a tolerance, which also requires the JSON to
// carry enough digits to read each double back unchanged. Further tests cover a series that ends
// early, steps without a pair, and arguments that are refused. Output paths come from the fixture,
// whose directory is removed after each test.
const std::string kColours = std::string(RARURE_FIXTURES) + "/colours_10x7.ppm";
const std::string kSquare = std::string(RARURE_FIXTURES) + "/square_16x12.png";

using CechCommandTest = ImageOutputTest;

// Reads in binary mode so that the "\r\n" line ends of the values file reach the comparison
// untranslated. A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The series the command runs, run here on the engine: query region 2,2 to
// 9,9 of the square, test region 1,1 to 5,4 of the colours growing by 1.
struct Series {
    // The vectors run in parallel: index i holds the results of iteration i + 1. The exceptions
    // are the two best neighbourhoods below, which belong to the series as a whole.
    std::vector<double> values, minima, maxima;
    std::vector<int> pairs;
    std::vector<ROIRect> regions;
    std::vector<Image> queryImages, testImages;
    double overall = 0;
    std::vector<int> bestQuery, bestTest;
};

// The engine is set up before CreateObjects, and each step sets its regions before computing. The
// Last... and MarkedImage results are copied inside the loop because the next step works on the
// same engine. The overall distance and the best neighbourhoods are read once, after the last
// step.
Series RunSeries(bool strong, int iterations)
{
    const ScopedQuietLog quiet;
    Image query, test;
    ReadImageFile(kSquare, query);
    ReadImageFile(kColours, test);
    NbdEngine engine;
    engine.SeedColours(5);
    engine.SetSubimageSize(2);
    // 0x3 has bits 0 and 1 set, the same choice as --features 0,1 in kSeries, and 0.2 is its
    // --epsilon.
    engine.SetFeatures(0x3, 2, 0.2);
    engine.CreateObjects(query, test);
    engine.ResetIterations();
    Series s;
    ROIRect t{1, 1, 5, 4};
    for (int i = 1; i <= iterations; ++i) {
        engine.SetROIs(2, 2, 9, 9, t.x0, t.y0, t.x1, t.y1);
        s.regions.push_back(t);
        s.values.push_back(engine.ComputeCechDistance(strong));
        s.pairs.push_back(engine.LastPairCount());
        s.minima.push_back(engine.LastMinimum());
        s.maxima.push_back(engine.LastMaximum());
        s.queryImages.push_back(engine.MarkedImage(1));
        s.testImages.push_back(engine.MarkedImage(2));
        // Grown only after the step is recorded, so the first region is the undilated one. The
        // regions run 1,1,5,4, then 0,0,6,5, then 0,0,7,6, then 0,0,8,6: a side that has reached
        // the image border stays there while the others go on.
        t = DilateROI(t, 1, test.Width(), test.Height());
    }
    s.overall = engine.OverallCechDistance(strong);
    s.bestQuery = engine.BestNeighbourhood(1);
    s.bestTest = engine.BestNeighbourhood(2);
    return s;
}

// Ends in a space so that each test can append its own options. The seed matters as well as the
// regions, because the step images are compared pixel by pixel with those of RunSeries.
const std::string kSeries = "cech " + kSquare + " " + kColours +
                            " --roi-q 2,2,9,9 --roi-t 1,1,5,4 --size 2 --features 0,1 --epsilon 0.2 --seed 5 ";

// The command measures strongly by default and --weak switches it, so both forms go through the
// same checks against the engine.
TEST_F(CechCommandTest, PrintsTheEnginesSeriesStrongAndWeak)
{
    for (bool strong : {true, false}) {
        const Series expected = RunSeries(strong, 4);
        const RunResult run = RunCli(kSeries + "--iterations 4" + (strong ? "" : " --weak"));
        ASSERT_EQ(run.status, 0) << run.err;
        // An ordered_json keeps the keys in the order they were printed. The plain json type would
        // sort them, and the key list below could no longer check their order.
        const nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out);
        std::vector<std::string> keys;
        for (auto it = json.begin(); it != json.end(); ++it)
            keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"query", "test", "strong", "iterations", "iterations_asked",
                                                  "ended_after", "end", "overall", "best_query", "best_test"}));
        EXPECT_EQ(json["iterations_asked"], 4);
        EXPECT_EQ(json["ended_after"], 4);
        EXPECT_EQ(json["end"], "iterations");
        EXPECT_EQ(json["query"], kSquare);
        EXPECT_EQ(json["test"], kColours);
        EXPECT_EQ(json["strong"], strong);
        ASSERT_EQ(json["iterations"].size(), 4u);
        for (int i = 0; i < 4; ++i) {
            const nlohmann::ordered_json& step = json["iterations"][i];
            const ROIRect& r = expected.regions[i];
            EXPECT_EQ(step["iteration"], i + 1);
            EXPECT_EQ(step["roi_t"].get<std::vector<int>>(), (std::vector<int>{r.x0, r.y0, r.x1, r.y1}));
            EXPECT_EQ(step["pairs"], expected.pairs[i]);
            // Read back as double and compared exactly, so printing fewer digits than a round trip
            // needs would fail here.
            EXPECT_EQ(step["min"].get<double>(), expected.minima[i]);
            EXPECT_EQ(step["max"].get<double>(), expected.maxima[i]);
            EXPECT_EQ(step["value"].get<double>(), expected.values[i]);
        }
        // Keeps the comparison from passing on an empty result: with no pairs, the command and the
        // engine could agree on nothing but start values.
        EXPECT_GT(expected.pairs[0], 0);
        EXPECT_EQ(json["overall"].get<double>(), expected.overall);
        EXPECT_EQ(json["best_query"].get<std::vector<int>>(), expected.bestQuery);
        EXPECT_EQ(json["best_test"].get<std::vector<int>>(), expected.bestTest);
        EXPECT_FALSE(expected.bestTest.empty());
        // The series' lines go to standard error, the step count named as run.
        EXPECT_NE(run.err.find("dilation increments of 1 for 4 iterations.\n"), std::string::npos) << run.err;
        EXPECT_NE(run.err.find("on iteration 4.\n"), std::string::npos);
        EXPECT_NE(run.err.find(strong ? "is strongly sufficiently near ROIt with Cech distance" : "is weakly"),
                  std::string::npos);
    }
}

// Covers the output directory in three runs: a full one with a plot, one whose values file is
// blocked, and a shorter one into the directory of the first.
TEST_F(CechCommandTest, OutDirHoldsTheStepImagesTheValuesFileAndThePlot)
{
    const Series expected = RunSeries(true, 3);
    const std::string out = Output("new/steps");  // created with its parent
    const RunResult run = RunCli(kSeries + "--iterations 3 --plot --out-dir " + out);
    ASSERT_EQ(run.status, 0) << run.err;

    // Collects the text expected in the values file, one line per step with the iteration number
    // and the value, both in four decimals.
    std::string lines;
    for (int i = 1; i <= 3; ++i) {
        ExpectSameImage(Read(out + "/" + RoiImageFileName(1, i)), expected.queryImages[i - 1], "query step");
        ExpectSameImage(Read(out + "/" + RoiImageFileName(2, i)), expected.testImages[i - 1], "test step");
        lines += FormatFourDecimals(i) + " " + FormatFourDecimals(expected.values[i - 1]) + "\r\n";
        // The name is written out here instead of being taken from RoiImageFileName, so a change
        // to the naming scheme is noticed even though the reads above would follow it.
        EXPECT_NE(run.err.find("\t ROIt image saved to:\t'" + out + "/ROIt_i" + std::to_string(i) + ".bmp'.\n"),
                  std::string::npos);
    }
    EXPECT_EQ(ReadText(out + "/Cech_values.txt"), lines);
    // Pins the number format itself: the expected text is built with the program's own formatter,
    // so comparing the two alone would not notice a change in it.
    EXPECT_EQ(lines.substr(0, 7), "1.0000 ");
    EXPECT_NE(run.err.find("Cech values written to file " + out + "/Cech_values.txt\n"), std::string::npos);
    const Image plot = Read(out + "/Cech_values.png");
    EXPECT_EQ(plot.Width(), 576);
    EXPECT_EQ(plot.Height(), 440);
    // And the lock that keeps a second run from writing there at the same time.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(out), std::filesystem::directory_iterator()), 9);
    // The lock file stays after the run and is the ninth entry counted above: two images for each
    // of 3 steps make six, then the values file, the plot and the lock.
    EXPECT_TRUE(std::filesystem::exists(out + "/.rarure.lock"));

    // A values file that cannot be written: the series still runs and prints,
    // status 1, and no file of the series appears.
    const std::string blocked = Output("blocked");
    // A directory under the file's name makes opening it for writing fail whatever the user's
    // permissions are.
    std::filesystem::create_directories(blocked + "/Cech_values.txt");
    const RunResult failed = RunCli(kSeries + "--iterations 2 --out-dir " + blocked);
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(nlohmann::json::parse(failed.out)["iterations"].size(), 2u);
    EXPECT_NE(failed.err.find("Cech values could not be written to file " + blocked + "/Cech_values.txt: "),
              std::string::npos)
        << failed.err;
    EXPECT_FALSE(std::filesystem::exists(blocked + "/ROIt_i2.bmp"));

    // Without --plot no picture; the files of an earlier run are replaced.
    const RunResult again = RunCli(kSeries + "--iterations 1 --out-dir " + out);
    ASSERT_EQ(again.status, 0) << again.err;
    // Only the first line of the earlier three may be left, up to and including its "\r\n", hence
    // the + 2. A file that was appended to, or overwritten without being shortened, would be
    // longer.
    EXPECT_EQ(ReadText(out + "/Cech_values.txt"), lines.substr(0, lines.find("\r\n") + 2));
}

// A series asked for far more steps than the test image allows ends once
// the test region covers the whole image (or, without dilation, after one
// step), saying so in the log and the JSON.
TEST_F(CechCommandTest, TheSeriesEndsWhenTheTestRegionCoversTheImage)
{
    // The test image is 10 x 7 and the region starts at 1,1 to 5,4: 4 more
    // steps of 1 pixel reach its right side.
    const RunResult run = RunCli(kSeries + "--iterations 1000000000");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    // The starting region plus 4 dilations. The right side needs the most steps, from 5 to 9,
    // while the lower side gets from 4 to 6 in two.
    EXPECT_EQ(json["iterations"].size(), 5u);
    EXPECT_EQ(json["iterations"].back()["roi_t"].get<std::vector<int>>(), (std::vector<int>{0, 0, 9, 6}));
    EXPECT_EQ(json["iterations_asked"], 1000000000);
    EXPECT_EQ(json["ended_after"], 5);
    EXPECT_EQ(json["end"], "whole_image");
    // Stopping early must not change the result: it equals that of an engine run for exactly 5
    // steps.
    EXPECT_EQ(json["overall"].get<double>(), RunSeries(true, 5).overall);
    EXPECT_NE(run.err.find("The series ends after iteration 5 of 1000000000: the test ROI covers the whole test "
                           "image, so further iterations cannot change anything.\n"),
              std::string::npos)
        << run.err;

    const RunResult unmoved = RunCli(kSeries + "--iterations 9 --dilation 0");
    ASSERT_EQ(unmoved.status, 0) << unmoved.err;
    EXPECT_EQ(nlohmann::json::parse(unmoved.out)["end"], "no_growth");
    EXPECT_EQ(nlohmann::json::parse(unmoved.out)["iterations"].size(), 1u);
}

// Steps without a pair, and a series without a step, have no distance to report, so the start
// values show through. They must survive the JSON as exact doubles.
TEST_F(CechCommandTest, SentinelsReadBackExactly)
{
    // Black against white on Average Grey, epsilon 0.1: no pair in any step.
    Image black(4, 4), white(4, 4);
    // Only white is filled; black stays as constructed, which the test takes to be all zero.
    std::fill_n(white.Rgb(), white.RgbBytes().size(), 255);
    ASSERT_TRUE(WriteImageFile(Output("black.png"), black, ImageFormat::kPng));
    ASSERT_TRUE(WriteImageFile(Output("white.png"), white, ImageFormat::kPng));
    const std::string pair = "cech " + Output("black.png") + " " + Output("white.png") +
                             " --roi-q 0,0,3,3 --roi-t 1,1,2,2 --size 2 --features 0 --epsilon 0.1 ";
    for (bool strong : {true, false}) {
        const RunResult run = RunCli(pair + "--iterations 2" + (strong ? "" : " --weak"));
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json json = nlohmann::json::parse(run.out);
        for (const auto& step : json["iterations"]) {
            EXPECT_EQ(step["pairs"], 0);
            // With no pair the minimum keeps its large start value and the maximum stays 0. The
            // strong value below equals the first and the weak value the second.
            EXPECT_EQ(step["min"].get<double>(), 3.4028234663852886e38);
            EXPECT_EQ(step["max"].get<double>(), 0.0);
            EXPECT_EQ(step["value"].get<double>(), strong ? 3.4028234663852886e38 : 0.0);
        }
        // The overall strong distance starts from DBL_MAX, a far larger number than the start
        // value of a single step, so the two must not be exchanged.
        EXPECT_EQ(json["overall"].get<double>(), strong ? DBL_MAX : 0.0);
        EXPECT_TRUE(json["best_query"].empty());
    }

    // No step at all: the start values, an empty values file, still a plot.
    const RunResult none = RunCli(pair + "--iterations 0 --plot --out-dir " + Output("none"));
    // Zero iterations is a valid request with status 0, unlike the -1 refused in the next test.
    ASSERT_EQ(none.status, 0) << none.err;
    const nlohmann::json json = nlohmann::json::parse(none.out);
    EXPECT_TRUE(json["iterations"].empty());
    EXPECT_EQ(json["overall"].get<double>(), DBL_MAX);
    EXPECT_EQ(ReadText(Output("none/Cech_values.txt")), "");
    EXPECT_TRUE(std::filesystem::exists(Output("none/Cech_values.png")));
}

// Each case must be refused as a bad argument, and the message must contain the text given beside
// it.
TEST_F(CechCommandTest, BadRegionsAndOptionsGiveStatusTwoAndOneLine)
{
    // The square is 16 x 12, the colours 10 x 7.
    const std::string images = "cech " + kSquare + " " + kColours + " ";
    // Corners are inclusive, so 0,0,15,11 and 0,0,9,6 are the two whole images and the largest
    // regions allowed. Since these are valid, a refusal must come from the option appended to
    // them.
    const std::string both = images + "--roi-q 0,0,15,11 --roi-t 0,0,9,6 ";
    const struct {
        std::string arguments;
        // An empty text is found at position 0 of any message, so such a case checks the refusal
        // but not its wording.
        std::string says;
    } cases[] = {
        {images + "--roi-q 5,0,4,3 --roi-t 0,0,1,1", "--roi-q 5,0,4,3 is reversed"},
        {images + "--roi-q 0,3,4,2 --roi-t 0,0,1,1", "--roi-q 0,3,4,2 is reversed"},
        {images + "--roi-q 0,0,16,11 --roi-t 0,0,1,1", "outside the 16 x 12 image"},
        {images + "--roi-q 0,0,1,1 --roi-t 0,0,9,7", "--roi-t 0,0,9,7 reaches outside the 10 x 7 image"},
        {images + "--roi-q -1,0,1,1 --roi-t 0,0,1,1", "outside"},
        {images + "--roi-q 0,0,1 --roi-t 0,0,1,1", ""},
        {images + "--roi-q 0,0,1,1", "--roi-t"},
        {both + "--plot", "--out-dir"},
        {both + "--dilation -1", ""},
        {both + "--iterations -1", ""},
        {both + "--epsilon -0.5", ""},
        {both + "--size 0", ""},
        {both + "--seed -3", ""},
        {both + "--threads 2", ""},
        {both + "--iterations 0x10", "\"0x10\" is not a whole number in decimal digits"},
        {both + "--dilation ' 3'", "is not a whole number"},
        {both + "--out-dir ''", "the value is empty"},
        {images + "--roi-q 0,,1,1 --roi-t 0,0,1,1", "has an empty item"},
        {images + "--roi-q 0,0,1,1, --roi-t 0,0,1,1", "has an empty item"},
    };
    for (const auto& c : cases) {
        ExpectBadArguments(c.arguments);
        // The command runs a second time here, because ExpectBadArguments is only given the
        // arguments and its output is not available for the text search.
        EXPECT_NE(RunCli(c.arguments).err.find(c.says), std::string::npos) << c.arguments;
    }

    // A file where the directory should be: status 1, nothing printed.
    std::ofstream(Output("taken")) << "x";
    // The temporary stream above is closed at the end of its statement, so the file exists before
    // the command starts.
    const RunResult blocked = RunCli(both + "--iterations 1 --out-dir " + Output("taken"));
    // The arguments are well formed and only the file system stands in the way, hence 1 and not 2.
    // Nothing is printed, whereas a blocked values file still lets the series print.
    EXPECT_EQ(blocked.status, 1);
    EXPECT_TRUE(blocked.out.empty());
    EXPECT_NE(blocked.err.find("cannot create directory"), std::string::npos) << blocked.err;
}

} // namespace
