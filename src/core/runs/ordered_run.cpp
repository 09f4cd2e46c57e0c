#include "core/runs/ordered_run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/util/log.h"
#include "core/util/thread_context.h"

namespace rarure {

namespace {

constexpr std::chrono::milliseconds kPoll{100};

// The notes a run gives once (LogNotePrintf): the first item in order that
// gives one keeps it, as when the items run one after the other.
class GivenNotes {
public:
    // True the first time `text` is given.
    bool First(const std::string& text)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return given_.insert(text).second;
    }

private:
    std::mutex mutex_;
    std::set<std::string> given_;
};

// The log lines of one item: held until the item's turn comes, or passed
// straight on once it is next in order and runs alone.
class ItemLines : public LogDiversion {
public:
    ItemLines(bool live, GivenNotes& notes) : live_(live), notes_(notes) {}

    void Take(LogLevel level, const std::string& text) override { Add(level, text, false); }
    void TakeNote(LogLevel level, const std::string& text) override { Add(level, text, true); }

    // Hands on what is held; from now on lines go straight on.
    void GoLive()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        DeliverLocked();
        live_ = true;
    }

    // Hands on what is held (the item has ended).
    void Deliver()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        DeliverLocked();
    }

private:
    struct Line {
        LogLevel level;
        std::string text;
        bool note;
    };

    void Add(LogLevel level, const std::string& text, bool note)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (live_)
            Pass({level, text, note});
        else
            held_.push_back({level, text, note});
    }

    void Pass(const Line& line)
    {
        if (!line.note || notes_.First(line.text))
            LogUndiverted(line.level, line.text);
    }

    void DeliverLocked()
    {
        for (const Line& line : held_)
            Pass(line);
        held_.clear();
    }

    std::mutex mutex_;
    bool live_;
    GivenNotes& notes_;
    std::vector<Line> held_;
};

enum class Phase { kWaiting, kRunning, kDone, kStopped, kRetry, kHandedOn };

struct Item {
    Phase phase = Phase::kWaiting;
    int worker = -1;
    bool alone = false;
    bool reported = false;  // `finished` was called for it (it ended kDone)
    std::unique_ptr<ItemLines> lines;
};

// What the workers and the coordinating thread share.
class Run {
public:
    explicit Run(const OrderedRun& settings)
        : settings_(settings), items_(static_cast<size_t>(settings.items)),
          progress_(std::make_unique<std::atomic<int>[]>(static_cast<size_t>(std::max(1, settings.sideBySide))))
    {
    }

    bool Execute()
    {
        const int all = std::max(1, settings_.threads);
        const int sideBySide = std::clamp(settings_.sideBySide, 1, all);
        std::deque<int> first;
        for (int i = 0; i < settings_.items; ++i)
            first.push_back(i);
        const int workers = std::min(sideBySide, std::max(1, settings_.items));
        RunPhase(std::move(first), workers, workers == 1);
        std::deque<int> again;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (int i = 0; i < settings_.items; ++i) {
                if (items_[static_cast<size_t>(i)].phase == Phase::kRetry)
                    again.push_back(i);
            }
        }
        if (!again.empty() && !stopping_)
            RunPhase(std::move(again), 1, true);
        // Whatever ran is handed on, also after a stop.
        HandOn(true);
        Report();
        if (failure_)
            std::rethrow_exception(failure_);
        return !stopping_ && handedOn_ == settings_.items;
    }

