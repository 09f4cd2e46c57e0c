/*
 * Turns counts of finished work into one fraction for the whole run, plus a stage name and a time
 * estimate. Workers bump the atomic counters without a lock, while the stage's bounds, the floor
 * and the list of children sit under the mutex. Readers lock a progress and compute from the
 * counters on demand, descending into its children, whose own fractions feed the parent's stage.
 * Locks are therefore taken from parent to child, and that order must be kept. The functions at
 * the end word the results and map a plain percentage onto the shared progress or a thread's own
 * target.
 */
#include "core/util/progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace rarure {

namespace {

// A fraction at which the whole stays until the run is finished: its
// percentage truncates to 99.
constexpr double kUnfinishedCeiling = 0.999;

// Truncating a product of doubles must not lose a percent that the exact
// value reaches (20 x 7 / 20 is 7, not 6.999...).
constexpr double kRounding = 1e-9;

double Clamp01(double value)
{
    // std::clamp would hand a NaN back unchanged, since its comparisons are all false.
    return std::isnan(value) ? 0.0 : std::clamp(value, 0.0, 1.0);
}

double SecondsBetween(Progress::Clock::time_point from, Progress::Clock::time_point to)
{
    return std::chrono::duration<double>(to - from).count();
}

} // namespace

Progress::Progress()
{
    start_ = stageStart_ = Clock::now();
}

Progress::Progress(Progress& parent, std::int64_t units, std::string label)
    : parent_(&parent), units_(std::max<std::int64_t>(units, 0)), label_(std::move(label))
{
    start_ = stageStart_ = Clock::now();
    std::lock_guard<std::mutex> lock(parent.mutex_);
    // The parent keeps a bare pointer and the destructor goes back to the parent, so the parent
    // must outlive the child.
    parent.children_.push_back(this);
}

Progress::~Progress()
{
    if (!parent_)
        return;
    // Readers walk the children under this same lock, so none can still be using this child once
    // it is off the list.
    std::lock_guard<std::mutex> lock(parent_->mutex_);
    auto& siblings = parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    // In the same step as the child leaves, so the parent's stage never
    // falls back between the two.
    parent_->done_.fetch_add(units_, std::memory_order_relaxed);
}

void Progress::Start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    stage_.clear();
    hasStage_ = false;
    from_ = to_ = floor_ = 0.0;
    // The one place where the displayed maximum goes down; without it a second run would stay at
    // the first one's fraction.
    shown_ = 0.0;
    done_.store(0, std::memory_order_relaxed);
    total_.store(0, std::memory_order_relaxed);
    finished_.store(false, std::memory_order_release);
    start_ = stageStart_ = Clock::now();
}

void Progress::BeginStage(std::string name, double from, double to, std::int64_t total)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Must come before the fields below change, as it measures the outgoing stage. If that stage
    // covered 0.2 to 0.6 and was half done, the floor is 0.4; a new stage from 0.3 to 0.9 then
    // shows 0.4 until a sixth of its work is done. Workers of the old stage should have stopped by
    // now, because a late Advance would count towards the new one.
    floor_ = WholeLocked();
    stage_ = std::move(name);
    hasStage_ = true;
    from_ = Clamp01(from);
    to_ = std::max(from_, Clamp01(to));
    done_.store(0, std::memory_order_relaxed);
    total_.store(std::max<std::int64_t>(total, 0), std::memory_order_relaxed);
    stageStart_ = Clock::now();
}

void Progress::SetTotal(std::int64_t total)
{
    total_.store(std::max<std::int64_t>(total, 0), std::memory_order_relaxed);
}

void Progress::SetDone(std::int64_t done) noexcept
{
    std::int64_t seen = done_.load(std::memory_order_relaxed);
    // A failed exchange reloads seen, so the loop ends as soon as another thread has stored a
    // value at least as large.
    while (seen < done && !done_.compare_exchange_weak(seen, done, std::memory_order_relaxed)) {
    }
}

void Progress::SetFraction(double fraction)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Only the floor moves, so a stage that is already further along still decides the whole.
    floor_ = std::max(floor_, Clamp01(fraction));
}

void Progress::Finish()
{
    finished_.store(true, std::memory_order_release);
}

double Progress::StageFractionLocked() const
{
    const std::int64_t total = total_.load(std::memory_order_relaxed);
    if (total <= 0)
        return 0.0;
    double done = static_cast<double>(done_.load(std::memory_order_relaxed));
    // Fraction locks each child while this progress's mutex is held. With a total of 20, 6 units
    // done and a one-unit child at one half, the stage stands at 6.5 / 20 = 0.325.
    for (const Progress* child : children_)
        done += static_cast<double>(child->units_) * child->Fraction();
    return Clamp01(done / static_cast<double>(total));
}

double Progress::WholeLocked() const
{
    if (finished_.load(std::memory_order_acquire))
        return 1.0;
    double whole = floor_;
    if (hasStage_)
        whole = std::max(whole, from_ + (to_ - from_) * StageFractionLocked());
    return std::min(whole, kUnfinishedCeiling);
}

