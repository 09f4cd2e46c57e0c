// What an image query shares between the window and the command line: which
// files of the directory are compared, the rankings nearest first, and the
// three measure values files with their log lines.
#include "core/runs/image_query.h"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "capturing_log.h"
#include "core/image/image_files.h"
#include "core/util/progress.h"

using namespace rarure;

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class ImageQueryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("rarure_image_query_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void Touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }

    ScopedCapturingLog log_;
    fs::path dir_;
};

TEST_F(ImageQueryTest, ListingTakesImageFilesByNameSortedAndNothingElse)
{
    for (const char* name : {"b.png", "IMAGE.JPG", "a.Tiff", "c.jpeg", "d.gif", "e.bmp", "f.pnm", "g.pgm", "h.ppm",
                             "i.tif", ".hidden.png", "a..png", "notes.txt", "png", "x.png.txt", "y.webp"})
        Touch(name);
    fs::create_directory(dir_ / "sub.png");            // a directory named like an image
    fs::create_symlink(dir_ / "b.png", dir_ / "link.png");
    fs::create_symlink(dir_ / "gone.png", dir_ / "dangling.png");
    fs::create_symlink(dir_ / "sub.png", dir_ / "dirlink.png");

    std::vector<std::string> names;
    ASSERT_TRUE(ListQueryImages(dir_.string(), names));
    EXPECT_EQ(names, (std::vector<std::string>{"IMAGE.JPG", "a.Tiff", "b.png", "c.jpeg", "d.gif", "e.bmp", "f.pnm",
                                               "g.pgm", "h.ppm", "i.tif", "link.png"}));
    EXPECT_EQ(QueryImagePath(dir_.string(), "b.png"), (dir_ / "b.png").string());
    EXPECT_EQ(QueryImagePath(dir_.string() + "/", "b.png"), (dir_ / "b.png").string());

    // A directory that cannot be read gives its reason and no names.
    std::string reason;
    names = {"stale"};
    EXPECT_FALSE(ListQueryImages((dir_ / "missing").string(), names, &reason));
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(ListQueryImages("", names, &reason));
}

