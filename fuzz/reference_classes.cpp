/*
 * Computes tolerance classes and three measures the slow, plain way, as the expected values for
 * the program's own results. ToleranceClasses groups equal rows when the squared radius is 0;
 * otherwise it builds every neighbour list and grows classes from each. A map keyed by ClassKey
 * then removes repeats and sets the order. The measures split each class of two or more members at
 * NA and weight it by its size. The choice of float or double in each sum is part of the result
 * and must not be changed casually.
 */
#include "reference_classes.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <map>
#include <utility>

#include "core/classes/class_growth.h"

using namespace rarure;

namespace reference {

namespace {

bool SameValue(float a, float b)
{
    // The == already makes 0 and -0 equal; only NaN needs its own test.
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

bool SameRow(const float* a, const float* b, int F)
{
    for (int f = 0; f < F; ++f)
        if (!SameValue(a[f], b[f]))
            return false;
    return true;
}

const float* Row(const float* rows, int F, int k)
{
    return rows + static_cast<std::size_t>(k) * F;
}

// The members from A and from B of a class (A's are the indices below NA).
std::pair<std::vector<int>, std::vector<int>> Split(const Class& c, int NA)
{
    // Both parts stay in ascending order: {0, 2, 5} with NA 3 gives {0, 2} and {5}.
    std::pair<std::vector<int>, std::vector<int>> parts;
    for (int m : c)
        (m < NA ? parts.first : parts.second).push_back(m);
    return parts;
}

// The distance of the measures: differences and squares in single
// precision, summed in double, square root taken.
double MeasureDistance(const float* p, const float* q, int F)
{
    double sum = 0.0;
    for (int f = 0; f < F; ++f) {
        const float diff = p[f] - q[f];
        const float square = diff * diff;
        sum += square;
    }
    return std::sqrt(sum);
}

// The largest over `from` of the smallest distance to `to`; 0 when either is empty.
double Directed(const std::vector<int>& from, const std::vector<int>& to, const float* rows, int F)
{
    // With one feature, from {0, 3} to {1} the nearest distances are 1 and 2, so the result is 2.
    // The direction matters: from {1} to {0, 3} it is 1.
    double largest = 0.0;
    if (to.empty())
        return largest;
    for (int p : from) {
        double smallest = DBL_MAX;
        for (int q : to)
            smallest = std::min(smallest, MeasureDistance(Row(rows, F, p), Row(rows, F, q), F));
        largest = std::max(largest, smallest);
    }
    return largest;
}

double SumOfSquaredMeans(const std::vector<int>& members, const float* rows, int F)
{
    // The squared length of the mean row: rows (1, 2) and (3, 4) have means 2 and 3, giving 13.
    // The members must not be empty, since their count divides; HammingMeasure checks that first.
    double sum = 0.0;
    for (int f = 0; f < F; ++f) {
        double mean = 0.0;
        for (int m : members)
            mean += Row(rows, F, m)[f];
        mean /= static_cast<double>(members.size());
        sum += mean * mean;
    }
    return sum;
}

} // namespace

float Distance2(const float* a, const float* b, int F)
{
    // The sum stays in float because a double sum could put a pair at the edge of the radius on
    // the other side.
    float sum = 0.0f;
    for (int f = 0; f < F; ++f) {
        const float diff = a[f] - b[f];
        const float square = diff * diff;
        sum = sum + square;
    }
    return sum;
}

std::vector<int> NeighbourList(const float* rows, int N, int F, float radius2, int x)
{
    std::vector<std::pair<float, int>> found;
    for (int k = 0; k < N; ++k) {
        const float d = Distance2(Row(rows, F, x), Row(rows, F, k), F);
        // A NaN distance fails this test. A finite row is at distance 0 from itself, so x is in
        // its own list.
        if (d <= radius2)
            found.push_back({d, k});
    }
    // Pairs compare by distance first and by index second, which settles ties.
    std::sort(found.begin(), found.end());
    std::vector<int> list;
    for (const auto& [d, k] : found)
        list.push_back(k);
    return list;
}

std::string ClassKey(const Class& members)
{
    // The blank after each number keeps {1, 2} ("1 2 ") apart from {12} ("12 "). Text order is not
    // number order: "10 " sorts before "2 ".
    std::string key;
    for (int m : members)
        key += std::to_string(m) + " ";
    return key;
}

std::vector<Class> ToleranceClasses(const float* rows, int N, int F, double epsilon2)
{
    std::vector<Class> found;
    // Tested on the double, before it is narrowed, so a tiny radius that rounds to 0 as a float
    // still goes through the growth.
    if (epsilon2 == 0.0) {
        std::vector<bool> taken(static_cast<std::size_t>(std::max(N, 0)), false);
        for (int k = 0; k < N; ++k) {
            if (taken[k])
                continue;
            Class group;
            // Starting at k is enough, as earlier rows are already in a group. Row k always
            // matches itself, NaN included, so no group is empty.
            for (int j = k; j < N; ++j) {
                if (!taken[j] && SameRow(Row(rows, F, k), Row(rows, F, j), F)) {
                    taken[j] = true;
                    group.push_back(j);
                }
            }
            found.push_back(group);
        }
    } else {
        const float radius2 = static_cast<float>(epsilon2);
        std::vector<std::vector<int>> lists(static_cast<std::size_t>(std::max(N, 0)));
        for (int k = 0; k < N; ++k)
            lists[k] = NeighbourList(rows, N, F, radius2, k);
        // The growth from each list, written as literally as the program
        // keeps it for reference.
        for (int x = 0; x < N; ++x)
            GrowClassesLiteral(x, [&lists](int k, std::vector<int>& list) { list = lists[k]; }, found);
    }
    std::map<std::string, Class> byKey;
    // Several objects can grow the same class; emplace keeps the first and ignores repeats.
    // std::move is only a cast here, so the key is built before the members are moved.
    for (Class& c : found)
        byKey.emplace(ClassKey(c), std::move(c));
    std::vector<Class> classes;
    for (auto& [key, c] : byKey)
        classes.push_back(std::move(c));
    return classes;
}

double NearnessMeasure(const std::vector<Class>& classes, int NA)
{
    double S = 0.0;
    double W = 0.0;
    for (const Class& c : classes) {
        if (c.size() < 2)
            continue;
        const auto [a, b] = Split(c, NA);
        const double size = static_cast<double>(c.size());
        S += size;
        // Three members from A and one from B add 4 * 1 / 3 to W; as the only class that gives 1 -
        // 1/3, about 0.667. The product is a double, so nothing is cut off, and the larger part is
        // never 0 in a class of two or more.
        W += size * std::min(a.size(), b.size()) / std::max(a.size(), b.size());
    }
    return S == 0.0 ? 1.0 : 1.0 - W / S;
}

double HausdorffMeasure(const std::vector<Class>& classes, const float* rows, int F, int NA)
{
    double weighted = 0.0;
    double total = 0.0;
    const double sqrtF = std::sqrt(static_cast<double>(F));
    for (const Class& c : classes) {
        if (c.size() < 2)
            continue;
        const auto [a, b] = Split(c, NA);
        const float hAB = static_cast<float>(Directed(a, b, rows, F));
        const float hBA = static_cast<float>(Directed(b, a, rows, F));
        // With F = 4 and a distance of 0.5 the class scores 1.5. A class lying wholly in one image
        // has distance 0 and scores the full sqrtF.
        const double value = sqrtF - static_cast<double>(std::max(hAB, hBA));
        weighted += static_cast<double>(c.size()) * value;
        total += static_cast<double>(c.size());
    }
    // Without any class of two or more this gives 0, where the other two measures give 1.
    return total == 0.0 ? 0.0 : weighted / total;
}

double HammingMeasure(const std::vector<Class>& classes, const float* rows, int F, int NA, double epsilon2)
{
    double matched = 0.0;
    double total = 0.0;
    for (const Class& c : classes) {
        if (c.size() < 2)
            continue;
        total += static_cast<double>(c.size());
        const auto [a, b] = Split(c, NA);
        // A class from one image only has already been counted in the total, so it pushes the
        // result towards 1.
        if (a.empty() || b.empty())
            continue;
        // Compares the lengths of the two mean rows, not their positions: means (3, 4) and (5, 0)
        // both give 25 and match.
        if (std::fabs(SumOfSquaredMeans(a, rows, F) - SumOfSquaredMeans(b, rows, F)) <= epsilon2)
            matched += static_cast<double>(c.size());
    }
    return total == 0.0 ? 1.0 : 1.0 - matched / total;
}

} // namespace reference
