// Items run side by side and handed on in order: the lines of each item
// together and in item order whatever order they finish in, the threads
// shared out, an item that runs short of memory run again alone, a stop, a
// release that ends the run, an error in an item, and the progress of the
// whole run; and the threads a calculation starts keep its lines and progress.
#include "core/runs/ordered_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "capturing_log.h"
#include "core/util/progress.h"
#include "core/util/thread_context.h"

using namespace rarure;

namespace {

// Item i logs "i start", then (on a thread of its own, as an engine's search
// threads do) "i helper", then "i end"; items finish in reverse order of
// their start when several run at once.
class OrderedRunTest : public ::testing::Test {
protected:
    std::vector<std::string> Expected(int items) const
    {
        std::vector<std::string> lines;
        for (int i = 0; i < items; ++i) {
            for (const char* what : {" start\n", " helper\n", " end\n"})
                lines.push_back(std::to_string(i) + what);
            lines.push_back("released " + std::to_string(i));
        }
        return lines;
    }

    ItemEnd Work(int item, const ItemSlot& slot, int items)
    {
        LogPrintf("%d start\n", item);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            slots_.push_back(slot);
            running_ += slot.threads;
            mostThreads_ = std::max(mostThreads_, running_);
        }
        const ThreadContext context = ThreadContext::Current();
        std::thread([&, context] {
            const ThreadContext::Scope scope(context);
            LogPrintf("%d helper\n", item);
            SetSharedProgress(50);
        }).join();
        // Later items end sooner, so they finish out of order.
        std::this_thread::sleep_for(std::chrono::milliseconds(2 * (items - item)));
        {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ -= slot.threads;
        }
        LogPrintf("%d end\n", item);
        return ItemEnd::kDone;
    }

    OrderedRun Run(int items, int threads, int sideBySide)
    {
        OrderedRun run;
        run.items = items;
        run.threads = threads;
        run.sideBySide = sideBySide;
        run.work = [this, items](int item, const ItemSlot& slot) { return Work(item, slot, items); };
        run.release = [this](int item) {
            log_.messages.push_back("released " + std::to_string(item));
            return true;
        };
        run.progress = [this](const OrderedRunProgress& progress) { progress_.push_back(progress); };
        return run;
    }

    ScopedCapturingLog log_;
    std::mutex mutex_;
    std::vector<ItemSlot> slots_;
    int running_ = 0;
    int mostThreads_ = 0;
    std::vector<OrderedRunProgress> progress_;
};

TEST_F(OrderedRunTest, LinesOfEachItemTogetherInItemOrderWithTheThreadsSharedOut)
{
    const struct {
        int items, threads, sideBySide;
        int shareOfFirst;  // the threads the first item gets
    } cases[] = {
        {5, 1, 1, 1},  // one after the other
        {1, 4, 4, 4},  // one item has every thread
        {3, 8, 3, 2},  // fewer items than threads: several each
        {9, 2, 2, 1},  // one thread each
        {6, 4, 1, 4},  // the memory holds one at a time: all threads for it
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.items) + " items, " + std::to_string(c.threads) + " threads");
        log_.messages.clear();
        slots_.clear();
        mostThreads_ = 0;
        progress_.clear();
        SetSharedProgress(0);  // afresh: the run's progress never falls back
        SetSharedProgress(7);
        EXPECT_TRUE(RunInOrder(Run(c.items, c.threads, c.sideBySide)));
        EXPECT_EQ(log_.messages, Expected(c.items));
        ASSERT_EQ(slots_.size(), static_cast<size_t>(c.items));
        EXPECT_EQ(slots_.front().threads, c.shareOfFirst);
        EXPECT_LE(mostThreads_, c.threads);
        for (const ItemSlot& slot : slots_) {
            EXPECT_GE(slot.threads, 1);
            EXPECT_LT(slot.worker, c.sideBySide);
            EXPECT_EQ(slot.alone, std::min(c.sideBySide, c.items) == 1);
        }
        // The items' own progress stays theirs; the run's rises to its end, below 100.
        EXPECT_EQ(GetSharedProgress(), 7);
        ASSERT_FALSE(progress_.empty());
        for (size_t i = 1; i < progress_.size(); ++i)
            EXPECT_GE(progress_[i].done, progress_[i - 1].done);
        for (const OrderedRunProgress& p : progress_) {
            EXPECT_EQ(p.total, c.items);
            EXPECT_LT(p.percent, 100);
        }
        EXPECT_EQ(progress_.back().done, c.items);
        EXPECT_EQ(progress_.back().current, -1);
    }
}