private:
    // Runs `queue` on `workers` workers; returns once they have all ended.
    void RunPhase(std::deque<int> queue, int workers, bool alone)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_ = std::move(queue);
            freeThreads_ = std::max(1, settings_.threads);
            idleWorkers_ = workers;
            activeWorkers_ = workers;
            alone_ = alone;
        }
        std::vector<std::thread> team;
        for (int w = 0; w < workers; ++w) {
            try {
                team.emplace_back(&Run::Worker, this, w);
            } catch (const std::system_error&) {
                LogPrintf("Could not start worker %d; going on with %d.\n", w + 1, std::max(w, 1));
                std::lock_guard<std::mutex> lock(mutex_);
                activeWorkers_ -= workers - w;
                idleWorkers_ -= workers - w;
                break;
            }
        }
        if (team.empty()) {
            // The calling thread works through the queue itself, coordinating between items.
            {
                std::lock_guard<std::mutex> lock(mutex_);
                activeWorkers_ = 1;
                idleWorkers_ = 1;
            }
            Worker(0);
            Coordinate();
            return;
        }
        try {
            Coordinate();
        } catch (...) {
            // A caller's function failed: the run stops, and the error goes
            // on once every worker has ended.
            Stop();
            for (std::thread& thread : team)
                thread.join();
            throw;
        }
        for (std::thread& thread : team)
            thread.join();
    }

    // The coordinating thread's loop: until every worker of the phase has ended.
    void Coordinate()
    {
        for (;;) {
            bool ended = false;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait_for(lock, kPoll, [this] { return news_; });
                news_ = false;
                ended = activeWorkers_ == 0;
            }
            if (!stopping_ && settings_.stopRequested && settings_.stopRequested())
                Stop();
            CallFinished();
            HandOn(false);
            Report();
            if (ended)
                return;
        }
    }

    void Stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                return;
            stopping_ = true;
        }
        if (settings_.stop)
            settings_.stop();
    }

    void Worker(int w)
    {
        for (;;) {
            int item = -1;
            ItemSlot slot;
            ItemLines* lines = nullptr;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_ || queue_.empty()) {
                    --activeWorkers_;
                    --idleWorkers_;
                    news_ = true;
                    changed_.notify_all();
                    return;
                }
                item = queue_.front();
                queue_.pop_front();
                // The free threads shared among the idle workers, or among
                // the items left when there are fewer.
                const int sharers = std::max(1, std::min(idleWorkers_, static_cast<int>(queue_.size()) + 1));
                slot.worker = w;
                slot.threads = std::max(1, freeThreads_ / sharers);
                slot.alone = alone_;
                --idleWorkers_;
                freeThreads_ -= slot.threads;
                Item& it = items_[static_cast<size_t>(item)];
                it.phase = Phase::kRunning;
                ++running_;
                it.worker = w;
                it.alone = alone_;
                it.lines = std::make_unique<ItemLines>(alone_ && item == head_, notes_);
                lines = it.lines.get();
            }
            progress_[static_cast<size_t>(w)].store(0);
            ItemEnd end = ItemEnd::kStopped;
            try {
                const ThreadContext::Scope scope(ThreadContext(lines, &progress_[static_cast<size_t>(w)]));
                end = settings_.work(item, slot);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_)
                    failure_ = std::current_exception();
                stopRequestedByFailure_ = true;
            }
            {
                std::lock_guard<std::mutex> lock(mutex_);
                freeThreads_ += slot.threads;
                ++idleWorkers_;
                --running_;
                Item& it = items_[static_cast<size_t>(item)];
                switch (end) {
                case ItemEnd::kDone:
                    it.phase = Phase::kDone;
                    ++done_;
                    finishedOrder_.push_back(item);
                    break;
                case ItemEnd::kStopped:
                    it.phase = Phase::kStopped;
                    break;
                case ItemEnd::kRetryAlone:
                    it.phase = Phase::kRetry;
                    it.lines.reset();
                    break;
                }
                news_ = true;
            }
            changed_.notify_all();
        }
    }

    void CallFinished()
    {
        std::vector<int> finished;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            finished.swap(finishedOrder_);
        }
        bool failed = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failed = stopRequestedByFailure_;
        }
        if (failed)
            Stop();
        for (int item : finished) {
            if (settings_.finished)
                settings_.finished(item);
            std::lock_guard<std::mutex> lock(mutex_);
            items_[static_cast<size_t>(item)].reported = true;
        }
    }

    // Hands on the items whose turn has come: their lines, then the
    // caller's release. A run that stops ends as one item after the other
    // would have ended: with the lines of the first item that did not finish
    // (stopped while it ran); nothing after it is handed on, though items
    // after it may have finished beside it. With `end` (every worker has
    // ended) an item that never ran, or waits in vain to run again, ends it
    // too.
    void HandOn(bool end)
    {
        for (;;) {
            std::unique_ptr<ItemLines> lines;
            ItemLines* live = nullptr;
            int item = -1;
            Phase phase = Phase::kWaiting;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (cut_ || head_ >= settings_.items)
                    return;
                const Phase headPhase = items_[static_cast<size_t>(head_)].phase;
                if (end && (headPhase == Phase::kWaiting || headPhase == Phase::kRetry)) {
                    cut_ = true;
                    return;
                }
                Item& it = items_[static_cast<size_t>(head_)];
                if (it.phase == Phase::kDone && !it.reported) {
                    // It ended since `finished` was last called: that comes
                    // first, so the result is kept before it is handed on.
                    item = -2;
                } else if (it.phase == Phase::kDone || it.phase == Phase::kStopped) {
                    item = head_;
                    phase = it.phase;
                    lines = std::move(it.lines);
                    it.phase = Phase::kHandedOn;
                } else if (it.phase == Phase::kRunning && it.alone) {
                    // Next in order and alone: its lines may go straight on.
                    // Only this thread hands lines on or drops them, so they
                    // stay while it goes live.
                    live = it.lines.get();
                }
            }
            if (item == -2) {
                CallFinished();
                continue;
            }
            if (item < 0) {
                if (live)
                    live->GoLive();
                return;
            }
            if (phase == Phase::kStopped) {
                if (lines && !releaseRefused_)
                    lines->Deliver();
                std::lock_guard<std::mutex> lock(mutex_);
                cut_ = true;
                return;
            }
            if (!releaseRefused_) {
                if (lines)
                    lines->Deliver();
                if (phase == Phase::kDone) {
                    ++handedOn_;
                    if (settings_.release && !settings_.release(item)) {
                        releaseRefused_ = true;
                        Stop();
                    }
                }
            }
            // Only now may the next item log straight on: after the lines
            // and the release of this one.
            std::lock_guard<std::mutex> lock(mutex_);
            ++head_;
        }
    }

    void Report()
    {
        if (!settings_.progress)
            return;
        OrderedRunProgress progress;
        long long sum = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            progress.total = settings_.items;
            progress.done = done_;
            // The running items lie between the head and the last item
            // begun: the scan ends at the last of them.
            int seen = 0;
            for (int i = head_; i < settings_.items && seen < running_; ++i) {
                const Item& it = items_[static_cast<size_t>(i)];
                if (it.phase != Phase::kRunning)
                    continue;
                ++seen;
                const int own = std::clamp(progress_[static_cast<size_t>(it.worker)].load(), 0, 99);
                if (progress.current < 0) {
                    progress.current = i;
                    progress.currentPercent = own;
                }
                sum += own;
            }
        }
        if (progress.total > 0)
            progress.percent =
                static_cast<int>(std::min<long long>(99, (100LL * progress.done + sum) / progress.total));
        settings_.progress(progress);
    }

    const OrderedRun& settings_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool news_ = false;
    std::vector<Item> items_;
    std::unique_ptr<std::atomic<int>[]> progress_;  // one per worker
    GivenNotes notes_;
    std::deque<int> queue_;
    std::vector<int> finishedOrder_;
    int freeThreads_ = 1;
    int running_ = 0;  // items in Phase::kRunning
    int idleWorkers_ = 0;
    int activeWorkers_ = 0;
    bool alone_ = false;
    int head_ = 0;  // the first item not yet handed on completely
    bool cut_ = false;  // the run stopped at head_: nothing more is handed on
    int done_ = 0;
    // Coordinating thread only, apart from stopping_, which workers read
    // under the lock.
    int handedOn_ = 0;
    bool stopping_ = false;
    bool releaseRefused_ = false;
    std::exception_ptr failure_;
    bool stopRequestedByFailure_ = false;
};

} // namespace

bool RunInOrder(const OrderedRun& run)
{
    if (run.items <= 0)
        return true;
    Run state(run);
    return state.Execute();
}

int ItemsSideBySide(int threads, std::size_t items, std::uint64_t itemBytes, std::uint64_t budget)
{
    const std::uint64_t fits = std::max<std::uint64_t>(1, budget / std::max<std::uint64_t>(1, itemBytes));
    const std::uint64_t most =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(1, threads)), std::max<std::size_t>(1, items));
    return static_cast<int>(std::min(most, fits));
}

}  // namespace rarure
