// The result values files: the lines, the number format whatever the locale,
// and a file that cannot be written reported rather than lost.
#include "core/runs/values_file.h"

#include <clocale>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

using namespace rarure;

namespace {

std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ValuesFile, FourDecimalsAsTheCLocalePrintsThem)
{
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1, "1.0000"},
        {0.12345, "0.1235"},
        {0.99996, "1.0000"},
        {-0.25, "-0.2500"},
        {0, "0.0000"},
        {3.4028234663852886e38, "340282346638528859811704183484516925440.0000"},
    };
    // A locale with a decimal comma, where there is one, must not change the point.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    const bool comma = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    for (const auto& c : cases)
        EXPECT_EQ(FormatFourDecimals(c.value), c.text) << c.value << (comma ? " (de_DE)" : "");
    std::setlocale(LC_ALL, previous.c_str());
}

TEST(ValuesFile, OneLinePerSecondFieldInAscendingOrderWithCrLf)
{
    const struct {
        const char* name;
        ValuesFileEntries entries;
        std::string text;
    } cases[] = {
        {"nothing", {}, ""},
        {"Cech values by step", {{2, "0.5000"}, {1, "0.2500"}}, "1.0000 0.2500\r\n2.0000 0.5000\r\n"},
        // Names of one value follow each other in the order they were appended.
        {"tied names",
         {{0.5, "b.png\r\na.png"}, {0.25, "c.png"}},
         "0.2500 c.png\r\n0.5000 b.png\r\n0.5000 a.png\r\n"},
        // Values apart beyond the fourth decimal stay separate lines.
        {"print alike", {{0.10001, "x"}, {0.10002, "y"}}, "0.1000 x\r\n0.1000 y\r\n"},
        {"an empty field", {{1, ""}}, "1.0000 \r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ValuesFileText(c.entries), c.text) << c.name;
}

TEST(ValuesFile, WritesAFreshFileOrSaysWhyNot)
{
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("rarure_values_file_" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path path = dir / "Cech_values.txt";
    {
        std::ofstream old(path);
        old << "an older and much longer file that must not show through\n";
    }
    const ValuesFileEntries entries = {{1, "0.5000"}};
    std::string reason = "unchanged";
    ASSERT_TRUE(WriteValuesFile(path.string(), entries, &reason));
    EXPECT_EQ(ReadAll(path), "1.0000 0.5000\r\n");
    EXPECT_EQ(reason, "unchanged");

    // A directory in the way and a missing directory: false with the system's words.
    for (const std::filesystem::path& bad : {dir, dir / "missing" / "tNM_values.txt"}) {
        reason.clear();
        EXPECT_FALSE(WriteValuesFile(bad.string(), entries, &reason)) << bad;
        EXPECT_FALSE(reason.empty()) << bad;
    }
    EXPECT_FALSE(WriteValuesFile((dir / "missing" / "x.txt").string(), entries));  // no reason asked for
    if (std::filesystem::exists("/dev/full")) {
        reason.clear();
        EXPECT_FALSE(WriteValuesFile("/dev/full", entries, &reason));
        EXPECT_EQ(reason, "No space left on device");
    }
    std::filesystem::remove_all(dir);
}

} // namespace
