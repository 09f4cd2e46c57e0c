#pragma once

#include <condition_variable>
#include <mutex>

namespace rarure {

// Holds a team of threads at the end of a phase; the last to arrive runs the
// phase's single-threaded completion before any of them goes on. A barrier
// serves any number of phases in turn.
class PhaseBarrier {
public:
    explicit PhaseBarrier(int count) : count_(count) {}

    // The team's size; only while no thread is waiting.
    void SetCount(int count) { count_ = count; }

    template <class Completion>
    void ArriveAndWait(Completion&& completion)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        const unsigned generation = generation_;
        if (++arrived_ == count_) {
            completion();
            arrived_ = 0;
            ++generation_;
            changed_.notify_all();
            return;
        }
        changed_.wait(lock, [&] { return generation_ != generation; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int count_;
    int arrived_ = 0;
    unsigned generation_ = 0;
};

}  // namespace rarure
