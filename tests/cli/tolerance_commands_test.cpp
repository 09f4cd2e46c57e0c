// rarure tolclasses and rarure nearness: the engines' classes, drawing and
// measures, whatever the search options; bad arguments refused.
#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "core/image/image.h"

#include "core/image/image_files.h"
#include "core/engines/tol_class_engine.h"
#include "core/engines/tol_ni_engine.h"
#include "image_output_test.h"
#include "run_cli.h"

using namespace rarure;

namespace {

// Checks the tolclasses and nearness commands against the engines they should agree with. Two
// tests run an engine inside the test program, then the command through the shell with several
// search options, and compare classes, measures and the drawing. The others need no engine: they
// limit the memory, compare runs on a grey picture with each other, and pass arguments that must
// be refused. The engine's settings and the command's options are written out separately and must
// be changed together.
const std::string kColours = std::string(RARURE_FIXTURES) + "/colours_10x7.ppm";
const std::string kSquare = std::string(RARURE_FIXTURES) + "/square_16x12.png";

using ToleranceCommandsTest = ImageOutputTest;

// Every choice of the search page gives the same classes.
const char* const kSearchChoices[] = {
    "",
    "--algorithm linear --threads 1",
    "--algorithm kdtree --trees 1 --threads 3",
    "--autotune",
    "--algorithm composite --trees 3 --checks 5 --cb-index 0.2 --branching 4 --iterations 2 --centers kmeans++ "
    "--target-precision 0.5 --build-weight 1 --memory-weight 1",
};

TEST_F(ToleranceCommandsTest, TolClassesGivesTheEnginesClassesAndDrawing)
{
    TolClassEngine engine;
    engine.SetSubimageSize(3);
    // The mask 0x3 has bits 0 and 1 set, two features, which the command line below writes as
    // --features 0,1. Epsilon is the same 0.2.
    engine.SetFeatures(0x3, 2, 0.2);
    engine.SetImage(Read(kSquare));
    ASSERT_EQ(engine.Run(false, SearchParameters(), 2), TolClassEngine::kCompleted);
    // With a single class the comparisons below would say little.
    ASSERT_GT(engine.Classes().size(), 1u);

    for (const char* choice : kSearchChoices) {
        const RunResult run = RunCli("tolclasses " + kSquare + " --size 3 --features 0,1 --epsilon 0.2 " + choice);
        ASSERT_EQ(run.status, 0) << choice << ": " << run.err;
        // The ordered kind of JSON keeps the keys as printed. The plain kind sorts them, and
        // "classes" would then come before "objects".
        const nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out);
        EXPECT_EQ(json.begin().key(), "objects");
        EXPECT_EQ(json["objects"], engine.Grid().Count());
        EXPECT_EQ(json["classes"].get<std::vector<ToleranceClass>>(), ClassesInOrder(engine.Classes())) << choice;
        // The progress lines end as the engine's do, but nothing here is clicked on.
        EXPECT_EQ(run.err.substr(run.err.size() - 6), "Done.\n") << run.err;
        EXPECT_EQ(run.err.find("Click"), std::string::npos) << run.err;
    }

    // The last class of the object under (7, 5).
    const int n = engine.ClassCountAt(7, 5);
    // Classes at a point are numbered from 1, so the count is also the number of the last one, and
    // there must be at least one to draw.
    ASSERT_GE(n, 1);
    const RunResult drawn = RunCli("tolclasses " + kSquare + " --size 3 --features 0,1 --epsilon 0.2 --draw 7,5," +
                                   std::to_string(n) + " --colour black --out " + Output("class.png"));
    ASSERT_EQ(drawn.status, 0) << drawn.err;
    const Image written = Read(Output("class.png"));
    ExpectSameImage(written, engine.DrawClassAt(7, 5, 1, n), "drawn class");
    // The drawing must also differ from the plain picture; otherwise two untouched copies would
    // pass the check above. 16 * 12 * 3 is the number of bytes in the fixture's pixels.
    EXPECT_FALSE(std::equal(written.Rgb(), written.Rgb() + 16 * 12 * 3, engine.ColourImage().Rgb()));
}

