#pragma once

// Grouping objects by exactly equal descriptions: the equivalence classes,
// and the tolerance classes at epsilon 0.

#include <functional>
#include <vector>

namespace rarure {

// The objects of each distinct description in ascending order; the groups in
// description order (lexicographic, first feature first). NaN, which compares
// false with everything, sorts after every number and equal to any other NaN.
using DescriptionGroups = std::vector<std::vector<int>>;

// Groups rows 0 .. N - 1 of the N x F table. After each object, calls
// afterObject(objects done); when it returns false, stops, empties `groups`
// and returns false. With N * F < 1 no object is keyed and `groups` is empty.
bool GroupEqualDescriptions(const float* descriptions, int N, int F, const std::function<bool(int)>& afterObject,
                            DescriptionGroups& groups);

}  // namespace rarure
