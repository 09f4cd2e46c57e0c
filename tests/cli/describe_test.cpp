// rarure describe: the output contract, and numbers identical to the engines'.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <wx/image.h>
#include <wx/init.h>

#include "core/image_description.h"
#include "core/image_files.h"
#include "run_cli.h"

namespace {

const std::string kColours = std::string(RARURE_FIXTURES) + "/colours_10x7.ppm";
const std::string kSquare = std::string(RARURE_FIXTURES) + "/square_16x12.png";

class DescribeTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { initializer_ = new wxInitializer; }
    static void TearDownTestSuite() { delete initializer_; }

    // The rows the engines compute for the same file and parameters.
    static std::vector<float> Expected(const std::string& path, int size, FeatureMask mask, EdgeParameters edges,
                                       bool normalise)
    {
        RegisterImageHandlers();
        wxImage image;
        EXPECT_TRUE(ReadImageFile(path, image));
        const PixelPlanes planes = BuildPixelPlanes(image);
        const SubimageGrid grid(planes.width, planes.height, size);
        const FeatureSelection selection(mask);
        std::vector<float> rows(static_cast<size_t>(grid.Count()) * selection.Count());
        std::vector<float> maxima(selection.Count(), kMaximaStart);
        FeatureEvaluator evaluator;
        DescribeImage(evaluator, planes, grid, selection, edges, rows.data(), maxima.data());
        if (normalise)
            NormaliseDescriptions(rows.data(), grid.Count(), selection.Count(), maxima.data());
        return rows;
    }

    // The description values of JSON output, each read back as a float.
    static std::vector<float> Values(const nlohmann::json& json)
    {
        std::vector<float> values;
        for (const auto& row : json.at("descriptions"))
            for (const auto& value : row)
                values.push_back(static_cast<float>(value.get<double>()));
        return values;
    }

    // An environment whose locale writes numbers with a decimal comma: the
    // system's German locale, or one compiled into a temporary directory.
    // Empty when neither is available.
    static std::string CommaLocaleEnvironment()
    {
        auto usesComma = [](const std::string& environment) {
            FILE* pipe = popen((environment + " /usr/bin/printf '%.1f' 1.5 2>/dev/null").c_str(), "r");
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
        const std::string dir = ::testing::TempDir() + "rarure_locales";
        std::filesystem::create_directories(dir);
        const std::string compile = "localedef -i de_DE -f UTF-8 " + dir + "/de_DE.UTF-8 >/dev/null 2>&1";
        const std::string local = "LOCPATH=" + dir + " " + system;
        if (std::system(compile.c_str()) >= 0 && usesComma(local))
            return local;
        return "";
    }

private:
    static inline wxInitializer* initializer_ = nullptr;
};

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
    EXPECT_NE(values, Expected(kSquare, 6, kAllFeatures, EdgeParameters{}, true));
}

TEST_F(DescribeTest, CsvHasTheSameNumbersWithADecimalPoint)
{
    const std::string commaLocale = CommaLocaleEnvironment();
    if (commaLocale.empty())
        GTEST_SKIP() << "no locale with a decimal comma";
    const RunResult json = RunCli("describe " + kColours + " --size 4 --features 0,4,7,12,17,26", commaLocale);
    const RunResult csv =
        RunCli("describe " + kColours + " --size 4 --features 0,4,7,12,17,26 --format csv", commaLocale);
    ASSERT_EQ(csv.status, 0) << csv.err;
    std::istringstream lines(csv.out);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "object,r0,r1,c0,c1,Average Grey,Normalized R,Shannon Entropy,Average U,GLCM Contrast,"
                    "\"Zernike 4,2\"");
    std::vector<float> values;
    int objects = 0;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string field;
        for (int column = 0; std::getline(fields, field, ','); ++column) {
            if (column == 0) {
                EXPECT_EQ(field, std::to_string(objects));
            } else if (column >= 5) {
                values.push_back(std::stof(field));
            }
        }
        ++objects;
    }
    EXPECT_EQ(objects, 6);
    EXPECT_EQ(values, Values(nlohmann::json::parse(json.out)));
    EXPECT_NE(csv.out.find("0.3"), std::string::npos);  // a normalised colour, with its point
}

TEST_F(DescribeTest, BadArgumentsGiveStatusTwoAndOneLine)
{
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
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("rarure_describe_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path copy = dir / "Bild-\xC3\xA4\xC3\xB6.png";
    std::filesystem::copy_file(kSquare, copy, std::filesystem::copy_options::overwrite_existing);
    const RunResult run = RunCli("describe '" + copy.string() + "' --size 8 --features 0", "LC_ALL=C");
    EXPECT_EQ(run.status, 0) << run.err;
    if (run.status == 0) {
        EXPECT_EQ(nlohmann::json::parse(run.out)["image"], copy.string());
    }
    std::filesystem::remove_all(dir);
}

} // namespace