TEST_F(ToleranceCommandsTest, NearnessGivesTheEnginesMeasuresAndClasses)
{
    TolNIEngine engine;
    engine.SetSubimageSize(3);
    // 0x81 has bits 0 and 7 set, which is --features 0,7 on the command line.
    engine.SetFeatures(0x81, 2, 0.3);
    engine.SetImagePair(Read(kSquare), Read(kColours));
    const double tNM = engine.ComputeNearnessMeasure(false, SearchParameters(), 2);
    const double tHD = engine.ComputeHausdorffMeasure();
    const double tHM = engine.ComputeHammingMeasure();
    // A measure of zero could also come from finding nothing in common, so the pair must give more
    // than that.
    ASSERT_GT(tNM, 0.0);

    for (const char* choice : kSearchChoices) {
        const RunResult run =
            RunCli("nearness " + kSquare + " " + kColours + " --size 3 --features 0,7 --epsilon 0.3 " + choice);
        ASSERT_EQ(run.status, 0) << choice << ": " << run.err;
        const nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out);
        // The keys are collected in printed order, because their order is part of what is checked.
        std::vector<std::string> keys;
        for (auto it = json.begin(); it != json.end(); ++it)
            keys.push_back(it.key());
        EXPECT_EQ(keys, (std::vector<std::string>{"tNM", "tHD", "tHM", "objects_a", "objects_b", "classes"}));
        // Exact equality, without a tolerance: the JSON must carry enough digits to give back the
        // same double, and the search options must not change even the last bit.
        EXPECT_EQ(json["tNM"].get<double>(), tNM) << choice;
        EXPECT_EQ(json["tHD"].get<double>(), tHD) << choice;
        EXPECT_EQ(json["tHM"].get<double>(), tHM) << choice;
        EXPECT_EQ(json["objects_a"], engine.ObjectsA());
        EXPECT_EQ(json["objects_b"], engine.ObjectsB());
        EXPECT_EQ(json["classes"].get<std::vector<ToleranceClass>>(), ClassesInOrder(engine.Classes())) << choice;
    }
}

// A calculation that would take more memory than it may stops with status 1
// and says why, however the memory is limited, and is never ended by the
// system; with enough memory the same command completes.
TEST_F(ToleranceCommandsTest, MemoryThatRunsOutIsAMessageAndStatusOne)
{
    // Noise at subimage size 1 with three features: 14,400 objects, nearly
    // all different and, at this epsilon, all tolerant.
    Image noise(120, 120);
    // A fixed start value makes the same noise each time. The unsigned arithmetic wraps by
    // definition, and the top byte is taken because the low bits of such a generator repeat
    // quickly.
    unsigned state = 7;
    for (int i = 0; i < 120 * 120 * 3; ++i) {
        state = state * 1664525u + 1013904223u;
        noise.Rgb()[i] = static_cast<unsigned char>(state >> 24);
    }
    const std::string image = Output("noise.png");
    ASSERT_TRUE(WriteImageFile(image, noise, ImageFormat::kPng));
    // Both strings end in a space so that a case can append its options directly. When all objects
    // are tolerant, 14,400 * 14,400 is about 207 million pairs, far more than 8 MiB can list.
    const std::string tol = "tolclasses " + image + " --size 1 --features 1,2,3 --epsilon 2 ";
    const std::string near = "nearness " + image + " " + image + " --size 1 --features 1,2,3 --epsilon 2 ";
    // The last case limits the address space of the shell that starts the program, in units of
    // 1024 bytes. The program is not told of a budget there, so no size is expected in its
    // message.
    const struct {
        std::string arguments;
        std::string environment;
        const char* size;  // the budget named, when known
    } cases[] = {
        {tol + "--max-memory 8M", "", "8.0 MiB"},
        {near + "--max-memory 8M", "", "8.0 MiB"},
        {tol + "--max-memory 4096K --threads 1", "", "4.0 MiB"},
        {tol, "ulimit -v 1000000;", nullptr},
    };
    for (const auto& c : cases) {
        const RunResult run = RunCli(c.arguments, c.environment);
        EXPECT_EQ(run.status, 1) << c.arguments << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << c.arguments;
        // The search starts before the final newline and so finds the one that ends the line
        // before. Progress lines may come first; only the last line is the message.
        const std::size_t lastLine = run.err.rfind('\n', run.err.size() - 2);
        const std::string last = run.err.substr(lastLine == std::string::npos ? 0 : lastLine + 1);
        // The message names the command, which is the first word of the arguments.
        const std::string command = c.arguments.substr(0, c.arguments.find(' '));
        EXPECT_EQ(last.rfind("rarure " + command + ": Not enough memory for the neighbour lists at this epsilon: "
                             "they would take more than the ", 0), 0u) << last;
        if (c.size) {
            EXPECT_NE(last.find(std::string(c.size) + " a calculation may use"), std::string::npos) << last;
        }
        // Said once, by the command.
        EXPECT_EQ(run.err.find("Not enough memory"), run.err.rfind("Not enough memory")) << run.err;
    }
    // A small epsilon fits.
    const RunResult fits = RunCli("tolclasses " + image + " --size 1 --features 1,2,3 --epsilon 0.01 --max-memory 64M");
    EXPECT_EQ(fits.status, 0) << fits.err;
    // Still one object for each of the 120 * 120 pixels, so the run completes without dropping any
    // of the picture.
    EXPECT_EQ(nlohmann::json::parse(fits.out)["objects"], 14400);
}

