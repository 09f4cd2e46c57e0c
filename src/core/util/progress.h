#pragma once

// How far the calculation in progress has come, for the progress displays:
// the windows' progress dialog and the command line's progress line.
//
// A calculation goes through stages one after another (describing the
// objects, the neighbour search, growing the classes, a measure, saving).
// Each stage has a name, covers a share [from, to) of the whole run's bar and
// counts its work in units of its own (objects, pairs, classes), so that its
// fraction is done / total. The whole run's fraction is from + (to - from) x
// the stage's fraction; it never falls back, and it stays below 1 until the
// run is finished. The time left is estimated from the pace of the current
// stage alone, so that the time a stage spent never skews another's.
//
// Writing: Advance and SetDone are lock-free (one atomic add, or a
// compare-exchange), for the hot loops of any number of threads;
// BeginStage and the rest take a short lock. Reading: Read, Fraction and
// Percent from any thread.
//
// A run over items of like size (the images of a query, the steps of a
// series) gives each item a child Progress: while the child lives, its whole
// counts as `units` units of the parent's current stage in proportion to its
// fraction, and when it goes, as `units` units done. The parent's stage is
// then shown as "<parent stage>: <child label> — <child stage>", the oldest
// child standing for all when several run side by side, and the time left
// is estimated over the parent's stage: the whole run when that stage is the
// run's last.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace rarure {

// What a display shows of a progress at one moment.
struct ProgressSnapshot {
    bool finished = false;
    // Of the whole run: 0 to 1, below 1 until the run is finished; never
    // smaller than in an earlier snapshot of the same run.
    double fraction = 0.0;
    // The fraction in whole percent, truncated: 0 to 99 until the run is
    // finished, then 100.
    int percent = 0;
    // The stage running, as the displays name it ("" before the first).
    std::string stage;
    // How far that stage has come, 0 to 1 (of the innermost stage when a
    // child stands for the item running).
    double stageFraction = 0.0;
    // Seconds since the run started.
    double elapsed = 0.0;
    // The seconds left at the pace of the current stage (of the outermost
    // progress, see EstimateSecondsLeft); negative while they cannot be
    // estimated yet. leftInStage: they cover that stage only, another stage
    // following it. stageDone: the stage has done all its work (the next
    // one has not begun yet).
    double secondsLeft = -1.0;
    bool leftInStage = false;
    bool stageDone = false;
};

class Progress {
public:
    using Clock = std::chrono::steady_clock;

    // A run's progress, started at construction.
    Progress();
    // An item of `parent`'s current stage, counting as `units` of its units;
    // `label` names the item in the parent's stage ("image 3 of 20: a.png").
    // Started at construction.
    Progress(Progress& parent, std::int64_t units, std::string label);
    // A child's units count as done in its parent's stage from now on,
    // whether or not the child finished.
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // --- The calculation's side ---

    // Starts afresh: no stage, nothing done, not finished, the clock at 0.
    void Start();
    // Begins the stage `name` ("class growth"), covering [from, to) of the
    // whole (0 <= from <= to <= 1), with `total` units of work (0: not yet
    // known, see SetTotal). The whole's fraction does not fall when `from`
    // lies below what was reached: it waits there until the stage passes it.
    void BeginStage(std::string name, double from, double to, std::int64_t total);
    // The current stage's units of work, once they are known.
    void SetTotal(std::int64_t total);
    // Adds `units` done to the current stage. Lock-free; any thread.
    void Advance(std::int64_t units = 1) noexcept
    {
        done_.fetch_add(units, std::memory_order_relaxed);
    }
    // Raises the current stage's units done to `done` (never lowers it).
    // Lock-free; any thread.
    void SetDone(std::int64_t done) noexcept;
    // Places the whole at `fraction` (0 to 1) outside any stage, for a
    // calculation that keeps one percentage; it does not fall back.
    void SetFraction(double fraction);
    // Marks the run finished, once its results are stored: a thread that
    // then sees Finished() (or 100 percent) sees the results too.
    void Finish();

    // --- The displays' side ---

