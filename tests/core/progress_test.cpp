// The progress of a calculation: stages that each fill a share of the whole,
// items of a run as children, and the words the displays show.
#include "core/util/progress.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

using namespace rarure;

namespace {

TEST(Progress, StagesFillTheirShareAndTheWholeNeverFallsNorEndsEarly)
{
    Progress progress;
    EXPECT_EQ(progress.Percent(), 0);
    EXPECT_EQ(progress.Read().stage, "");

    progress.BeginStage("describing objects", 0.0, 0.2, 10);
    progress.Advance(5);
    ProgressSnapshot shown = progress.Read();
    EXPECT_EQ(shown.stage, "describing objects");
    EXPECT_DOUBLE_EQ(shown.stageFraction, 0.5);
    EXPECT_DOUBLE_EQ(shown.fraction, 0.1);
    EXPECT_EQ(shown.percent, 10);
    EXPECT_TRUE(shown.leftInStage) << "another stage follows";

    // A total known only later; units done before it count.
    progress.BeginStage("class growth", 0.2, 1.0, 0);
    EXPECT_EQ(progress.Percent(), 20) << "the whole waits where the stage before left it";
    progress.Advance(7);
    EXPECT_EQ(progress.Percent(), 20);
    progress.SetTotal(20);
    EXPECT_EQ(progress.Percent(), 48);  // 20 + 80 * 7 / 20, kept whole
    progress.SetDone(3);
    EXPECT_EQ(progress.Percent(), 48) << "SetDone never lowers the units done";

    // A stage that begins below what was reached holds the whole there.
    progress.BeginStage("measure", 0.1, 0.6, 4);
    EXPECT_EQ(progress.Percent(), 48);
    progress.Advance(4);
    EXPECT_EQ(progress.Percent(), 60);

    // Everything done, but not finished: never 100.
    progress.BeginStage("storing classes", 0.6, 1.0, 1);
    progress.Advance(1);
    shown = progress.Read();
    EXPECT_EQ(shown.percent, 99);
    EXPECT_LT(shown.fraction, 1.0);
    EXPECT_TRUE(shown.stageDone);
    EXPECT_EQ(TimeLeftText(shown), "") << "no time left is told for a stage that is done";
    EXPECT_FALSE(shown.finished);

    progress.Finish();
    shown = progress.Read();
    EXPECT_TRUE(shown.finished);
    EXPECT_EQ(shown.percent, 100);
    EXPECT_EQ(shown.fraction, 1.0);

    // Start begins afresh.
    progress.Start();
    shown = progress.Read();
    EXPECT_EQ(shown.percent, 0);
    EXPECT_EQ(shown.stage, "");
    EXPECT_FALSE(shown.finished);
}

// Threads advancing one stage together lose no unit, and a reader beside
// them never sees the whole fall.
TEST(Progress, ThreadsAdvanceTogetherWhileAReaderWatches)
{
    constexpr int kThreads = 4;
    constexpr int kUnits = 20000;
    Progress progress;
    progress.BeginStage("neighbour search", 0.0, 1.0, kThreads * kUnits);
    std::atomic<bool> done{false};
    bool fell = false;
    std::thread reader([&] {
        double last = 0.0;
        while (!done.load()) {
            const double now = progress.Fraction();
            fell = fell || now < last;
            last = now;
        }
    });
    std::vector<std::thread> team;
    for (int t = 0; t < kThreads; ++t)
        team.emplace_back([&] {
            for (int i = 0; i < kUnits; ++i)
                progress.Advance();
        });
    for (std::thread& thread : team)
        thread.join();
    done = true;
    reader.join();
    EXPECT_FALSE(fell);
    EXPECT_DOUBLE_EQ(progress.Read().stageFraction, 1.0);
}

// A run over items: each item's progress counts in its parent's stage in
// proportion, and its name and stage show in the parent's stage.
TEST(Progress, ItemsCountInTheirParentsStage)
{
    Progress whole;
    whole.BeginStage("comparing images", 0.0, 0.9, 4);
    {
        Progress first(whole, 1, ItemLabel("image", 0, 4, "a.png"));
        first.BeginStage("class growth", 0.0, 1.0, 10);
        first.Advance(5);
        const ProgressSnapshot shown = whole.Read();
        EXPECT_EQ(shown.stage, "comparing images: image 1 of 4: a.png \u2014 class growth");
        EXPECT_DOUBLE_EQ(shown.stageFraction, 0.5) << "the item's own stage";
        EXPECT_NEAR(shown.fraction, 0.9 * 0.5 / 4, 1e-12);
    }
    // Gone: one unit done, whether or not it finished.
    EXPECT_NEAR(whole.Fraction(), 0.9 / 4, 1e-12);
    {
        // Two side by side: the oldest names the stage; both count.
        Progress second(whole, 1, ItemLabel("image", 1, 4, "b.png"));
        Progress third(whole, 1, ItemLabel("image", 2, 4, "c.png"));
        second.BeginStage("describing objects", 0.0, 0.5, 2);
        third.BeginStage("describing objects", 0.0, 1.0, 2);
        third.Advance(2);
        const ProgressSnapshot shown = whole.Read();
        EXPECT_EQ(shown.stage, "comparing images: image 2 of 4: b.png \u2014 describing objects");
        EXPECT_NEAR(shown.fraction, 0.9 * (1 + 0.999) / 4, 1e-12) << "a child's whole stays below 1 too";
    }
    EXPECT_NEAR(whole.Fraction(), 0.9 * 3 / 4, 1e-12);
    whole.BeginStage("writing values files", 0.9, 1.0, 3);
    EXPECT_EQ(whole.Read().stage, "writing values files");
}

TEST(Progress, TimeLeftInTheDisplaysWords)
{
    struct Case {
        const char* what;
        ProgressSnapshot snapshot;
        std::string expected;
    };
    const auto snapshot = [](double secondsLeft, bool leftInStage, bool stageDone, bool finished) {
        ProgressSnapshot s;
        s.secondsLeft = secondsLeft;
        s.leftInStage = leftInStage;
        s.stageDone = stageDone;
        s.finished = finished;
        return s;
    };
    const Case cases[] = {
        {"too early to tell", snapshot(-1.0, false, false, false), "estimating the time left"},
        {"the last stage", snapshot(70.0, false, false, false), "about 1:10 left"},
        {"another stage follows", snapshot(70.0, true, false, false), "about 1:10 left in this stage"},
        {"under a second is never nothing", snapshot(0.2, false, false, false), "about 0:01 left"},
        {"hours", snapshot(3 * 3600 + 61.0, false, false, false), "about 3:01:01 left"},
        {"stage done", snapshot(0.0, true, true, false), ""},
        {"finished", snapshot(0.0, false, false, true), ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeLeftText(c.snapshot), c.expected) << c.what;
}

TEST(Progress, EstimatesWaitForEnoughToGoOn)
{
    struct Case {
        double fraction;
        double seconds;
        double expected;
    };
    const Case cases[] = {
        {0.5, 10.0, 10.0},    // half in 10 s: 10 s more
        {0.25, 4.0, 12.0},
        {0.5, 1.0, -1.0},     // under two seconds: mostly noise
        {0.0005, 100.0, -1.0},  // under a thousandth done
        {1.0, 10.0, -1.0},    // done
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(EstimateSecondsLeft(c.fraction, c.seconds), c.expected) << c.fraction << " " << c.seconds;

    // The estimate of a run follows its stage's own pace, not the whole's.
    Progress progress;
    progress.BeginStage("class growth", 0.5, 1.0, 100);
    EXPECT_LT(progress.Read().secondsLeft, 0.0);
}

TEST(Progress, PercentagesAndDurationsAsShown)
{
    EXPECT_EQ(FormatStagePercent(0.0), "0.0%");
    EXPECT_EQ(FormatStagePercent(0.07), "7.0%");
    EXPECT_EQ(FormatStagePercent(0.9999), "99.9%") << "only a whole stage reads 100";
    EXPECT_EQ(FormatStagePercent(1.0), "100.0%");
    EXPECT_EQ(FormatDuration(0.0), "0:00");
    EXPECT_EQ(FormatDuration(59.6), "1:00");
    EXPECT_EQ(FormatDuration(3599.0), "59:59");
    EXPECT_EQ(FormatDuration(3600.0), "1:00:00");
    EXPECT_EQ(ItemLabel("image", 2, 20, "a.png"), "image 3 of 20: a.png");
    EXPECT_EQ(ItemLabel("step", 0, 5, ""), "step 1 of 5");
}

// The program-wide percentage as the windows' loop reads it.
TEST(Progress, SharedPercentageStartsPlacesAndFinishes)
{
    SetSharedProgress(0);
    EXPECT_EQ(GetSharedProgress(), 0);
    SetSharedProgress(42);
    EXPECT_EQ(GetSharedProgress(), 42);
    SetSharedProgress(30);
    EXPECT_EQ(GetSharedProgress(), 42) << "it does not fall back";
    SetSharedProgress(100);
    EXPECT_EQ(GetSharedProgress(), 100);
    SetSharedProgress(0);
    EXPECT_EQ(GetSharedProgress(), 0);
}

} // namespace
