#pragma once

// Grouping objects by exactly equal descriptions: the equivalence classes,
// and the tolerance classes at epsilon 0.

#include <functional>
#include <map>
#include <vector>

// Orders descriptions lexicographically, first feature first, each value
// compared as a double. NaN, which compares false with everything, would break
// the map's ordering; it sorts after every number and equal to any other NaN.
struct DescriptionLess {
    bool operator()(const std::vector<double>& a, const std::vector<double>& b) const;
};

// Ascending object indices under each distinct description, widened to doubles.
using DescriptionGroups = std::map<std::vector<double>, std::vector<int>, DescriptionLess>;

// Groups rows 0 .. N - 1 of the N x F table. After each object, calls
// afterObject(objects done); when it returns false, stops, empties `groups`
// and returns false. With N * F < 1 no object is keyed and `groups` is empty.
bool GroupEqualDescriptions(const float* descriptions, int N, int F, const std::function<bool(int)>& afterObject,
                            DescriptionGroups& groups);
