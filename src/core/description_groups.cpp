/*
 * Groups the rows of a description table by exact equality, using an ordered map whose comparator
 * also gives NaN a fixed place, so rows holding NaN can still share a group.
 */
#include "core/description_groups.h"

#include <algorithm>
#include <cmath>

bool DescriptionLess::operator()(const std::vector<double>& a, const std::vector<double>& b) const
{
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const bool aNan = std::isnan(a[i]);
        const bool bNan = std::isnan(b[i]);
        if (aNan || bNan) {
            // With one NaN, a is less only if b holds it: {1} sorts before {NaN}. Two NaNs count
            // as equal.
            if (aNan != bNan)
                return bNan;
            continue;
        }
        if (a[i] < b[i])
            return true;
        if (b[i] < a[i])
            return false;
    }
    return a.size() < b.size();
}

bool GroupEqualDescriptions(const float* descriptions, int N, int F, const std::function<bool(int)>& afterObject,
                            DescriptionGroups& groups)
{
    groups.clear();
    if (static_cast<long long>(N) * F < 1)
        return true;
    std::vector<double> key(F);
    for (int k = 0; k < N; ++k) {
        const float* row = descriptions + static_cast<std::size_t>(k) * F;
        for (int f = 0; f < F; ++f)
            key[f] = row[f];
        // Rows arrive in ascending k, so each list stays sorted.
        groups[key].push_back(k);
        if (afterObject && !afterObject(k + 1)) {
            groups.clear();
            return false;
        }
    }
    return true;
}