// A crop of a grey photograph (shading with grain): every u* and v* of a
// grey object is one value but for rounding, so its U and V Variance are 0
// and add nothing. The classes of Average Grey with V Variance are those of
// Average Grey alone, with one search thread or several.
TEST_F(ToleranceCommandsTest, GreyPhotographsClassesDoNotDependOnRounding)
{
    Image grey(66, 48);
    std::mt19937 random(7);
    for (int y = 0; y < grey.Height(); ++y) {
        for (int x = 0; x < grey.Width(); ++x) {
            // The brightest possible value is 30 + 130 + 47 + 39 = 246 and the darkest is 30, so
            // the clamp cuts nothing at this picture size and no flat areas arise.
            const int level = std::clamp(30 + 2 * x + y + static_cast<int>(random() % 40), 1, 255);
            // One level for all three channels makes the pixel an exact grey.
            std::fill_n(grey.Rgb() + 3 * (static_cast<size_t>(y) * grey.Width() + x), 3, level);
        }
    }
    ASSERT_TRUE(WriteImageFile(Output("grey.png"), grey, ImageFormat::kPng));
    // Subimages of 6 divide 66 by 48 evenly, 11 across and 8 down.
    const std::string tol = "tolclasses " + Output("grey.png") + " --size 6 --epsilon 0.1 ";
    const RunResult alone = RunCli(tol + "--features 0");
    ASSERT_EQ(alone.status, 0) << alone.err;
    const nlohmann::json classes = nlohmann::json::parse(alone.out)["classes"];
    // Several classes are needed, or rounding would have nothing to upset.
    ASSERT_GT(classes.size(), 3u);
    // The choices add one variance or both, name the features in the other order, and vary threads
    // and algorithm. Each must print the same classes in the same order as feature 0 alone.
    for (const char* choice : {"--features 0,15", "--features 0,15 --threads 1", "--features 0,14,15 --threads 3",
                               "--features 15,0 --algorithm kdtree --threads 2"}) {
        const RunResult run = RunCli(tol + choice);
        ASSERT_EQ(run.status, 0) << choice << ": " << run.err;
        EXPECT_EQ(nlohmann::json::parse(run.out)["classes"], classes) << choice;
    }
}

TEST_F(ToleranceCommandsTest, BadArgumentsGiveStatusTwoAndOneLine)
{
    const std::string tol = "tolclasses " + kSquare + " ";
    const std::string near = "nearness " + kSquare + " " + kColours + " ";
    const std::string out = " --out " + Output("c.png");
    // Besides values out of range or unreadable, these cover options that depend on each other:
    // --draw needs three numbers and --out, while --out and --colour need --draw. Column 16 is one
    // past the last of a picture 16 wide, and class 0 is refused because classes count from 1.
    // Nearness takes two images, no --draw, and either --features or --mask but not both.
    const std::string cases[] = {
        tol + "--epsilon -0.1",
        tol + "--epsilon nan",
        tol + "--threads 0",
        tol + "--algorithm kdtrees",
        tol + "--centers middle",
        tol + "--checks many",
        tol + "--size 0",
        tol + "--draw 1,1" + out,
        tol + "--draw 1,1,1",
        tol + out,
        tol + "--colour black",
        tol + "--draw 1,1,1 --colour red" + out,
        tol + "--draw 16,0,1" + out,
        tol + "--draw 0,0,0" + out,
        tol + "--draw 0,0,1 --out " + Output("c.tif"),
        "nearness " + kSquare,
        near + "--threads -2",
        near + "--features 0 --mask 1",
        near + "--draw 0,0,1" + out,
        tol + "--max-memory 0",
        tol + "--max-memory lots",
        near + "--max-memory 12X",
    };
    for (const std::string& arguments : cases)
        ExpectBadArguments(arguments);
    // Refused commands leave no file behind, not even the one named by --out. This holds only
    // while nothing earlier in this test writes to the folder.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));

    // An unreadable image: status 1 naming it.
    const std::string bad = std::string(RARURE_FIXTURES) + "/not_an_image.png";
    for (const std::string& arguments : {"tolclasses " + bad, "nearness " + kSquare + " " + bad}) {
        const RunResult run = RunCli(arguments);
        // The arguments are well formed and only the file's content is wrong, hence 1 and not 2.
        EXPECT_EQ(run.status, 1) << arguments;
        EXPECT_TRUE(run.out.empty()) << arguments;
        EXPECT_NE(run.err.find(bad), std::string::npos) << run.err;
    }
}

} // namespace
