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
    std::lock_guard<std::mutex> lock(membershipMutex_);
    membership_.Clear();
    membershipBuilt_ = false;
    objects_ = 0;
    classes_.clear();
}

const ClassMembership& ToleranceEngine::Membership() const
{
    std::lock_guard<std::mutex> lock(membershipMutex_);
    if (!membershipBuilt_) {
        membership_.Build(classes_, objects_);
        membershipBuilt_ = true;
    }
    return membership_;
}

DescribeControl ToleranceEngine::Describing() const
{
    DescribeControl control;
    control.cancel = &search_.CancelFlag();
    control.threads = describeThreads_;
    return control;
}

bool ToleranceEngine::ConstructClasses(int N, bool autoTune, const SearchParameters& parameters, int threads,
                                       bool progressAfterFirstClaim)
{
    used_ = parameters;
    const int F = selection_.Count();
    if (autoTune) {
        TuneSearchParameters(used_, descriptions_.data(), N, F, epsilon2_);
        if (Cancelled())
            return false;
    }
    LogPrintf("Constructing tolerance classes ... \n");
    search_.BuildClasses(descriptions_.data(), N, F, epsilon2_, used_, threads, progressAfterFirstClaim, classes_);
    {
        std::lock_guard<std::mutex> lock(membershipMutex_);
        membership_.Clear();
        membershipBuilt_ = false;
        objects_ = N;
    }
    return !Cancelled();
}

}  // namespace rarure
