// rarure query: the measures of separate comparisons, the rankings nearest
// first, the values files the window writes, the plots, the files it passes
// over or skips, progress lines on a terminal only, and its exit status.
#include <algorithm>
#include <cmath>
#include <cstdlib>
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
#include "core/runs/image_query.h"
#include "core/search/search_parameters.h"
#include "core/engines/tol_ni_engine.h"
#include "core/runs/values_file.h"
#include "image_output_test.h"
#include "run_cli.h"

using namespace rarure;

namespace {

namespace fs = std::filesystem;

const std::string kColours = std::string(RARURE_FIXTURES) + "/colours_10x7.ppm";
const std::string kSquare = std::string(RARURE_FIXTURES) + "/square_16x12.png";
const std::string kNotAnImage = std::string(RARURE_FIXTURES) + "/not_an_image.png";
const std::string kOptions = " --size 3 --features 0,1 --epsilon 0.2";

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class QueryCommandTest : public ImageOutputTest {
protected:
    // The query is the square. The directory holds, in comparison order,
    // the square as JPEG under an upper-case extension, the colours twice
    // (a.png, c.ppm: exact ties), the square itself and a file that is no
    // image; and entries that are passed over by their name or kind.
    void SetUp() override
    {
        ImageOutputTest::SetUp();
        images_ = Output("images");
        fs::create_directories(images_ + "/sub.png");
        const Image square = Read(kSquare);
        ASSERT_TRUE(WriteImageFile(images_ + "/IMAGE.JPG", square, ImageFormat::kJpeg));
        ASSERT_TRUE(WriteImageFile(images_ + "/a.png", Read(kColours), ImageFormat::kPng));
        fs::copy_file(kSquare, images_ + "/b.png");
        fs::copy_file(kNotAnImage, images_ + "/broken.png");
        fs::copy_file(kColours, images_ + "/c.ppm");
        for (const char* skipped : {".hidden.png", "a..png"})
            fs::copy_file(kSquare, images_ + "/" + skipped);
        std::ofstream(images_ + "/notes.txt") << "not an image\n";
    }

    // What a separate comparison of the square with the image gives.
    static void Compare(const std::string& path, double measures[3])
    {
        const ScopedQuietLog quiet;
        TolNIEngine engine;
        engine.SetSubimageSize(3);
        engine.SetFeatures(0x3, 2, 0.2);
        engine.SetImagePair(Read(kSquare), Read(path));
        measures[0] = engine.ComputeNearnessMeasure(false, SearchParameters(), 4);
        measures[1] = engine.ComputeHausdorffMeasure();
        measures[2] = engine.ComputeHammingMeasure();
    }

    std::string images_;
};

const char* const kCompared[] = {"IMAGE.JPG", "a.png", "b.png", "c.ppm"};

TEST_F(QueryCommandTest, RanksTheDirectoryAsSeparateComparisonsWouldAndWritesTheWindowsFiles)
{
    const std::string out = Output("out/files");  // created with its parent
    const RunResult run = RunCli("query " + kSquare + " " + images_ + kOptions + " --out-dir " + out);
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out);
    std::vector<std::string> keys;
    for (auto it = json.begin(); it != json.end(); ++it)
        keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"query", "directory", "images", "ranking", "skipped"}));
    EXPECT_EQ(json["query"], kSquare);
    EXPECT_EQ(json["directory"], images_);

    // Every image's measures to the last bit, in comparison order.
    QueryRankings rankings;
    ASSERT_EQ(json["images"].size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        const nlohmann::ordered_json& image = json["images"][i];
        double expected[3];
        Compare(images_ + "/" + kCompared[i], expected);
        EXPECT_EQ(image["name"], kCompared[i]);
        EXPECT_EQ(image["tNM"].get<double>(), expected[0]) << kCompared[i];
        EXPECT_EQ(image["tHD"].get<double>(), expected[1]) << kCompared[i];
        EXPECT_EQ(image["tHM"].get<double>(), expected[2]) << kCompared[i];
        rankings.Add(kCompared[i], expected[0], expected[1], expected[2]);
    }
    // The square with itself is as near as can be; the colours tie.
    EXPECT_EQ(json["images"][2]["tNM"].get<double>(), 0.0);
    EXPECT_EQ(json["images"][2]["tHD"].get<double>(), std::sqrt(2.0));
    EXPECT_EQ(json["images"][1]["tNM"], json["images"][3]["tNM"]);
    const char* const keysOf[] = {"tNM", "tHD", "tHM"};
    for (size_t m = 0; m < 3; ++m) {
        const std::vector<std::string> ranked = json["ranking"][keysOf[m]].get<std::vector<std::string>>();
        EXPECT_EQ(ranked, rankings.Ranked(kQueryMeasures[m])) << keysOf[m];
        ASSERT_EQ(ranked.size(), 4u);
        const auto a = std::find(ranked.begin(), ranked.end(), "a.png");
        EXPECT_EQ(*(a + 1), "c.ppm") << "ties keep the comparison order";
        // The files hold the values ascending, as the window writes them.
        const std::string file = out + "/" + QueryValuesFileName(kQueryMeasures[m]);
        EXPECT_EQ(ReadText(file), ValuesFileText(rankings.Map(kQueryMeasures[m]))) << file;
        EXPECT_NE(run.err.find(std::string(m == 0 ? "tNM" : m == 1 ? "Hausdorff" : "Hamming") +
                               " values written to file " + file + "\n"),
                  std::string::npos)
            << run.err;
    }

    ASSERT_EQ(json["skipped"].size(), 1u);
    EXPECT_EQ(json["skipped"][0]["name"], "broken.png");
    EXPECT_FALSE(json["skipped"][0]["error"].get<std::string>().empty());
    EXPECT_NE(run.err.find("skipping \"" + images_ + "/broken.png\""), std::string::npos) << run.err;

    // Not on a terminal: the engine's stage lines, no progress lines; no plots.
    EXPECT_NE(run.err.find("Constructing tolerance classes ... \n"), std::string::npos);
    EXPECT_EQ(run.err.find("image 1 of 5"), std::string::npos);
    // The three values files, and the folder's lock file (left in place).
    std::vector<std::string> written;
    for (const auto& entry : fs::directory_iterator(out))
        written.push_back(entry.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, (std::vector<std::string>{".rarure.lock", "tHD_values.txt", "tHM_values.txt", "tNM_values.txt"}));
}