TEST_F(ImageQueryTest, RanksNearestFirstWithTiesInComparisonOrder)
{
    QueryRankings rankings;
    // tNM and tHM grow with difference, tHD falls: "same" is the query
    // itself (tHD sqrt(4) = 2). "tie" has exactly the tNM of "same"; "close"
    // and "closer" print alike with four decimals.
    rankings.Add("same", 0.0, 2.0, 0.0);
    rankings.Add("far", 1.0, 0.5, 1.0);
    rankings.Add("close", 0.12344, 1.25, 0.3);
    rankings.Add("tie", 0.0, 1.9, 0.1);
    rankings.Add("closer", 0.12341, 1.25, 0.3);
    EXPECT_EQ(rankings.Count(), 5);
    EXPECT_EQ(rankings.Map(QueryMeasure::kTNM).size(), 4u);
    EXPECT_EQ(rankings.Map(QueryMeasure::kTNM).at(0.0), "same\r\ntie");

    const struct {
        QueryMeasure measure;
        std::vector<std::string> ranked;
        std::vector<double> values;  // of the ranked names
    } cases[] = {
        {QueryMeasure::kTNM, {"same", "tie", "closer", "close", "far"}, {0.0, 0.0, 0.12341, 0.12344, 1.0}},
        {QueryMeasure::kTHD, {"same", "tie", "close", "closer", "far"}, {2.0, 1.9, 1.25, 1.25, 0.5}},
        {QueryMeasure::kTHM, {"same", "tie", "close", "closer", "far"}, {0.0, 0.1, 0.3, 0.3, 1.0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(rankings.Ranked(c.measure), c.ranked) << static_cast<int>(c.measure);
        for (int rank = 1; rank <= 5; ++rank) {
            EXPECT_EQ(rankings.NameAt(c.measure, rank), c.ranked[rank - 1]);
            EXPECT_EQ(rankings.ValueAt(c.measure, rank), c.values[rank - 1]) << rank;
        }
        EXPECT_EQ(rankings.NameAt(c.measure, 0), "");
        EXPECT_EQ(rankings.NameAt(c.measure, 6), "");
        EXPECT_EQ(rankings.ValueAt(c.measure, 6), 0.0);
    }
    rankings.Clear();
    EXPECT_TRUE(rankings.Empty());
    EXPECT_TRUE(rankings.Ranked(QueryMeasure::kTHD).empty());
}

TEST_F(ImageQueryTest, ValuesFilesHoldAscendingValuesAndTheirPathsAreLogged)
{
    QueryRankings rankings;
    rankings.Add("b.png", 0.5, 1.0, 0.25);
    rankings.Add("a.png", 0.12341, 1.0, 0.0);
    rankings.Add("c.png", 0.12344, 0.99996, 0.0);
    const std::string tNM = "0.1234 a.png\r\n0.1234 c.png\r\n0.5000 b.png\r\n";
    const std::string tHD = "1.0000 c.png\r\n1.0000 b.png\r\n1.0000 a.png\r\n";
    const std::string tHM = "0.0000 a.png\r\n0.0000 c.png\r\n0.2500 b.png\r\n";

    // An old file is replaced; "written" lines only when asked for.
    std::ofstream(dir_ / "tNM_values.txt") << "old content that is longer than the new one\n";
    for (bool logWritten : {false, true}) {
        log_.messages.clear();
        EXPECT_TRUE(WriteQueryValuesFiles(dir_.string(), rankings, logWritten));
        EXPECT_EQ(ReadAll(dir_ / "tNM_values.txt"), tNM);
        EXPECT_EQ(ReadAll(dir_ / "tHD_values.txt"), tHD);
        EXPECT_EQ(ReadAll(dir_ / "tHM_values.txt"), tHM);
        const std::vector<std::string> written = {
            "tNM values written to file " + (dir_ / "tNM_values.txt").string() + "\n",
            "Hausdorff values written to file " + (dir_ / "tHD_values.txt").string() + "\n",
            "Hamming values written to file " + (dir_ / "tHM_values.txt").string() + "\n"};
        EXPECT_EQ(log_.messages, logWritten ? written : std::vector<std::string>{});
    }

    // The working directory when none is given, named in full.
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);
    EXPECT_EQ(QueryValuesFilePath("", QueryMeasure::kTHD), (fs::current_path() / "tHD_values.txt").string());
    fs::current_path(previous);

    // A file that cannot be written is an error line, and the three are one
    // set: none of them is replaced.
    fs::remove(dir_ / "tHD_values.txt");
    fs::create_directory(dir_ / "tHD_values.txt");
    fs::remove(dir_ / "tHM_values.txt");
    std::ofstream(dir_ / "tNM_values.txt") << "earlier";
    log_.messages.clear();
    EXPECT_FALSE(WriteQueryValuesFiles(dir_.string(), rankings, false));
    EXPECT_EQ(ReadAll(dir_ / "tNM_values.txt"), "earlier");
    EXPECT_FALSE(fs::exists(dir_ / "tHM_values.txt"));
    ASSERT_EQ(log_.messages.size(), 1u);
    EXPECT_EQ(log_.messages[0], "Hausdorff values could not be written to file " + (dir_ / "tHD_values.txt").string() +
                                    ": Is a directory.\n");
}

// 20 x 16 pixels of three levels in each channel, from `seed`.
Image Noise(unsigned seed)
{
    std::mt19937 random(seed);
    Image image(20, 16);
    for (int i = 0; i < 20 * 16 * 3; ++i)
        image.Rgb()[i] = static_cast<unsigned char>((random() % 3) * 100);
    return image;
}

// The run over a directory: with several comparisons side by side, the same
// results, the same log lines (the window's among them) and the same order as
// one comparison after the other; a cancel hands on what was finished.
TEST_F(ImageQueryTest, ComparisonsSideBySideGiveWhatOneAfterTheOtherGives)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < 7; ++i) {
        names.push_back("n" + std::to_string(i) + ".png");
        ASSERT_TRUE(WriteImageFile((dir_ / names.back()).string(), Noise(20 + i), ImageFormat::kPng));
    }
    Touch("broken.png");
    names.insert(names.begin() + 3, "broken.png");
    const Image query = Noise(3);

    struct Outcome {
        std::vector<std::string> lines;
        std::vector<std::string> released;
        std::vector<std::array<double, 3>> measures;
        std::vector<QueryProgress> progress;
    };
    const auto run = [&](int threads, const std::function<bool()>& stop) {
        Outcome outcome;
        log_.messages.clear();
        DirectoryQuery q;
        q.directory = dir_.string();
        q.names = names;
        q.parameters.describe.subimageSize = 3;
        q.parameters.describe.features = 0x3;
        q.parameters.describe.featureCount = 2;
        q.parameters.epsilon = 0.2;
        q.parameters.searchThreads = threads;
        q.windowLines = true;
        q.release = [&outcome](const QueryImageResult& result) {
            outcome.released.push_back(result.name + (result.compared ? "" : ": " + result.error));
            outcome.measures.push_back({result.tNM, result.tHD, result.tHM});
        };
        q.progress = [&outcome](const QueryProgress& progress) { outcome.progress.push_back(progress); };
        q.stopRequested = stop;
        DirectoryQueryRun comparisons(std::move(q));
        const QueryRunEnd end = comparisons.Run(query);
        outcome.lines = log_.messages;
        EXPECT_EQ(end, stop ? QueryRunEnd::kStopped : QueryRunEnd::kCompleted);
        return outcome;
    };
    const Outcome one = run(1, nullptr);
    ASSERT_EQ(one.released.size(), names.size());
    EXPECT_EQ(one.released[3].rfind("broken.png: ", 0), 0u) << one.released[3];
    EXPECT_TRUE(log_.Has("Comparing query image with image n6.png\n"));
    for (int threads : {2, 3, 8}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        const Outcome several = run(threads, nullptr);
        EXPECT_EQ(several.lines, one.lines);
        EXPECT_EQ(several.released, one.released);
        EXPECT_EQ(several.measures, one.measures);
        for (const QueryProgress& progress : several.progress) {
            EXPECT_EQ(progress.total, static_cast<int>(names.size()));
            EXPECT_LT(progress.percent, 100);
        }
    }

    // Stopped at once: nothing more is started; what was handed on is in order.
    const Outcome stopped = run(2, [] { return true; });
    EXPECT_LT(stopped.released.size(), names.size());
    for (size_t i = 0; i < stopped.released.size(); ++i)
        EXPECT_EQ(stopped.released[i], one.released[i]);
}