    bool Finished() const { return finished_.load(std::memory_order_acquire); }
    // The whole run's fraction (as in Read).
    double Fraction() const;
    // The whole run's percentage (as in Read); 100 only once finished.
    int Percent() const;
    ProgressSnapshot Read() const;

private:
    // The current stage: the fraction of its work done (with the children's
    // shares), its name as shown and the innermost stage's fraction. Under mutex_.
    double StageFractionLocked() const;
    void DescribeStageLocked(std::string& name, double& innermost) const;
    double WholeLocked() const;
    // The largest whole fraction handed out, so that the displays never see it fall.
    double ShowLocked(double whole) const;

    mutable std::mutex mutex_;
    // Under mutex_:
    std::string stage_;
    bool hasStage_ = false;
    double from_ = 0.0;
    double to_ = 0.0;
    double floor_ = 0.0;  // the whole's fraction when the stage began
    Clock::time_point start_;
    Clock::time_point stageStart_;
    std::vector<Progress*> children_;  // oldest first
    Progress* parent_ = nullptr;
    std::int64_t units_ = 0;
    std::string label_;
    mutable double shown_ = 0.0;
    // Lock-free:
    std::atomic<std::int64_t> done_{0};
    std::atomic<std::int64_t> total_{0};
    std::atomic<bool> finished_{false};
};

// The progress the displays show: the one calculation that runs at a time in
// the whole program, unless its engine was given another.
Progress& RunProgress();

// A share [from, to) of a Progress's whole that one step of the work fills
// with its stages; a step given the empty share reports nothing.
struct ProgressShare {
    Progress* progress = nullptr;
    double from = 0.0;
    double to = 1.0;

    explicit operator bool() const { return progress != nullptr; }
    // The part [a, b) of this share (a and b from 0 to 1).
    ProgressShare Part(double a, double b) const
    {
        const double span = to - from;
        return {progress, from + span * a, from + span * b};
    }
    // Begins a stage covering the whole share.
    void Begin(std::string name, std::int64_t total) const
    {
        if (progress)
            progress->BeginStage(std::move(name), from, to, total);
    }
    void Advance(std::int64_t units = 1) const noexcept
    {
        if (progress)
            progress->Advance(units);
    }
    void SetDone(std::int64_t done) const noexcept
    {
        if (progress)
            progress->SetDone(done);
    }
};

// The share of the whole of `progress` (RunProgress() when null).
inline ProgressShare WholeOf(Progress* progress = nullptr)
{
    return {progress ? progress : &RunProgress(), 0.0, 1.0};
}

// The label of item `index` (from 0) of `count` in a run over items, as its
// child Progress is named: "image 3 of 20: a.png" ("step 1 of 5" without a
// name).
std::string ItemLabel(const std::string& noun, int index, int count, const std::string& name);

// The seconds a stage still needs at its pace so far, `fraction` of it done
// in `seconds`; negative while a guess would be mostly noise (under two
// seconds, or under a thousandth done) and once the stage is done.
double EstimateSecondsLeft(double fraction, double seconds);

// "M:SS", or "H:MM:SS" from an hour on; seconds are rounded.
std::string FormatDuration(double seconds);
// A fraction as a percentage with one decimal, truncated ("12.3%"), so that
// only a whole stage shows "100.0%".
std::string FormatStagePercent(double fraction);
// The time left as the displays word it: "about 1:10 left", "about 1:10
// left in this stage" (another stage follows), "estimating the time left",
// or "" once the stage or the run is done. Never "0:00": under a second
// left reads as "about 0:01".
std::string TimeLeftText(const ProgressSnapshot& snapshot);

// The program-wide percentage, as the windows' progress loop has always read
// it: RunProgress().Percent() (with acquire ordering, so seeing 100 means
// seeing the results).
int GetSharedProgress();
// 0 starts RunProgress() afresh, 100 (or more) finishes it, anything between
// places its whole at that percentage (SetFraction). On a thread given a
// target of its own (SetThreadProgressTarget), the percentage goes there
// instead.
void SetSharedProgress(int percent);

// Where SetSharedProgress writes on the calling thread: null (the default)
// for RunProgress(). A run that makes several calculations side by side
// gives each its own value, so that none of them restarts or finishes the
// run's progress (core/runs/ordered_run.h); the threads a calculation starts
// for itself take the target over (thread_context.h). Returns the target it
// replaces.
std::atomic<int>* SetThreadProgressTarget(std::atomic<int>* target);
std::atomic<int>* ThreadProgressTarget();

}  // namespace rarure