TEST_F(QueryCommandTest, PlotsBesideTheValuesFilesInTheFormatAsked)
{
    const fs::path previous = fs::current_path();
    fs::current_path(dir_);  // the values files go to the working directory by default
    const RunResult png = RunCli("query " + kSquare + " " + images_ + kOptions + " --plot");
    fs::current_path(previous);
    ASSERT_EQ(png.status, 0) << png.err;
    for (const char* name : {"tNM_values", "tHD_values", "tHM_values"}) {
        EXPECT_TRUE(fs::exists(Output(std::string(name) + ".txt"))) << name;
        const Image plot = Read(Output(std::string(name) + ".png"));
        EXPECT_EQ(plot.Width(), 576) << name;
        EXPECT_EQ(plot.Height(), 440) << name;
    }
    EXPECT_NE(png.err.find("Hausdorff plot written to file " + Output("tHD_values.png") + "\n"), std::string::npos)
        << png.err;

    const struct {
        const char* format;
        const char* start;
    } formats[] = {{"svg", "<?xml"}, {"pdf", "%PDF"}};
    for (const auto& f : formats) {
        const RunResult run =
            RunCli("query " + kSquare + " " + images_ + kOptions + " --plot --plot-format " + f.format +
                   " --out-dir " + Output(f.format));
        ASSERT_EQ(run.status, 0) << run.err;
        for (const char* name : {"tNM_values.", "tHD_values.", "tHM_values."}) {
            const std::string path = Output(f.format) + "/" + name + f.format;
            EXPECT_EQ(ReadText(path).substr(0, std::string(f.start).size()), f.start) << path;
        }
    }
}

// On a terminal, standard error's line names each image as it is compared.
// On one thread the images are compared one after the other, so that each
// is the one the line names while it runs.
TEST_F(QueryCommandTest, ProgressLinesOnATerminal)
{
    const std::string log = Output("terminal.txt");
    // `script` runs the command on a pseudo-terminal; standard output goes to a file.
    const std::string command = std::string(RARURE_CLI) + " query " + kSquare + " " + images_ + kOptions +
                                " --threads 1 --out-dir " + Output("t") + " >" + Output("json.txt");
    ASSERT_EQ(std::system(("script -qec '" + command + "' " + log + " >/dev/null 2>&1").c_str()), 0);
    const std::string shown = ReadText(log);
    std::string::size_type at = 0;
    int n = 0;
    for (const char* name : {"IMAGE.JPG", "a.png", "b.png", "broken.png", "c.ppm"}) {
        const std::string line = "image " + std::to_string(++n) + " of 5: " + name;
        at = shown.find(line, at);
        EXPECT_NE(at, std::string::npos) << line << " in " << shown;
    }
    EXPECT_EQ(nlohmann::json::parse(ReadText(Output("json.txt")))["images"].size(), 4u);
}

TEST_F(QueryCommandTest, StatusOneWithoutAQueryOrAnythingToCompare)
{
    const std::string empty = Output("empty");
    fs::create_directories(empty + "/x.png");
    std::ofstream(empty + "/notes.txt") << "text";
    const std::string broken = Output("broken");
    fs::create_directories(broken);
    fs::copy_file(kNotAnImage, broken + "/only.png");
    const struct {
        std::string arguments;
        std::string says;
    } cases[] = {
        {"query " + kNotAnImage + " " + images_, "cannot read image"},
        {"query " + kSquare + " " + Output("missing"), "cannot read directory"},
        {"query " + kSquare + " " + empty, "no image of"},
        {"query " + kSquare + " " + broken, "no image of"},
    };
    for (const auto& c : cases) {
        const RunResult run = RunCli(c.arguments + kOptions + " --out-dir " + Output("none"));
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_TRUE(run.out.empty()) << c.arguments;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.arguments << ": " << run.err;
        EXPECT_FALSE(fs::exists(Output("none/tNM_values.txt"))) << c.arguments;
    }

    // A folder in the place of a values file: refused before anything is
    // compared, and none of the files is written (they are one set).
    const std::string blocked = Output("blocked");
    fs::create_directories(blocked + "/tHM_values.txt");
    const RunResult run = RunCli("query " + kSquare + " " + images_ + kOptions + " --plot --out-dir " + blocked);
    EXPECT_EQ(run.status, 1);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("cannot write \"" + blocked + "/tHM_values.txt\": it is a directory"), std::string::npos)
        << run.err;
    for (const char* file : {"tNM_values.txt", "tNM_values.png", "tHM_values.png"})
        EXPECT_FALSE(fs::exists(blocked + "/" + file)) << file;

    for (const std::string& bad : {"query " + kSquare, "query " + kSquare + " " + images_ + " --plot-format png",
                                   "query " + kSquare + " " + images_ + " --plot --plot-format gif",
                                   "query " + kSquare + " " + images_ + " --size 0"})
        ExpectBadArguments(bad);
}

} // namespace
