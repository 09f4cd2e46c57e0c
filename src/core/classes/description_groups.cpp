#include "core/classes/description_groups.h"

#include <cmath>
#include <cstddef>
#include <map>

namespace rarure {

namespace {

// Orders objects by their description rows. Comparing the floats with < is
// the same as comparing them widened to double, so two objects are equal
// exactly when all their values are (NaN equal to NaN).
struct RowLess {
    const float* rows;
    int F;

    bool operator()(int a, int b) const
    {
        const float* x = rows + static_cast<std::size_t>(a) * F;
        const float* y = rows + static_cast<std::size_t>(b) * F;
        for (int j = 0; j < F; ++j) {
            const bool xNan = std::isnan(x[j]);
            const bool yNan = std::isnan(y[j]);
            if (xNan || yNan) {
                if (xNan != yNan)
                    return yNan;
                continue;
            }
            if (x[j] < y[j])
                return true;
            if (y[j] < x[j])
                return false;
        }
        return false;
    }
};

} // namespace

bool GroupEqualDescriptions(const float* descriptions, int N, int F, const std::function<bool(int)>& afterObject,
                            DescriptionGroups& groups)
{
    groups.clear();
    if (static_cast<long long>(N) * F < 1)
        return true;
    // Keyed by the first object of each description: an object with an equal
    // description finds that entry. O(N log N) comparisons of F values.
    std::map<int, std::vector<int>, RowLess> byDescription(RowLess{descriptions, F});
    for (int k = 0; k < N; ++k) {
        byDescription[k].push_back(k);
        if (afterObject && !afterObject(k + 1))
            return false;
    }
    groups.reserve(byDescription.size());
    for (auto& entry : byDescription)
        groups.push_back(std::move(entry.second));
    return true;
}

}  // namespace rarure
