// What a neighbourhood series does around the engine: the dilation, the log
// lines, the step images and the Cech values file, with every path logged in
// full and every file that could not be written logged as an error.
#include "core/runs/nbd_series.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>
#include "core/image/image.h"

#include "core/image/image_files.h"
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
    EXPECT_EQ(log_.messages,
              (std::vector<std::string>{"\t ROIq image could not be saved to:\t'" + missing + "/ROIq_i1.bmp'.\n",
                                        "\t ROIt image could not be saved to:\t'" + missing + "/ROIt_i1.bmp'.\n"}));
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

} // namespace
