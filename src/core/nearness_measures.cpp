/*
 * Scores how alike two sets of rows, A and B, are from tolerance classes that can mix their
 * members. Members are row indices, those below NA belonging to A and the rest to B. The three
 * measures share one walk that skips classes of fewer than two members and splits the others at
 * NA; each then averages a per-class score weighted by class size. The nearness and Hamming
 * measures fall towards 0 as the sets agree, while the Hausdorff one grows as they come closer.
 */
#include "core/nearness_measures.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <vector>

namespace {

// A class of two members or more, split into its members from A
// [first, split) and from B [split, last); members are ascending, so those
// from A come first.
struct SharedClass {
    const int* first;
    const int* split;
    const int* last;
    int size() const { return static_cast<int>(last - first); }
    int fromA() const { return static_cast<int>(split - first); }
    int fromB() const { return static_cast<int>(last - split); }
};

// Calls visit(SharedClass) for each class of two members or more, in order.
template <class Visit>
void ForEachClassOfTwoOrMore(const ClassCollection& classes, int NA, Visit visit)
{
    for (const auto& entry : classes) {
        const ToleranceClass& members = entry.second;
        if (members.size() < 2)
            continue;
        const int* first = members.data();
        const int* last = first + members.size();
        // The binary search relies on ascending members: with NA = 5, {1, 4, 7} splits before 7,
        // two from A and one from B.
        visit(SharedClass{first, std::lower_bound(first, last, NA), last});
    }
}

// Euclidean distance between two rows of F values; each squared difference is rounded to float
// before it joins the double sum.
double HausdorffDistance(const float* p, const float* q, int F)
{
    double sum = 0.0;
    for (int f = 0; f < F; ++f) {
        const float diff = p[f] - q[f];
        const float square = diff * diff;
        sum += square;
    }
    return std::sqrt(sum);
}

// The largest, over the members `from`, of the smallest distance to the
// members `to`; 0 when either side is empty.
double DirectedHausdorff(const int* from, const int* fromEnd, const int* to, const int* toEnd,
                         const float* descriptions, int F)
{
    double largest = 0.0;
    if (to == toEnd)
        return largest;
    for (const int* p = from; p != fromEnd; ++p) {
        double smallest = DBL_MAX;
        const float* rowP = descriptions + static_cast<std::size_t>(*p) * F;
        for (const int* q = to; q != toEnd; ++q)
            smallest = std::min(smallest, HausdorffDistance(rowP, descriptions + static_cast<std::size_t>(*q) * F, F));
        largest = std::max(largest, smallest);
    }
    return largest;
}

// Averages the rows component by component, then sums the squares of the means: (0, 1) and (1, 1)
// give (0.5, 1) and so 1.25. The range must not be empty, since its length divides; `mean` is
// scratch space reused between calls.
double SumOfSquaredMeans(const int* first, const int* last, const float* descriptions, int F,
                         std::vector<double>& mean)
{
    mean.assign(F, 0.0);
    for (const int* m = first; m != last; ++m)
        for (int f = 0; f < F; ++f)
            mean[f] += descriptions[static_cast<std::size_t>(*m) * F + f];
    const double count = static_cast<double>(last - first);
    double sum = 0.0;
    for (int f = 0; f < F; ++f) {
        mean[f] /= count;
        sum += mean[f] * mean[f];
    }
    return sum;
}

} // namespace

double ToleranceNearnessMeasure(const ClassCollection& classes, int NA)
{
    double S = 0.0;
    double W = 0.0;
    ForEachClassOfTwoOrMore(classes, NA, [&](const SharedClass& c) {
        const int a = c.fromA();
        const int b = c.fromB();
        S += c.size();
        // With 2 members from A and 3 from B this adds 5 * 2 / 3 = 3.33; a one-sided class adds 0
        // but still weighs in S. The larger side is never 0, as the class has at least two
        // members.
        W += static_cast<double>(c.size()) * std::min(a, b) / std::max(a, b);
    });
    return S == 0.0 ? 1.0 : 1.0 - W / S;
}

double ToleranceHausdorffMeasure(const ClassCollection& classes, const float* descriptions, int F, int NA)
{
    const double sqrtF = std::sqrt(static_cast<double>(F));
    double weighted = 0.0;
    double total = 0.0;
    ForEachClassOfTwoOrMore(classes, NA, [&](const SharedClass& c) {
        const float hAB = static_cast<float>(DirectedHausdorff(c.first, c.split, c.split, c.last, descriptions, F));
        const float hBA = static_cast<float>(DirectedHausdorff(c.split, c.last, c.first, c.split, descriptions, F));
        weighted += c.size() * (sqrtF - static_cast<double>(std::max(hAB, hBA)));
        total += c.size();
    });
    return total == 0.0 ? 0.0 : weighted / total;
}

double ToleranceHammingMeasure(const ClassCollection& classes, const float* descriptions, int F, int NA,
                               double epsilon2)
{
    double matched = 0.0;
    double total = 0.0;
    std::vector<double> mean;
    ForEachClassOfTwoOrMore(classes, NA, [&](const SharedClass& c) {
        total += c.size();
        // A one-sided class counts as unmatched, and leaving here keeps SumOfSquaredMeans from
        // dividing by zero.
        if (c.fromA() == 0 || c.fromB() == 0)
            return;
        const double sumA = SumOfSquaredMeans(c.first, c.split, descriptions, F, mean);
        const double sumB = SumOfSquaredMeans(c.split, c.last, descriptions, F, mean);
        if (std::fabs(sumA - sumB) <= epsilon2)
            matched += c.size();
    });
    return total == 0.0 ? 1.0 : 1.0 - matched / total;
}