// An item that runs short of its share runs again alone, after the others;
// its first lines are dropped and its turn keeps its place.
TEST_F(OrderedRunTest, AnItemShortOfMemoryRunsAgainAlone)
{
    OrderedRun run = Run(4, 2, 2);
    std::vector<std::pair<int, bool>> attempts;
    std::mutex attemptsMutex;
    run.work = [&](int item, const ItemSlot& slot) {
        {
            std::lock_guard<std::mutex> lock(attemptsMutex);
            attempts.emplace_back(item, slot.alone);
        }
        if (item == 1 && !slot.alone) {
            LogPrintf("1 out of memory\n");
            return ItemEnd::kRetryAlone;
        }
        EXPECT_EQ(slot.threads, item == 1 ? 2 : 1);
        return Work(item, slot, 4);
    };
    EXPECT_TRUE(RunInOrder(run));
    EXPECT_EQ(log_.messages, Expected(4));
    ASSERT_EQ(attempts.size(), 5u);
    EXPECT_EQ(attempts.back(), std::make_pair(1, true));
}

TEST_F(OrderedRunTest, AStopHandsOnWhatFinishedAndStartsNothingMore)
{
    OrderedRun run = Run(20, 2, 2);
    std::atomic<int> started{0};
    std::atomic<bool> stop{false};
    std::atomic<int> stopCalls{0};
    run.work = [&](int item, const ItemSlot& slot) {
        if (++started == 3)
            stop = true;
        // The stop reaches the items running.
        if (item >= 2) {
            while (stopCalls.load() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            LogPrintf("%d stopped\n", item);
            return ItemEnd::kStopped;
        }
        return Work(item, slot, 2);
    };
    run.stopRequested = [&] { return stop.load(); };
    run.stop = [&] { ++stopCalls; };
    EXPECT_FALSE(RunInOrder(run));
    EXPECT_EQ(stopCalls.load(), 1);
    EXPECT_LE(started.load(), 4);
    // Items 0 and 1 complete, then the lines of the first stopped, without a
    // release, as one item after the other would end: not those after it.
    std::vector<std::string> expected = Expected(2);
    expected.push_back("2 stopped\n");
    EXPECT_EQ(log_.messages, expected);
}

TEST_F(OrderedRunTest, AReleaseThatSaysNoEndsTheRunThere)
{
    OrderedRun run = Run(6, 2, 2);
    int stops = 0;
    run.release = [&](int item) {
        log_.messages.push_back("released " + std::to_string(item));
        return item < 2;
    };
    run.stop = [&] { ++stops; };
    EXPECT_FALSE(RunInOrder(run));
    EXPECT_EQ(stops, 1);
    EXPECT_EQ(log_.messages, Expected(3));
}

TEST_F(OrderedRunTest, AnErrorInAnItemIsThrownOnceTheWorkersHaveEnded)
{
    OrderedRun run = Run(8, 2, 2);
    run.work = [&](int item, const ItemSlot& slot) -> ItemEnd {
        if (item == 3)
            throw std::runtime_error("item 3 failed");
        return Work(item, slot, 8);
    };
    EXPECT_THROW(RunInOrder(run), std::runtime_error);
    // What finished before it is handed on in order.
    ASSERT_GE(log_.messages.size(), 12u);
    EXPECT_EQ(std::vector<std::string>(log_.messages.begin(), log_.messages.begin() + 12), Expected(3));
}

// An item that runs alone and is next in order logs at once, not at its end.
TEST_F(OrderedRunTest, AnItemAloneLogsStraightAway)
{
    OrderedRun run = Run(2, 1, 1);
    std::atomic<bool> seen{false};
    run.work = [&](int item, const ItemSlot&) {
        LogPrintf("%d start\n", item);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!seen.load() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(seen.load()) << "the line of item " << item << " waited for the item's end";
        seen = false;
        return ItemEnd::kDone;
    };
    log_.onMessage = [&](const std::string&) { seen = true; };
    EXPECT_TRUE(RunInOrder(run));
    EXPECT_EQ(log_.messages, (std::vector<std::string>{"0 start\n", "released 0", "1 start\n", "released 1"}));
}

// However quickly items end, each is reported finished before it is handed
// on: a caller keeps the result in `finished` and uses it in `release`.
TEST_F(OrderedRunTest, AnItemIsFinishedBeforeItIsHandedOn)
{
    for (int round = 0; round < 20; ++round) {
        OrderedRun run;
        run.items = 300;
        run.threads = 3;
        run.sideBySide = 3;
        run.work = [](int, const ItemSlot&) { return ItemEnd::kDone; };
        std::vector<char> kept(300, 0);
        int released = 0;
        run.finished = [&](int item) { kept[static_cast<size_t>(item)] = 1; };
        run.release = [&](int item) {
            EXPECT_TRUE(kept[static_cast<size_t>(item)]) << "item " << item << " handed on before it was finished";
            EXPECT_EQ(item, released++);
            return true;
        };
        ASSERT_TRUE(RunInOrder(run));
        EXPECT_EQ(released, 300);
    }
}

// A caller's function that fails stops the run; the error goes on once the
// workers have ended.
TEST_F(OrderedRunTest, AFailingReleaseStopsTheRunAndIsThrown)
{
    OrderedRun run = Run(12, 2, 2);
    run.release = [](int item) -> bool {
        if (item == 4)
            throw std::runtime_error("release failed");
        return true;
    };
    EXPECT_THROW(RunInOrder(run), std::runtime_error);
}

} // namespace