// One progress over the whole directory: each comparison is a child of the
// run's stage named by its place and name (an earlier run's images counted
// done), its engine's stages go into that child and nowhere else, and the
// whole never falls back nor reaches 100 before the caller finishes it.
TEST_F(ImageQueryTest, OneProgressOverTheDirectoryEachComparisonAChildOfIt)
{
    std::vector<std::string> names;
    for (unsigned i = 0; i < 4; ++i) {
        names.push_back("n" + std::to_string(i) + ".png");
        ASSERT_TRUE(WriteImageFile((dir_ / names.back()).string(), Noise(40 + i), ImageFormat::kPng));
    }
    for (int threads : {1, 3}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        // The program's progress is left alone when the run is given another.
        RunProgress().Start();
        RunProgress().BeginStage("untouched", 0.0, 1.0, 10);
        Progress whole;
        std::vector<std::string> stages;
        std::vector<double> fractions;
        std::vector<int> percents;
        DirectoryQuery q;
        q.directory = dir_.string();
        q.names = names;
        q.doneBefore = 2;
        q.parameters.describe.subimageSize = 3;
        q.parameters.describe.features = 0x3;
        q.parameters.describe.featureCount = 2;
        q.parameters.epsilon = 0.2;
        q.parameters.searchThreads = threads;
        q.wholeProgress = &whole;
        std::mutex mutex;
        q.begun = [&](const std::string&) {
            const ProgressSnapshot shown = whole.Read();
            std::lock_guard<std::mutex> lock(mutex);
            stages.push_back(shown.stage);
            fractions.push_back(shown.fraction);
        };
        q.progress = [&](const QueryProgress& progress) { percents.push_back(progress.percent); };
        DirectoryQueryRun comparisons(std::move(q));
        ASSERT_EQ(comparisons.Run(Noise(3)), QueryRunEnd::kCompleted);

        ASSERT_EQ(stages.size(), names.size());
        if (threads == 1) {
            for (size_t i = 0; i < names.size(); ++i)
                EXPECT_EQ(stages[i], "comparing images: image " + std::to_string(i + 3) + " of 6: " + names[i]);
        }
        for (const std::string& stage : stages)
            EXPECT_EQ(stage.rfind("comparing images: image ", 0), 0u) << stage;
        EXPECT_TRUE(std::is_sorted(fractions.begin(), fractions.end()));
        EXPECT_GE(fractions.front(), 2.0 / 6 - 1e-9) << "the earlier run's images count done";
        ASSERT_FALSE(percents.empty());
        EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
        EXPECT_EQ(percents.back(), 99);
        const ProgressSnapshot end = whole.Read();
        EXPECT_EQ(end.stage, "comparing images");
        EXPECT_EQ(end.stageFraction, 1.0);
        EXPECT_EQ(end.percent, 99);
        EXPECT_FALSE(end.finished);
        const ProgressSnapshot program = RunProgress().Read();
        EXPECT_EQ(program.stage, "untouched");
        EXPECT_EQ(program.percent, 0);
    }
}

} // namespace

// "K/N" is read by the rule every number the user types is read by: plain
// decimals only, 1 <= K <= N. The same reading serves --shard and the shard a
// results file recorded.
TEST(QueryShardText, OnlyPlainDecimalsWithKFromOneToN)
{
    struct Case {
        const char* text;
        bool taken;
        int index, count;
    };
    const Case cases[] = {
        {"1/1", true, 1, 1},  {"2/3", true, 2, 3},  {"12/12", true, 12, 12}, {"0/3", false, 0, 0},
        {"4/3", false, 0, 0}, {"-1/3", false, 0, 0}, {" 1/2", false, 0, 0},  {"+1/2", false, 0, 0},
        {"1/2 ", false, 0, 0}, {"0x1/2", false, 0, 0}, {"1/", false, 0, 0},  {"/2", false, 0, 0},
        {"1", false, 0, 0},   {"1/2/3", false, 0, 0}, {"", false, 0, 0},
    };
    for (const Case& c : cases) {
        rarure::QueryShard shard;
        EXPECT_EQ(rarure::ParseShard(c.text, shard), c.taken) << '"' << c.text << '"';
        if (c.taken) {
            EXPECT_EQ(shard.index, c.index) << c.text;
            EXPECT_EQ(shard.count, c.count) << c.text;
            EXPECT_EQ(shard.Text(), c.text);
        }
    }
}
