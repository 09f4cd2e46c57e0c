/*
 * Holds the settings, the class search and the results shared by the engines built on it. Setters
 * only store values; a new image clears the cancel flag, classes and descriptions, after which the
 * derived engine must fill the description table before it calls ConstructClasses. The index from
 * objects to classes is built later, on demand, from what that call left behind.
 */
#include "core/engines/tolerance_engine.h"

#include <algorithm>

#include "core/util/log.h"
#include "core/search/search_tuning.h"

namespace rarure {

ToleranceEngine::ToleranceEngine() : describeThreads_(DefaultDescribeThreads()) {}

void ToleranceEngine::SetFeatures(FeatureMask mask, int /*count*/, double epsilon)
{
    selection_ = FeatureSelection(mask);
    epsilon2_ = epsilon * epsilon;
}

void ToleranceEngine::SetThreads(int threads)
{
    describeThreads_ = std::max(threads, 1);
}

void ToleranceEngine::SetParameters(const ToleranceParameters& parameters)
{
    SetSubimageSize(parameters.describe.subimageSize);
    SetFeatures(parameters.describe.features, parameters.describe.Count(), parameters.epsilon);
    SetEdgeParameters(parameters.describe.edges.scale, parameters.describe.edges.threshold);
    if (parameters.describe.threads >= 1)
        SetThreads(parameters.describe.threads);
    autoTune_ = parameters.autoTune;
    search_parameters_ = parameters.search;
    searchThreads_ = parameters.searchThreads;
}

void ToleranceEngine::Cancel()
{
    // Sets the flag under the search's lock; with no thread to wait for it
    // returns at once.
    search_.TerminateWorkers(0);
}

void ToleranceEngine::StartNewImage()
{
    search_.ClearCancel();
    ForgetClasses();
    descriptions_.clear();
}

void ToleranceEngine::ForgetClasses()
{
    // The index is derived from classes_ and objects_, so all of them are reset under the mutex
    // that Membership takes; otherwise a query could index a half-cleared collection.
    std::lock_guard<std::mutex> lock(membershipMutex_);
    membership_.Clear();
    membershipBuilt_ = false;
    objects_ = 0;
    classes_.clear();
}

const ClassMembership& ToleranceEngine::Membership() const
{
    // The lock covers the build alone. The returned reference is read after its release, so
    // callers must be done with it before the next ForgetClasses or ConstructClasses.
    std::lock_guard<std::mutex> lock(membershipMutex_);
    if (!membershipBuilt_) {
        membership_.Build(classes_, objects_);
        membershipBuilt_ = true;
    }
    return membership_;
}

DescribeControl ToleranceEngine::Describing(const ProgressShare& progress, int before) const
{
    DescribeControl control;
    control.cancel = &search_.CancelFlag();
    control.threads = describeThreads_;
    // An empty share leaves onObject unset. `before` shifts the count for a second image: with 100
    // objects described earlier, its fifth reports 105.
    if (progress)
        control.onObject = [progress, before](int described) { progress.SetDone(before + described); };
    return control;
}

namespace {

// The automatic selection takes a small share before the search.
constexpr double kSelectionShare = 0.03;

} // namespace

bool ToleranceEngine::ConstructClasses(int N, bool autoTune, const SearchParameters& parameters, int threads,
                                       const ProgressShare& progress)
{
    used_ = parameters;
    const int F = selection_.Count();
    if (autoTune) {
        const ProgressShare selection = progress.Part(0.0, kSelectionShare);
        selection.Begin("choosing the search method", 1);
        TuneSearchParameters(used_, descriptions_.data(), N, F, epsilon2_);
        selection.Advance();
        if (Cancelled())
            return false;
    }
    LogPrintf("Constructing tolerance classes ... \n");
    // With tuning, the search reports into the remaining 97% of the share, so progress does not
    // fall back after the selection stage.
    search_.BuildClasses(descriptions_.data(), N, F, epsilon2_, used_, threads,
                         autoTune ? progress.Part(kSelectionShare, 1.0) : progress, classes_);
    {
        std::lock_guard<std::mutex> lock(membershipMutex_);
        membership_.Clear();
        membershipBuilt_ = false;
        objects_ = N;
    }
    return !Cancelled();
}

}  // namespace rarure
