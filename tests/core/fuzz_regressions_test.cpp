// Every input with which a fuzz target ever found a fault, replayed through
// the entry the target calls (fuzz/fuzz_entries.h), so a fault once repaired
// stays repaired without clang or libFuzzer.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/util/log.h"
#include "fuzz_entries.h"
#include "reference_classes.h"

namespace {

std::vector<std::filesystem::path> Inputs(const std::string& target)
{
    std::vector<std::filesystem::path> inputs;
    const std::filesystem::path directory = std::string(RARURE_FUZZ_REGRESSIONS) + "/" + target;
    // A target nothing was ever found with may have no directory yet.
    if (!std::filesystem::is_directory(directory))
        return inputs;
    for (const auto& entry : std::filesystem::directory_iterator(directory))
        if (entry.is_regular_file() && entry.path().filename().string()[0] != '.')
            inputs.push_back(entry.path());
    std::sort(inputs.begin(), inputs.end());
    return inputs;
}

std::vector<std::uint8_t> Bytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(FuzzRegressions, EveryInputOnceFoundAtFaultPassesItsTarget)
{
    const rarure::ScopedQuietLog quiet;  // refused images are logged
    const struct {
        const char* target;
        std::string (*entry)(const std::uint8_t*, std::size_t);
    } targets[] = {{"describe", FuzzDescribeImage}, {"classes", FuzzToleranceClasses}};
    for (const auto& t : targets) {
        const auto inputs = Inputs(t.target);
        if (std::string(t.target) == "describe") {
            ASSERT_FALSE(inputs.empty()) << "the image reader's crash inputs are missing";
        }
        for (const auto& path : inputs) {
            const std::vector<std::uint8_t> bytes = Bytes(path);
            EXPECT_EQ(t.entry(bytes.data(), bytes.size()), "") << path;
        }
    }
}

// The brute force every class search is checked against, on the cases
// worked out by hand.
TEST(FuzzRegressions, TheBruteForceGivesTheWorkedExamples)
{
    // 0, 0.5 and 1 at epsilon 0.6: {0, 1} and {1, 2}.
    const std::vector<float> line = {0.0f, 0.5f, 1.0f};
    EXPECT_EQ(reference::ToleranceClasses(line.data(), 3, 1, 0.36),
              (std::vector<reference::Class>{{0, 1}, {1, 2}}));
    // Key order: {10, 11} before {2, 3}; a lone object is a class of itself.
    std::vector<float> pairs(12, 5.0f);
    pairs[2] = pairs[3] = 0.0f;
    pairs[10] = pairs[11] = 1.0f;
    pairs[7] = 9.0f;
    EXPECT_EQ(reference::ToleranceClasses(pairs.data(), 12, 1, 0.01),
              (std::vector<reference::Class>{{0, 1, 4, 5, 6, 8, 9}, {10, 11}, {2, 3}, {7}}));
    // At epsilon 0, equal rows; NaN rows are equal to each other.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<float> equal = {1.0f, nan, 1.0f, -0.0f, nan, 0.0f};
    EXPECT_EQ(reference::ToleranceClasses(equal.data(), 6, 1, 0.0),
              (std::vector<reference::Class>{{0, 2}, {1, 4}, {3, 5}}));

    // A class of 3 objects of A and 1 of B: tNM = 1 - (4 / 3) / 4; one
    // feature, A at 0.2 and 0.4, B at 0.5: tHD = 1 - 0.3.
    const std::vector<reference::Class> shared = {{0, 1, 2, 3}};
    EXPECT_DOUBLE_EQ(reference::NearnessMeasure(shared, 3), 1.0 - (4.0 / 3.0) / 4.0);
    const std::vector<float> values = {0.2f, 0.4f, 0.5f};
    EXPECT_NEAR(reference::HausdorffMeasure({{0, 1, 2}}, values.data(), 1, 2), 0.7, 1e-6);
    // Means 0.3 and 0.5: sums of squares 0.09 and 0.25, which match when
    // epsilon squared is 0.16, not when it is 0.15.
    EXPECT_DOUBLE_EQ(reference::HammingMeasure({{0, 1, 2}}, values.data(), 1, 2, 0.16 + 1e-9), 0.0);
    EXPECT_DOUBLE_EQ(reference::HammingMeasure({{0, 1, 2}}, values.data(), 1, 2, 0.15), 1.0);
}

} // namespace
