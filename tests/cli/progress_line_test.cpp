// The progress line of long commands: on a terminal only, out of the way of
// the log lines and gone before the results are written.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include "core/image/image.h"

#include "image_output_test.h"
#include "run_cli.h"

using namespace rarure;

namespace {

using ProgressLineTest = ImageOutputTest;

// What a terminal shows while `command` runs with its standard output and
// standard error on it.
std::string OnTerminal(const std::string& command)
{
    std::string shown;
    FILE* pipe = popen(("script -qec '" + command + "' /dev/null </dev/null").c_str(), "r");
    if (!pipe)
        return shown;
    std::array<char, 4096> buffer{};
    for (std::size_t n; (n = fread(buffer.data(), 1, buffer.size(), pipe)) > 0;)
        shown.append(buffer.data(), n);
    pclose(pipe);
    return shown;
}

// A run of a few seconds: noise at subimage size 1, where nearly every
// object is a class search of its own.
Image Noise(int side)
{
    Image noise(side, side);
    unsigned state = 11;
    for (int i = 0; i < side * side * 3; ++i) {
        state = state * 1664525u + 1013904223u;
        noise.Rgb()[i] = static_cast<unsigned char>(state >> 24);
    }
    return noise;
}

TEST_F(ProgressLineTest, ShownOnATerminalOnlyAndNeverInTheResults)
{
    const std::string image = Output("noise.png");
    ASSERT_TRUE(WriteImageFile(image, Noise(240), ImageFormat::kPng));
    const std::string arguments = "tolclasses " + image + " --size 1 --features 1,2,3 --epsilon 0.05";

    // Standard error a file: no line, only the log.
    const RunResult plain = RunCli(arguments);
    ASSERT_EQ(plain.status, 0) << plain.err;
    EXPECT_EQ(plain.err.find("elapsed"), std::string::npos) << plain.err;
    EXPECT_EQ(plain.err.find('\r'), std::string::npos);

    // Standard error a terminal (the results still going to a file): the
    // line is drawn over and over in place, and erased for each log line
    // and at the end.
    const std::string results = Output("classes.json");
    const std::string terminal = OnTerminal(std::string(RARURE_CLI) + " " + arguments + " >" + results);
    const std::string erase = "\r\033[K";
    std::vector<std::string> lines;
    std::string log;
    bool endsOnTheLine = false;
    for (std::size_t from = 0;;) {
        const std::size_t to = terminal.find(erase, from);
        const std::string piece = terminal.substr(from, to == std::string::npos ? std::string::npos : to - from);
        endsOnTheLine = piece.rfind("rarure tolclasses: ", 0) == 0 && piece.find('\n') == std::string::npos;
        if (endsOnTheLine)
            lines.push_back(piece);
        else
            log += piece;
        if (to == std::string::npos)
            break;
        from = to + erase.size();
    }
    ASSERT_FALSE(lines.empty()) << terminal;
    // The whole run's percentage never falls, and the lines name the stage
    // running with its own share.
    const std::string prefix = "rarure tolclasses: ";
    std::vector<int> percents;
    bool stageNamed = false;
    for (const std::string& text : lines) {
        EXPECT_NE(text.find("%, "), std::string::npos) << text;
        percents.push_back(std::atoi(text.c_str() + prefix.size()));
        for (const char* stage : {"describing objects ", "neighbour search ", "class growth ", "storing classes "})
            stageNamed = stageNamed || text.find(stage) != std::string::npos;
    }
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
    EXPECT_TRUE(stageNamed) << lines.back();
    EXPECT_NE(lines.back().find(" elapsed"), std::string::npos) << lines.back();
    // The log's lines all there, each on a line of its own.
    std::string expectedLog = plain.err;
    for (std::size_t at = 0; (at = expectedLog.find('\n', at)) != std::string::npos; at += 2)
        expectedLog.replace(at, 1, "\r\n");  // as the terminal shows it
    EXPECT_EQ(log, expectedLog);
    EXPECT_FALSE(endsOnTheLine) << terminal;

    std::ifstream file(results);
    std::stringstream written;
    written << file.rdbuf();
    EXPECT_EQ(written.str(), plain.out);
}

} // namespace
