// What a run refuses up front: images over the limits, description tables
// that do not fit in memory, selections of no probe function.
#include "core/util/run_limits.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "capturing_log.h"
#include "core/engines/eq_class_engine.h"
#include "core/probes/feature_values.h"
#include "core/image/magick_image.h"
#include "core/util/progress.h"
#include "core/engines/tol_class_engine.h"
#include "core/engines/tol_ni_engine.h"
#include "test_images.h"

using namespace rarure;

namespace {

// Held in 64 bits because the budgets below are multiples of it: 16 * kGiB is 2^34, too large for
// 32-bit arithmetic.
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30;

TEST(RunLimitsTest, ImageLimitsComeFromTheBudget)
{
    const ImageLimits limits = ImageLimitsFor(16 * kGiB);
    EXPECT_EQ(limits.pixels, 16 * kGiB / kRunBytesPerPixel);
    // Either side may be as long as the whole pixel allowance, so with these limits it is the
    // product of the sides that binds: an image one pixel high may use all of it.
    EXPECT_EQ(limits.width, limits.pixels);
    EXPECT_EQ(limits.height, limits.pixels);
    // Eight bytes a pixel plus a fixed 1 MiB, so the file allowance grows with the budget but does
    // not shrink to nothing when the pixel allowance is small.
    EXPECT_EQ(limits.fileBytes, limits.pixels * 8 + (1 << 20));
    // Never past what the toolkit's 32-bit byte counts hold.
    EXPECT_EQ(ImageLimitsFor(std::numeric_limits<std::uint64_t>::max()).pixels, std::uint64_t{1} << 29);
    // The program's own are at least what the host's policy often allows.
    EXPECT_GE(ProgramImageLimits().width, 16001u);
    EXPECT_GE(ProgramImageLimits().pixels, 128000000u);
}

TEST(RunLimitsTest, ImageSizeRefusalNamesTheLimitAndTheSize)
{
    // The pixel limit is below 1000 * 800 = 800000, so an image can pass on both sides and still
    // be refused for its area. The limits are inclusive: 1000 x 500 is exactly 500000 pixels and
    // is read, while 1000 x 501 is refused, though both counts in its message round to 0.5
    // megapixels.
    ImageLimits limits;
    limits.width = 1000;
    limits.height = 800;
    limits.pixels = 500000;
    const struct {
        std::uint64_t width, height;
        std::string refusal;
    } cases[] = {
        {1000, 500, ""},
        {1, 800, ""},
        {1001, 1, "The image is 1001 x 1 pixels; this program reads images at most 1000 pixels wide"},
        {1, 801, "The image is 1 x 801 pixels; this program reads images at most 800 pixels high"},
        {1000, 501,
         "The image is 1000 x 501 pixels (0.5 megapixels); this program reads images of at most 0.5 megapixels "
         "(the memory a calculation may use)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageSizeRefusal(c.width, c.height, limits), c.refusal) << c.width << " x " << c.height;
    // Sides whose product does not fit in 64 bits are still refused.
    limits.width = limits.height = std::uint64_t{1} << 40;
    // Both sides are within 2^40, so only the pixel count can refuse this image. The product is
    // 2^66, which wraps to 0 in 64 bits and would pass a plain comparison with 500000.
    EXPECT_NE(ImageSizeRefusal(std::uint64_t{1} << 33, std::uint64_t{1} << 33, limits), "");
}

TEST(RunLimitsTest, TheBudgetIsHalfTheTightestRoomOrWhatWasAskedWithinIt)
{
    const struct {
        const char* name;
        // In the order the rows fill it: physical memory, the container's limit and its use, the
        // address space limit and its use. A limit of 0 means that none is known; with nothing
        // known at all the budget is 8 GiB.
        MemoryLimits limits;
        std::uint64_t requested;
        // Without a request, half the smallest room: in the row of all three, 16, 8 - 0 and 6 - 1
        // GiB leave 5, so 5/2. A request is capped by the whole room, not by half of it: 12 GiB
        // asked where 4 - 1 are free gives 3. Use above the limit gives 1, neither 0 nor a wrapped
        // difference.
        std::uint64_t budget;
    } cases[] = {
        {"physical memory only", {16 * kGiB, 0, 0, 0, 0}, 0, 8 * kGiB},
        {"a container's limit, part of it used", {16 * kGiB, 4 * kGiB, kGiB, 0, 0}, 0, 3 * kGiB / 2},
        {"a container that is full", {16 * kGiB, 4 * kGiB, 5 * kGiB, 0, 0}, 0, 1},
        {"ulimit -v", {16 * kGiB, 0, 0, 2 * kGiB, kGiB / 2}, 0, 3 * kGiB / 4},
        {"the tightest of all three", {16 * kGiB, 8 * kGiB, 0, 6 * kGiB, kGiB}, 0, 5 * kGiB / 2},
        {"nothing known", {0, 0, 0, 0, 0}, 0, 8 * kGiB},
        {"asked for less", {16 * kGiB, 0, 0, 0, 0}, 100 << 20, 100 << 20},
        {"asked for more than half", {16 * kGiB, 0, 0, 0, 0}, 12 * kGiB, 12 * kGiB},
        {"asked for more than there is", {16 * kGiB, 4 * kGiB, kGiB, 0, 0}, 12 * kGiB, 3 * kGiB},
    };
    for (const auto& c : cases)
        EXPECT_EQ(MemoryBudgetFor(c.limits, c.requested), c.budget) << c.name;
    // This process has some physical memory and at least one budget.
    EXPECT_GT(ReadMemoryLimits().physical, 0u);
    EXPECT_GE(RunMemoryBudget(), 1u);
}

TEST(RunLimitsTest, MemorySizesTakeBinaryUnits)
{
    const struct {
        const char* text;
        // Zero can mark a refusal because the text "0" is itself refused. 9999999T is about 1.1e19
        // bytes, past 2^63, and is refused too.
        std::uint64_t bytes;  // 0: refused
    } cases[] = {
        {"800000", 800000},     {"512M", 512ull << 20},  {"512MB", 512ull << 20}, {"2g", 2 * kGiB},
        {"1.5GiB", 3 * kGiB / 2}, {"64k", 64 << 10},      {"1T", 1ull << 40},      {"100B", 100},
        {"", 0},                {"M", 0},                {"-5M", 0},              {"0", 0},
        {"12 M", 0},            {"5X", 0},               {"0x10", 0},             {"9999999T", 0},
    };
    for (const auto& c : cases) {
        std::uint64_t bytes = 0;
        EXPECT_EQ(ParseMemorySize(c.text, bytes), c.bytes != 0) << c.text;
        if (c.bytes != 0) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

TEST(RunLimitsTest, DescriptionTablesAreSizedIn64Bits)
{
    // 8800 x 8800 objects of 28 values: N * F passes 2^31, the bytes 2^33.
    const std::uint64_t objects = 8800ull * 8800ull;
    EXPECT_EQ(DescriptionTableBytes(objects, 28), objects * 28 * 4);
    // 77440000 * 28 is 2168320000 values, just over 2^31, and at four bytes each 8673280000 bytes,
    // just over 2^33.
    EXPECT_GT(DescriptionTableBytes(objects, 28), std::uint64_t{1} << 33);
    // A size too large for 64 bits stays at the maximum; a wrapped one could look small enough to
    // fit.
    EXPECT_EQ(DescriptionTableBytes(std::numeric_limits<std::uint64_t>::max() / 2, 28),
              std::numeric_limits<std::uint64_t>::max());

    EXPECT_EQ(DescriptionTableRefusal(objects, 28, 16 * kGiB), "");
    EXPECT_EQ(DescriptionTableRefusal(objects, 28, 4 * kGiB),
              "The description table of 77440000 objects with 28 probe functions would take 8.1 GiB, more than "
              "the 4.0 GiB a calculation may use; choose a larger subimage size or fewer probe functions");
    // The size held at the maximum equals this budget, yet it must still be refused: asking only
    // whether the size exceeds the budget would let it through.
    EXPECT_NE(DescriptionTableRefusal(std::numeric_limits<std::uint64_t>::max() / 2, 28,
                                      std::numeric_limits<std::uint64_t>::max()),
              "");
}

// Every engine, given no probe function, calculates nothing and says so in
// the same words, handed to the caller (nothing is logged); nothing divides
// by the empty width.
TEST(RunLimitsTest, NoProbeFunctionIsRefusedByEveryEngine)
{
    ScopedCapturingLog log;
    const std::string message = kNoProbeFunctionMessage;
    // A usable image, so that the empty selection of probe functions is what each engine refuses.
    const Image image = QuantisedNoise(17, 9, 3);

    EqClassEngine eq;
    eq.SetSubimageSize(4);
    eq.SetFeatures(0, 0);
    eq.SetImage(image);
    EXPECT_EQ(eq.Run(), EqClassEngine::kRefused);
    EXPECT_EQ(eq.Refusal().Reason(), message);
    EXPECT_TRUE(log.messages.empty());

    TolClassEngine tol;
    tol.SetSubimageSize(4);
    tol.SetFeatures(0, 0, 0.1);
    tol.SetImage(image);
    // Forgets whatever the setup calls logged, so that the check below concerns Run alone.
    log.messages.clear();
    EXPECT_EQ(tol.Run(false, SearchParameters(), 2), TolClassEngine::kRefused);
    EXPECT_EQ(tol.Refusal().Reason(), message);
    EXPECT_TRUE(log.messages.empty());

    TolNIEngine near;
    near.SetSubimageSize(4);
    near.SetFeatures(0, 0, 0.1);
    // Cleared before the images are handed over, so SetImagePair must log nothing either.
    log.messages.clear();
    near.SetImagePair(image, image);
    EXPECT_EQ(near.ComputeNearnessMeasure(false, SearchParameters(), 2), TolNIEngine::kRefused);
    EXPECT_EQ(near.Refusal().Reason(), message);
    EXPECT_TRUE(log.messages.empty());

    // With no engine object to ask, the refusal comes back inside the result, beside a completed
    // flag that stays false.
    const FeatureValueImage values = ComputeFeatureValueImage(image, 0, 4, EdgeParameters{}, true, nullptr);
    EXPECT_FALSE(values.completed);
    EXPECT_EQ(values.refusal.Reason(), message);
    EXPECT_TRUE(log.messages.empty());
}

} // namespace
