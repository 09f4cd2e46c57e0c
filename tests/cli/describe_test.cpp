// rarure describe: the output contract, and numbers identical to the engines'.
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../core/test_planes.h"
#include "core/probes/image_description.h"
#include "image_output_test.h"
#include "run_cli.h"

using namespace rarure;

namespace {

// Checks the describe command by running the program and comparing its JSON and CSV with
// descriptions computed in the test process from the same image. Expected produces the reference
// rows, Values flattens the JSON into the same order, and the tests compare the two as floats
// without a tolerance. The CSV is compared with the JSON of a second run, also under a locale with
// a decimal comma. The remaining tests cover the choice of features, edge parameters, refused
// arguments, unreadable images and file names outside ASCII.
const std::string kColours = std::string(RARURE_FIXTURES) + "/colours_10x7.ppm";
const std::string kSquare = std::string(RARURE_FIXTURES) + "/square_16x12.png";

// The helpers are static because they need nothing from a single test. The temporary directory
// comes from the base fixture.
class DescribeTest : public ImageOutputTest {
protected:
    // The rows the engines compute for the same file and parameters.
    static std::vector<float> Expected(const std::string& path, int size, FeatureMask mask, EdgeParameters edges,
                                       bool normalise)
    {
        DescribedPlanes d = DescribePlanes(BuildPixelPlanes(Read(path)), size, mask, edges);
        EXPECT_TRUE(d.complete);
        // The rows lie one after another in a single vector and maxima has one entry per feature,
        // so the quotient is the number of objects. For the colours at size 4 with all 28 features
        // that is 168 / 28 = 6. The rows are changed in place.
        if (normalise)
            NormaliseDescriptions(d.rows.data(), static_cast<int>(d.rows.size() / d.maxima.size()),
                                  static_cast<int>(d.maxima.size()), d.maxima.data());
        return d.rows;
    }

    // The description values of JSON output, each read back as a float.
    static std::vector<float> Values(const nlohmann::json& json)
    {
        // Goes row by row, matching the flat order of Expected. JSON numbers are read as double,
        // and narrowing them gives back the float that was printed, provided enough digits were
        // written.
        std::vector<float> values;
        for (const auto& row : json.at("descriptions"))
            for (const auto& value : row)
                values.push_back(static_cast<float>(value.get<double>()));
        return values;
    }

    // Runs describe on the colours fixture for six features in `environment`,
    // as JSON and as CSV, and checks the CSV: the header, one row per object
    // with its number and bounds, and the JSON's numbers written with a
    // decimal point whatever the locale.
    static void ExpectCsvLikeJson(const std::string& environment)
    {
        // Feature 26 is chosen with care: its name, "Zernike 4,2", contains a comma and so must be
        // quoted in the CSV header.
        const std::string arguments = "describe " + kColours + " --size 4 --features 0,4,7,12,17,26";
        const RunResult jsonRun = RunCli(arguments, environment);
        const RunResult csv = RunCli(arguments + " --format csv", environment);
        ASSERT_EQ(jsonRun.status, 0) << jsonRun.err;
        ASSERT_EQ(csv.status, 0) << csv.err;
        EXPECT_TRUE(csv.err.empty()) << csv.err;
        const nlohmann::json json = nlohmann::json::parse(jsonRun.out);
        std::istringstream lines(csv.out);
        std::string line;
        std::getline(lines, line);
        EXPECT_EQ(line, "object,r0,r1,c0,c1,Average Grey,Normalized R,Shannon Entropy,Average U,GLCM Contrast,"
                        "\"Zernike 4,2\"");
        std::vector<float> values;
        int objects = 0;
        while (std::getline(lines, line)) {
            std::vector<std::string> fields;
            std::istringstream row(line);
            // Splitting at every comma is enough for the data rows, which hold numbers only. A
            // decimal comma would split a value in two and push the count past 11, which is 5
            // fields for number and bounds plus 6 features.
            for (std::string field; std::getline(row, field, ',');)
                fields.push_back(field);
            ASSERT_EQ(fields.size(), 11u) << line;
            EXPECT_EQ(fields[0], std::to_string(objects));
            // Must stop the test here, since indexing a const JSON array past its end is
            // undefined.
            ASSERT_LT(objects, static_cast<int>(json["bounds"].size()));
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(fields[1 + b], std::to_string(json["bounds"][objects][b].get<int>())) << line;
            for (size_t f = 5; f < fields.size(); ++f) {
                // The whole field must read as one number, so "0,3" cannot pass.
                float value = 0;
                const char* end = fields[f].data() + fields[f].size();
                // from_chars ignores the locale of the test process, so a decimal point is the
                // only form it accepts.
                const auto read = std::from_chars(fields[f].data(), end, value);
                EXPECT_TRUE(read.ec == std::errc() && read.ptr == end) << fields[f];
                values.push_back(value);
            }
            ++objects;
        }
        // The 10 x 7 image at size 4 gives 3 columns and 2 rows of objects. This also catches
        // missing rows, which the loop would not notice.
        EXPECT_EQ(objects, 6);
        EXPECT_EQ(values, Values(json));
        EXPECT_NE(csv.out.find("0.3"), std::string::npos);  // a normalised colour, with its point
    }

