#include "core/util/log.h"

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capturing_log.h"

using namespace rarure;

namespace {

class LogPrintfTest : public ::testing::Test {
protected:
    ScopedCapturingLog log_;
};

TEST_F(LogPrintfTest, PercentInArgumentIsShownLiterally)
{
    LogPrintf("Image \"%s\" loaded.\n", "/tmp/100%s%d.png");
    ASSERT_EQ(log_.messages.size(), 1u);
    EXPECT_EQ(log_.messages[0], "Image \"/tmp/100%s%d.png\" loaded.\n");
}

TEST_F(LogPrintfTest, LongOutputIsCutAt4095Characters)
{
    const std::string longText(5000, 'x');
    LogPrintf("%s", longText.c_str());
    ASSERT_EQ(log_.messages.size(), 1u);
    EXPECT_EQ(log_.messages[0].size(), 4095u);
    EXPECT_EQ(log_.messages[0].find_first_not_of('x'), std::string::npos);
}

TEST_F(LogPrintfTest, MessagesAreShownAsValidUtf8)
{
    // A cut inside a character leaves that character out; a byte that is not
    // UTF-8 shows as U+FFFD. Before, either made the whole message vanish.
    const std::string replacement = "\xEF\xBF\xBD";
    const std::string x4093(4093, 'x');
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {x4093 + "\xC3\xA4" + "tail", x4093 + "\xC3\xA4"},   // fits exactly
        {x4093 + "x\xC3\xA4", x4093 + "x"},                    // a 2-byte character cut after 1
        {x4093 + "\xE2\x82\xAC", x4093},                       // a 3-byte character cut after 2
        {x4093 + "xx\xF0\x9F\x98\x80", x4093 + "xx"},           // a 4-byte character cut after 0
        {"caf\xE9 au lait\n", "caf" + replacement + " au lait\n"},  // Latin-1
        {"\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\n", "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80\n"},
        {"\xC0\xAF \xED\xA0\x80 \xF4\x90\x80\x80 \x80\n",  // overlong, surrogate, past U+10FFFF, stray
         replacement + replacement + " " + replacement + replacement + replacement + " " + replacement + replacement +
             replacement + replacement + " " + replacement + "\n"},
        {"ends inside \xE2\x82", "ends inside " + replacement + replacement},  // not cut by the buffer
    };
    for (const auto& c : cases) {
        log_.messages.clear();
        LogPrintf("%s", c.text.c_str());
        ASSERT_EQ(log_.messages.size(), 1u);
        EXPECT_EQ(log_.messages[0], c.shown) << c.text.substr(0, 40);
    }
}

// Threads other than the program's main thread count as workers.
class WorkerLogTest : public ::testing::Test {
protected:
    ScopedCapturingLog log_;
};

std::vector<std::string> Lines(const char* prefix, int count)
{
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i)
        lines.push_back(prefix + std::to_string(i) + "\n");
    return lines;
}

TEST_F(WorkerLogTest, WithoutAGuiWorkerMessagesReachTheTargetAtOnce)
{
    std::thread worker([] {
        for (int i = 0; i < 100; ++i)
            LogPrintf("line %d\n", i);
    });
    worker.join();
    EXPECT_EQ(log_.messages, Lines("line ", 100));
}

TEST_F(WorkerLogTest, ForwardedWorkerMessagesWaitForTheGuiThreadInOrder)
{
    int wakeUps = 0;
    SetWorkerLogWakeUp([&] { ++wakeUps; });
    std::thread worker([] {
        for (int i = 0; i < 3; ++i)
            LogPrintf("step %d\n", i);
    });
    worker.join();
    EXPECT_TRUE(log_.messages.empty()) << "a worker message reached the target off the GUI thread";
    EXPECT_EQ(wakeUps, 1) << "one wake-up per batch";

    // A message of the GUI thread comes after what the workers logged.
    LogPrintf("shown\n");
    std::vector<std::string> expected = Lines("step ", 3);
    expected.push_back("shown\n");
    EXPECT_EQ(log_.messages, expected);

    // The next worker message wakes the GUI thread again.
    std::thread([] { LogPrintf("later\n"); }).join();
    EXPECT_EQ(wakeUps, 2);
    FlushWorkerLogMessages();
    EXPECT_EQ(log_.messages.back(), "later\n");
    SetWorkerLogWakeUp(nullptr);
}

TEST_F(WorkerLogTest, TurningForwardingOffDeliversWhatIsQueued)
{
    SetWorkerLogWakeUp([] {});
    std::thread([] { LogPrintf("queued\n"); }).join();
    EXPECT_TRUE(log_.messages.empty());
    SetWorkerLogWakeUp(nullptr);
    EXPECT_EQ(log_.messages, std::vector<std::string>{"queued\n"});
}

TEST(LogToStandardError, HasNoTimeStamps)
{
    // No sink set: messages go to standard error.
    LogSink* previous = SetLogSink(nullptr);
    testing::internal::CaptureStderr();
    LogPrintf("plain %d%%\n", 5);
    LogErrorPrintf("Can't load image \"%s\".\n", "x.txt");
    const std::string err = testing::internal::GetCapturedStderr();
    SetLogSink(previous);
    EXPECT_EQ(err, "plain 5%\nError: Can't load image \"x.txt\".\n");
}

} // namespace