double Progress::ShowLocked(double whole) const
{
    // Kept even though the floor exists: a stage's own fraction can drop, for instance when
    // SetTotal raises the total.
    shown_ = std::max(shown_, whole);
    return shown_;
}

void Progress::DescribeStageLocked(std::string& name, double& innermost) const
{
    name = stage_;
    innermost = hasStage_ ? StageFractionLocked() : 0.0;
    if (children_.empty())
        return;
    const Progress& child = *children_.front();
    // StageFractionLocked above has already released the child's mutex, which is not recursive, so
    // it can be locked here. The recursion then overwrites innermost at each level, leaving the
    // deepest stage's fraction.
    std::lock_guard<std::mutex> lock(child.mutex_);
    std::string childStage;
    child.DescribeStageLocked(childStage, innermost);
    std::string text = child.label_;
    if (!childStage.empty())
        text += (text.empty() ? "" : " \u2014 ") + childStage;
    if (!text.empty())
        name += (name.empty() ? "" : ": ") + text;
}

double Progress::Fraction() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ShowLocked(WholeLocked());
}

int Progress::Percent() const
{
    if (Finished())
        return 100;
    // The run may finish between the check above and this call, making the fraction 1; the cap
    // keeps 100 for callers that saw the finished flag.
    return std::min(99, static_cast<int>(100.0 * Fraction() + kRounding));
}

ProgressSnapshot Progress::Read() const
{
    ProgressSnapshot snapshot;
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> lock(mutex_);
    snapshot.finished = finished_.load(std::memory_order_acquire);
    snapshot.fraction = ShowLocked(WholeLocked());
    snapshot.percent =
        snapshot.finished ? 100 : std::min(99, static_cast<int>(100.0 * snapshot.fraction + kRounding));
    DescribeStageLocked(snapshot.stage, snapshot.stageFraction);
    snapshot.elapsed = SecondsBetween(start_, now);
    if (snapshot.finished)
        return snapshot;
    if (hasStage_) {
        // Taken from this progress's own stage, not the innermost one, to match stageStart_, which
        // times the same stage.
        const double stage = StageFractionLocked();
        snapshot.stageDone = stage >= 1.0;
        snapshot.secondsLeft = EstimateSecondsLeft(stage, SecondsBetween(stageStart_, now));
        snapshot.leftInStage = to_ < 1.0;
    } else {
        // Without a stage, as when only SetFraction is used, the pace is that of the whole run.
        snapshot.secondsLeft = EstimateSecondsLeft(snapshot.fraction, snapshot.elapsed);
    }
    return snapshot;
}

Progress& RunProgress()
{
    static Progress progress;
    return progress;
}

std::string ItemLabel(const std::string& noun, int index, int count, const std::string& name)
{
    std::string label = noun + " " + std::to_string(index + 1) + " of " + std::to_string(count);
    return name.empty() ? label : label + ": " + name;
}

double EstimateSecondsLeft(double fraction, double seconds)
{
    // Written as negated comparisons so that a NaN also counts as not yet known.
    if (!(fraction >= 0.001) || fraction >= 1.0 || !(seconds >= 2.0))
        return -1.0;
    // A quarter done in 30 seconds gives 30 x 0.75 / 0.25 = 90 seconds left.
    return seconds * (1.0 - fraction) / fraction;
}

std::string FormatDuration(double seconds)
{
    // Rounded before the format is chosen, so 3599.6 seconds reads "1:00:00" and not "60:00".
    const long long total = seconds > 0 ? static_cast<long long>(std::llround(seconds)) : 0;
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

std::string FormatStagePercent(double fraction)
{
    // Cut to tenths first because "%.1f" rounds: 0.9996 becomes 999 tenths and prints "99.9%"
    // instead of "100.0%".
    const double tenths = std::floor(Clamp01(fraction) * 1000.0 + kRounding);
    char text[16];
    std::snprintf(text, sizeof text, "%.1f%%", tenths / 10.0);
    return text;
}

std::string TimeLeftText(const ProgressSnapshot& snapshot)
{
    if (snapshot.finished || snapshot.stageDone)
        return "";
    if (snapshot.secondsLeft < 0)
        return "estimating the time left";
    return "about " + FormatDuration(std::max(1.0, snapshot.secondsLeft)) + " left" +
           (snapshot.leftInStage ? " in this stage" : "");
}

int GetSharedProgress()
{
    return RunProgress().Percent();
}

namespace {

thread_local std::atomic<int>* gTarget = nullptr;

} // namespace

std::atomic<int>* SetThreadProgressTarget(std::atomic<int>* target)
{
    return std::exchange(gTarget, target);
}

std::atomic<int>* ThreadProgressTarget()
{
    return gTarget;
}

void SetSharedProgress(int percent)
{
    if (std::atomic<int>* target = gTarget) {
        // Stored as given, without the limits at 0 and 100 that are applied below.
        target->store(percent, std::memory_order_release);
        return;
    }
    Progress& progress = RunProgress();
    // A later, smaller percentage between 1 and 99 does not move the whole back; it takes 0 to
    // restart it.
    if (percent <= 0)
        progress.Start();
    else if (percent >= 100)
        progress.Finish();
    else
        progress.SetFraction(percent / 100.0);
}

}  // namespace rarure