    // An environment whose locale writes numbers with a decimal comma: the
    // system's German locale, or one compiled into a temporary directory.
    // Empty when neither is available.
    static std::string CommaLocaleEnvironment()
    {
        // Tests a locale by its effect: a program started in that environment prints 1.5, and only
        // the exact text "1,5" counts. A locale that is not installed leaves the decimal point.
        // The full path avoids the shell's builtin printf.
        auto usesComma = [](const std::string& environment) {
            FILE* pipe = popen((environment + " /usr/bin/printf '%.1f' 1.5 2>/dev/null").c_str(), "r");
            // Zeroed so that a failed popen, or a command without output, compares as an empty
            // text and not as a match.
            char text[16] = {};
            if (pipe) {
                fgets(text, sizeof text, pipe);
                pclose(pipe);
            }
            return std::string(text) == "1,5";
        };
        const std::string system = "LC_ALL=de_DE.UTF-8";
        if (usesComma(system))
            return system;
        // Lies outside the fixture's own directory, so TearDown does not remove it.
        const std::string dir = ::testing::TempDir() + "rarure_locales";
        std::filesystem::create_directories(dir);
        const std::string compile = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
        const std::string local = "LOCPATH=" + dir + " " + system;
        // A result of 0 or more only says that the command could be started, not that localedef
        // succeeded. Whether the locale works is decided by usesComma.
        if (std::system(compile.c_str()) >= 0 && usesComma(local))
            return local;
        return "";
    }
};

// Pins the names, order and values of the JSON keys when only the size is given, so the defaults
// are covered too: all features, not normalised.
TEST_F(DescribeTest, JsonContract)
{
    const RunResult run = RunCli("describe " + kColours + " --size 4");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
    const nlohmann::ordered_json json = nlohmann::ordered_json::parse(run.out);
    std::vector<std::string> keys;
    for (const auto& item : json.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"image", "width", "height", "size", "columns", "rows", "features",
                                              "names", "normalised", "bounds", "descriptions"}));
    EXPECT_EQ(json["image"], kColours);
    EXPECT_EQ(json["width"], 10);
    EXPECT_EQ(json["height"], 7);
    EXPECT_EQ(json["size"], 4);
    EXPECT_EQ(json["columns"], 3);
    EXPECT_EQ(json["rows"], 2);
    EXPECT_EQ(json["features"].size(), 28u);  // all probe functions by default
    EXPECT_EQ(json["names"][0], "Average Grey");
    EXPECT_EQ(json["names"][27], "Zernike 4,4");
    EXPECT_EQ(json["normalised"], false);
    // Each entry is r0, r1, c0, c1 with the end excluded, listed row by row. Objects at the right
    // and lower edges are cut off there: the last covers rows 4 to 6 and columns 8 to 9 only.
    EXPECT_EQ(json["bounds"].dump(), "[[0,4,0,4],[0,4,4,8],[0,4,8,10],[4,7,0,4],[4,7,4,8],[4,7,8,10]]");
    ASSERT_EQ(json["descriptions"].size(), 6u);
    EXPECT_EQ(Values(json), Expected(kColours, 4, kAllFeatures, EdgeParameters{}, false));
}

