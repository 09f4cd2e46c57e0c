// What an image query shares between the window and the command line: which
// files of the directory are compared, the rankings nearest first, and the
// three measure values files with their log lines.
#include "core/runs/image_query.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "capturing_log.h"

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
        EXPECT_EQ(WriteQueryValuesFiles(dir_.string(), rankings, logWritten), (std::array<bool, 3>{true, true, true}));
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

    // A file that cannot be written is an error line; the others are written.
    fs::remove(dir_ / "tHD_values.txt");
    fs::create_directory(dir_ / "tHD_values.txt");
    log_.messages.clear();
    EXPECT_EQ(WriteQueryValuesFiles(dir_.string(), rankings, false), (std::array<bool, 3>{true, false, true}));
    ASSERT_EQ(log_.messages.size(), 1u);
    EXPECT_EQ(log_.messages[0], "Hausdorff values could not be written to file " + (dir_ / "tHD_values.txt").string() +
                                    ": Is a directory.\n");
}

} // namespace
