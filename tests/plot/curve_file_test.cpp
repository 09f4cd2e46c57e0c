// The curve-file reader: what it makes of the files the program writes and
// of what a user's file may hold, and how it says which line it cannot read.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "plot/curve_file.h"

using namespace rarure;
using namespace rarure::plot;

namespace {

// A non-empty `error` makes the test expect a refusal, and `points` is then not compared.
struct ReadCase {
    const char* what;
    std::string text;
    std::vector<PlotPoint> points;  // expected when `error` is empty
    std::string error;              // expected start of the error
};

// nan compares equal to nan here.
bool SameNumber(double a, double b)
{
    // The == also covers infinities of the same sign; only nan, which differs from itself, needs
    // the second test.
    return a == b || (std::isnan(a) && std::isnan(b));
}

const double kNan = std::nan("");
const double kInf = INFINITY;

class CurveReadTest : public ::testing::TestWithParam<ReadCase> {};

TEST_P(CurveReadTest, ReadsPointsOrNamesTheLine)
{
    const ReadCase& c = GetParam();
    std::istringstream in(c.text);
    // Starts with a stale point, so a reader that appends to the list or leaves it untouched on
    // failure is caught.
    std::vector<PlotPoint> points{{9, 9}};
    std::string error;
    const bool read = ReadCurve(in, points, error);
    if (!c.error.empty()) {
        EXPECT_FALSE(read);
        EXPECT_EQ(error.substr(0, c.error.size()), c.error) << error;
        EXPECT_TRUE(points.empty());
        return;
    }
    ASSERT_TRUE(read) << error;
    // Must stop the test on a mismatch, because the loop indexes both lists with one counter.
    ASSERT_EQ(points.size(), c.points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        EXPECT_TRUE(SameNumber(points[i].x, c.points[i].x)) << "point " << i << " x " << points[i].x;
        EXPECT_TRUE(SameNumber(points[i].y, c.points[i].y)) << "point " << i << " y " << points[i].y;
    }
}

// The first data line sets how many numbers are read: two give x and y, one gives y with x counted
// from 0. So "0.5 a.png" followed by "0.7 0.8" yields (0, 0.5) and (1, 0.7). That x skips comments
// and blank lines, while the line numbers in errors count them. The byte order mark is a literal
// of its own because its last hex escape would otherwise take in the digit after it. Cases are
// named by index, as test names can't hold spaces or punctuation; a case inserted in the middle
// renames those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CurveReadTest,
    ::testing::Values(
        ReadCase{"measure values file: CR LF, a value and a name per line",
                 "0.1000 b.png\r\n0.1000 a.png\r\n0.7500 c.png\r\n", {{0, 0.1}, {1, 0.1}, {2, 0.75}}, ""},
        ReadCase{"Cech values file: iteration and distance", "1 0.5\n2 0.25\n3 0.125\n",
                 {{1, 0.5}, {2, 0.25}, {3, 0.125}}, ""},
        ReadCase{"comments, blank lines, tabs and commas", "# iteration, distance\n\n  \n1\t0.5\n\t# note\n2, 0.25\n",
                 {{1, 0.5}, {2, 0.25}}, ""},
        ReadCase{"x counts data lines only", "# head\n5\n\n6\n", {{0, 5}, {1, 6}}, ""},
        ReadCase{"CR line ends, no end at the last line", "1\r2\r3", {{0, 1}, {1, 2}, {2, 3}}, ""},
        ReadCase{"byte order mark", "\xEF\xBB\xBF" "1 2\n", {{1, 2}}, ""},
        ReadCase{"columns after the second are ignored", "1 2 3\n4 5 x\n", {{1, 2}, {4, 5}}, ""},
        ReadCase{"a later line may hold more numbers", "0.5 a.png\n0.7 0.8\n", {{0, 0.5}, {1, 0.7}}, ""},
        ReadCase{"exponents and signs", "-1e-3 +2.5E2\n", {{-0.001, 250}}, ""},
        ReadCase{"nan and inf are kept in their places", "nan\n1\ninf\n-inf\n",
                 {{0, kNan}, {1, 1}, {2, kInf}, {3, -kInf}}, ""},
        ReadCase{"first line without a number", "value name\n1\n", {}, "Line 1 does not begin with a number: \"value name\""},
        ReadCase{"number glued to text is no number", "\n1.5x 2\n", {}, "Line 2 does not begin with a number"},
        ReadCase{"a later line with fewer numbers", "1 2\n3 4\n5\n", {},
                 "Line 3 does not begin with 2 numbers as the lines before it do: \"5\""},
        ReadCase{"a later line without a number", "0.5 a.png\r\nb.png 0.6\r\n", {},
                 "Line 2 does not begin with a number as the lines before it do: \"b.png 0.6\""},
        ReadCase{"a number too large for a double", "1e999\n", {}, "Line 1 does not begin with a number"},
        ReadCase{"an empty file", "", {}, "The file holds no numbers."},
        ReadCase{"comments only", "# nothing\n\n", {}, "The file holds no numbers."},
        ReadCase{"a line too long to be data", "1\n" + std::string(kMaxCurveLineLength + 1, '7') + "\n2\n", {},
                 "Line 2 is longer than 65536 characters."}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return "case" + std::to_string(info.index); });

TEST(CurveFileTest, LongOffendingLineIsCutInTheMessage)
{
    // The offending line alone has 200 characters, so a message under 150 can't quote it whole.
    // The dots are expected just inside the closing quote.
    std::istringstream in("1 2\n" + std::string(200, 'a') + "\n");
    std::vector<PlotPoint> points;
    std::string error;
    ASSERT_FALSE(ReadCurve(in, points, error));
    EXPECT_LT(error.size(), 150u) << error;
    EXPECT_NE(error.find("...\""), std::string::npos) << error;
}

TEST(CurveFileTest, FileThatIsNoRegularFileOrMissingIsRefused)
{
    // The process id keeps test processes running at the same time out of each other's directory.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("rarure-curve-test-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::vector<PlotPoint> points;
    std::string error;
    // The directory itself serves as the path that exists but is no regular file.
    EXPECT_FALSE(ReadCurveFile(dir.string(), points, error));
    EXPECT_EQ(error, "It is not a regular file.");
    EXPECT_FALSE(ReadCurveFile((dir / "missing.txt").string(), points, error));
    // Finding the text at position 0 means the message starts with it; the reason that follows is
    // left open.
    EXPECT_EQ(error.rfind("The file cannot be opened: ", 0), 0u) << error;

    const std::filesystem::path file = dir / "tNM_values.txt";
    // The temporary stream closes at the end of this statement, so the data is written out before
    // the file is read. Binary mode keeps the CR LF ends as typed.
    std::ofstream(file, std::ios::binary) << "0.2500 x.png\r\n0.5000 y.png\r\n";
    ASSERT_TRUE(ReadCurveFile(file.string(), points, error)) << error;
    ASSERT_EQ(points.size(), 2u);
    // With one number per line, x is the line's index, so the second line has x = 1.
    EXPECT_EQ(points[1].x, 1.0);
    EXPECT_EQ(points[1].y, 0.5);
    std::filesystem::remove_all(dir);
}

} // namespace