TEST_F(DescribeTest, SelectionsInCatalogueOrder)
{
    struct Case {
        std::string arguments;
        std::vector<int> bits;
    };
    // Order and repetition in a list do not matter: 9,9,3 becomes 3, 9. Masks are hexadecimal with
    // or without 0x: 0x401 is 0x400 + 1, bits 10 and 0, and F0000 is bits 16 to 19.
    const Case cases[] = {
        {"--features 21,0", {0, 21}},
        {"--features 9,9,3", {3, 9}},
        {"--mask 0x401", {0, 10}},
        {"--mask F0000", {16, 17, 18, 19}},
    };
    for (const Case& c : cases) {
        const RunResult run = RunCli("describe " + kSquare + " --size 5 " + c.arguments);
        ASSERT_EQ(run.status, 0) << c.arguments << ": " << run.err;
        const nlohmann::json json = nlohmann::json::parse(run.out);
        EXPECT_EQ(json["features"].get<std::vector<int>>(), c.bits) << c.arguments;
        FeatureMask mask = 0;
        for (int bit : c.bits)
            mask |= FeatureMask{1} << bit;
        // FeatureNames is shifted by one against the bits: the name of bit 0 is entry 1.
        EXPECT_EQ(json["names"][0], FeatureNames[c.bits[0] + 1]);
        EXPECT_EQ(Values(json), Expected(kSquare, 5, mask, EdgeParameters{}, false)) << c.arguments;
    }
}

TEST_F(DescribeTest, EdgeParametersAndNormalising)
{
    const RunResult run = RunCli("describe " + kSquare + " --size 6 --scale 0 --threshold 40 --normalise");
    ASSERT_EQ(run.status, 0) << run.err;
    const nlohmann::json json = nlohmann::json::parse(run.out);
    EXPECT_EQ(json["normalised"], true);
    const std::vector<float> values = Values(json);
    EXPECT_EQ(values, Expected(kSquare, 6, kAllFeatures, EdgeParameters{0, 40}, true));
    // Shows that the options reach the computation: if they were ignored, the output would equal
    // these default rows.
    EXPECT_NE(values, Expected(kSquare, 6, kAllFeatures, EdgeParameters{}, true));
}

TEST_F(DescribeTest, CsvHasTheJsonNumbers)
{
    ExpectCsvLikeJson("");
}

TEST_F(DescribeTest, CsvHasTheSameNumbersWithADecimalPointInADecimalCommaLocale)
{
    const std::string commaLocale = CommaLocaleEnvironment();
    // A system without such a locale is no failure of the program, so the test is skipped.
    if (commaLocale.empty())
        GTEST_SKIP() << "no locale with a decimal comma";
    ExpectCsvLikeJson(commaLocale);
}

TEST_F(DescribeTest, BadArgumentsGiveStatusTwoAndOneLine)
{
    // The limits sit just past the last feature, 27: --features 28, and the hexadecimal mask
    // 10000000, which is bit 28. --features 1 and --mask 2 name the same feature, yet giving both
    // is refused.
    const std::string cases[] = {
        "describe",
        "describe " + kSquare + " --size 0",
        "describe " + kSquare + " --size x",
        "describe " + kSquare + " --features 28",
        "describe " + kSquare + " --features \"\"",
        "describe " + kSquare + " --features 1 --mask 2",
        "describe " + kSquare + " --mask zz",
        "describe " + kSquare + " --mask 10000000",
        "describe " + kSquare + " --mask 0",
        "describe " + kSquare + " --scale -1",
        "describe " + kSquare + " --threshold abc",
        "describe " + kSquare + " --format xml",
        "describe " + kSquare + " --no-such-option",
    };
    for (const std::string& arguments : cases)
        ExpectBadArguments(arguments);
}

// Covers a file that is there but holds no image, and a path that does not exist. The arguments
// themselves are valid, so the status is 1 and not 2.
TEST_F(DescribeTest, UnreadableImagesGiveStatusOneNamingTheFile)
{
    for (const std::string& path : {std::string(RARURE_FIXTURES) + "/not_an_image.png", std::string("/no/such/file.png")}) {
        const RunResult run = RunCli("describe " + path);
        EXPECT_EQ(run.status, 1) << path;
        EXPECT_TRUE(run.out.empty());
        EXPECT_NE(run.err.find(path), std::string::npos) << run.err;
    }
}

TEST_F(DescribeTest, FileNamesOutsideAsciiWhateverTheLocale)
{
    // The escapes are the UTF-8 bytes of two umlauts, two bytes each, so the name does not depend
    // on the encoding of the source.
    const std::string copy = Output("Bild-\xC3\xA4\xC3\xB6.png");
    std::filesystem::copy_file(kSquare, copy, std::filesystem::copy_options::overwrite_existing);
    const RunResult run = RunCli("describe '" + copy + "' --size 8 --features 0", "LC_ALL=C");
    EXPECT_EQ(run.status, 0) << run.err;
    // Parsed only after a successful run, since empty output would make parse throw and hide the
    // message above.
    if (run.status == 0) {
        EXPECT_EQ(nlohmann::json::parse(run.out)["image"], copy);
    }
}

} // namespace
