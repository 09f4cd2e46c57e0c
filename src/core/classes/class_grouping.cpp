// The tolerance classes at epsilon 0: the groups of equal descriptions, found
// without starting a thread.
#include "core/classes/class_search.h"

#include <algorithm>
#include <vector>

#include "core/classes/description_groups.h"
#include "core/util/progress.h"
#include "core/util/timed_lock.h"

namespace rarure {

// Each group of equal descriptions is one class; the groups come in order of
// their first object and go into the collection as they are.
bool ClassSearch::GroupClasses(const float* descriptions, int N, int F, const ProgressShare& progress,
                               ClassCollection& collection)
{
    {
        auto lock = LockWithTimeoutLog(lock_);
        threadsStarted_ = 0;
        finished_.clear();
    }
    DescriptionGroups groups;
    progress.Begin("grouping equal descriptions", N);
    const bool grouped = GroupEqualDescriptions(descriptions, N, F, [&](int done) {
        progress.SetDone(done);
        return !Cancelled();
    }, groups);
    if (!grouped)
        return false;
    ClassCollection::Builder builder;
    for (auto& group : groups) {
        int* to = builder.Reserve(group.size());
        std::copy(group.begin(), group.end(), to);
        builder.Store(to, group.size());
        std::vector<int>().swap(group);
        if (Cancelled())
            return false;
    }
    collection = builder.Finish(DecimalRanks(N));
    return true;
}

}  // namespace rarure
