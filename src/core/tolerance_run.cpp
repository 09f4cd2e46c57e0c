/*
 * Chains optional parameter tuning, the class search and the indexing of its result, with a cancel
 * check after the tuning and another at the end.
 */
#include "core/tolerance_run.h"

#include "core/log.h"
#include "core/search_tuning.h"

bool ConstructToleranceClasses(ClassSearch& search, const std::vector<float>& descriptions, int N, int F,
                               double epsilon2, bool autoTune, SearchParameters& used, int threads,
                               bool progressAfterFirstClaim, ClassCollection& classes, ClassMembership& membership)
{
    if (autoTune) {
        TuneSearchParameters(used, descriptions.data(), N, F, epsilon2);
        // A cancel seen here returns before classes or membership are touched.
        if (search.Cancelled())
            return false;
    }
    LogPrintf("Constructing tolerance classes ... \n");
    search.BuildClasses(descriptions.data(), N, F, epsilon2, used, threads, progressAfterFirstClaim, classes);
    membership.Build(classes, N);
    return !search.Cancelled();
}
