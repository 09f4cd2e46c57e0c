// rarure eqclasses and rarure feature: the same classes, values and images as
// the engines, written in the format of the file extension.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "core/image/image.h"
#include "core/util/log.h"

#include "core/engines/eq_class_engine.h"
#include "core/probes/feature_values.h"
#include "core/image/image_files.h"
#include "image_output_test.h"
#include "run_cli.h"

using namespace rarure;

namespace {

const std::string kColours = std::string(RARURE_FIXTURES) + "/colours_10x7.ppm";
const std::string kSquare = std::string(RARURE_FIXTURES) + "/square_16x12.png";

using AnalysisCommandsTest = ImageOutputTest;

// Runs the command once, then repeats the calculation in this process with the same settings and
// compares classes and both images.
TEST_F(AnalysisCommandsTest, EqClassesGivesTheEnginesClassesAndImages)
{
    // The upper-case extension of h.BMP checks that the output format is chosen without regard to
    // case.
    const RunResult run = RunCli("eqclasses " + kSquare + " --size 3 --features 0,7 --seed 42 --quotient " +
                                 Output("q.png") + " --highlight 7,5 --out " + Output("h.BMP"));
    // The test stops here on failure, because parsing the empty output of a failed run would throw
    // and hide its error message.
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out);
    // The ordered type keeps the keys as printed; plain nlohmann::json sorts them, which would put
    // "classes" before "objects".
    EXPECT_EQ(json.begin().key(), "objects");

    const ScopedQuietLog quiet;  // the engine's progress lines
    EqClassEngine engine;
    engine.SeedColours(42);
    engine.SetSubimageSize(3);
    // The mask form of --features 0,7: bit 0 gives 1 and bit 7 gives 128, together 0x81, with two
    // features set.
    engine.SetFeatures(0x81, 2);
    engine.SetImage(Read(kSquare));
    ASSERT_EQ(engine.Run(), EqClassEngine::kCompleted);
    EXPECT_EQ(json["objects"], engine.Grid().Count());
    EXPECT_EQ(json["classes"].get<std::vector<EquivalenceClass>>(), engine.Classes());
    // With a single class the comparisons above and below would show little, so the fixture has to
    // split into several.
    EXPECT_GT(engine.Classes().size(), 1u);
    ExpectSameImage(Read(Output("q.png")), engine.QuotientImage(), "quotient");
    ExpectSameImage(Read(Output("h.BMP")), engine.HighlightClassAt(7, 5), "highlight");
}

TEST_F(AnalysisCommandsTest, FeatureGivesTheValuesAndTheImage)
{
    for (const char* name : {"fv.png", "fv.pnm"}) {
        const RunResult run =
            RunCli("feature " + kColours + " --feature 12 --size 4 --out " + Output(name));  // Average U
        ASSERT_EQ(run.status, 0) << run.err;
        const nlohmann::json json = nlohmann::json::parse(run.out);
        // The command takes the feature's number, the function a mask, so feature 12 becomes the
        // mask with only bit 12 set.
        const FeatureValueImage expected =
            ComputeFeatureValueImage(Read(kColours), FeatureMask{1} << 12, 4, EdgeParameters{}, false, nullptr);
        // JSON numbers are parsed as doubles; narrowing each one back to float allows an exact
        // comparison with the engine's floats, without a tolerance.
        std::vector<float> values;
        for (const auto& value : json["values"])
            values.push_back(static_cast<float>(value.get<double>()));
        EXPECT_EQ(values, expected.values);
        EXPECT_EQ(static_cast<float>(json["max"].get<double>()), expected.maximum);
        ExpectSameImage(Read(Output(name)), expected.image, name);
    }
}

TEST_F(AnalysisCommandsTest, BadArgumentsGiveStatusTwoAndOneLine)
{
    // Among these are options that need each other: --highlight without --out, and --out without
    // --highlight. Others sit just past a limit: the image is 16 pixels wide, so x ends at 15, and
    // feature numbers end at 27.
    const std::string cases[] = {
        "eqclasses " + kSquare + " --size 0",
        "eqclasses " + kSquare + " --quotient " + Output("q.tif"),
        "eqclasses " + kSquare + " --highlight 1,1",
        "eqclasses " + kSquare + " --out " + Output("h.png"),
        "eqclasses " + kSquare + " --highlight 1 --out " + Output("h.png"),
        "eqclasses " + kSquare + " --highlight 16,0 --out " + Output("h.png"),
        "eqclasses " + kSquare + " --seed -1",
        "feature " + kSquare + " --out " + Output("f.png"),
        "feature " + kSquare + " --feature 28 --out " + Output("f.png"),
        "feature " + kSquare + " --feature 0",
        "feature " + kSquare + " --feature 0 --out " + Output("f"),
    };
    for (const std::string& arguments : cases)
        ExpectBadArguments(arguments);
    // A refused command must leave no output file behind, not even an empty one.
    EXPECT_TRUE(std::filesystem::is_empty(dir_));

    // An unreadable image or an unwritable output: status 1 naming the file.
    const std::string unwritable = Output("missing/f.png");
    // Each pair holds the arguments and the path the message must name: the input for the first,
    // the output for the other two, whose directory "missing" is never made.
    for (const auto& [arguments, path] : {std::pair{"feature " + std::string(RARURE_FIXTURES) +
                                                        "/not_an_image.png --feature 0 --out " + Output("f.png"),
                                                    std::string(RARURE_FIXTURES) + "/not_an_image.png"},
                                          std::pair{"feature " + kSquare + " --feature 0 --out " + unwritable, unwritable},
                                          std::pair{"eqclasses " + kSquare + " --quotient " + unwritable, unwritable}}) {
        const RunResult run = RunCli(arguments);
        EXPECT_EQ(run.status, 1) << arguments;
        EXPECT_TRUE(run.out.empty()) << arguments;
        EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    }
}

} // namespace
