#include "core/classes/nearness_measures.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace rarure {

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

// Calls visit(SharedClass) for each class of two members or more, in order;
// with a share, in a stage `stage` that counts the classes.
template <class Visit>
void ForEachClassOfTwoOrMore(const ClassCollection& classes, int NA, Visit visit, const ProgressShare& progress = {},
                             const char* stage = "")
{
    // Counted in batches: a class takes too little time for an atomic add each.
    constexpr std::int64_t kBatch = 4096;
    progress.Begin(stage, static_cast<std::int64_t>(classes.size()));
    std::int64_t batch = 0;
    for (const ClassView members : classes) {
        if (++batch == kBatch) {
            progress.Advance(batch);
            batch = 0;
        }
        if (members.size() < 2)
            continue;
        const int* first = members.data();
        const int* last = first + members.size();
        visit(SharedClass{first, std::lower_bound(first, last, NA), last});
    }
    progress.Advance(batch);
}

// The squared distance of rows p and q: each difference and square in single
// precision, summed in double in feature order. Stops as soon as the partial
// sum reaches `bound` (the squares are not negative, so the full sum would
// not be smaller) and returns that partial sum.
double SquaredDistanceBelow(const float* p, const float* q, int F, double bound)
{
    double sum = 0.0;
    for (int f = 0; f < F; ++f) {
        const float diff = p[f] - q[f];
        const float square = diff * diff;
        sum += square;
        if (sum >= bound)
            break;
    }
    return sum;
}

// The largest, over the members `from`, of the smallest distance to the
// members `to`; 0 when either side is empty.
//
// Exact, but without visiting every pair: squared distances are compared
// (the square root is monotone, so it is taken once at the end), a distance
// stops accumulating once it cannot lower the current minimum, and a member's
// scan stops once its minimum cannot raise the current largest value.
double DirectedHausdorff(const int* from, const int* fromEnd, const int* to, const int* toEnd,
                         const float* descriptions, int F, std::vector<std::pair<double, int>>& order)
{
    double largest = 0.0;
    const std::ptrdiff_t count = toEnd - to;
    if (count == 0 || from == fromEnd)
        return largest;
    // Members whose first partner is far come first: they are the likely
    // holders of the largest minimum, and once it is known most other members
    // stop at the first partner closer than it.
    order.clear();
    const float* firstPartner = descriptions + static_cast<std::size_t>(to[0]) * F;
    for (const int* p = from; p != fromEnd; ++p) {
        const float* rowP = descriptions + static_cast<std::size_t>(*p) * F;
        order.emplace_back(-SquaredDistanceBelow(rowP, firstPartner, F, DBL_MAX), *p);
    }
    std::sort(order.begin(), order.end());
    for (const auto& [negativeFirst, p] : order) {
        double smallest = -negativeFirst;
        if (smallest <= largest)
            continue;
        const float* rowP = descriptions + static_cast<std::size_t>(p) * F;
        for (std::ptrdiff_t i = 1; i < count; ++i) {
            const float* rowQ = descriptions + static_cast<std::size_t>(to[i]) * F;
            smallest = std::min(smallest, SquaredDistanceBelow(rowP, rowQ, F, smallest));
            if (smallest <= largest)
                break;
        }
        largest = std::max(largest, smallest);
    }
    return std::sqrt(largest);
}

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

double ToleranceNearnessMeasure(const ClassCollection& classes, int NA, const ProgressShare& progress)
{
    double S = 0.0;
    double W = 0.0;
    ForEachClassOfTwoOrMore(
        classes, NA,
        [&](const SharedClass& c) {
            const int a = c.fromA();
            const int b = c.fromB();
            S += c.size();
            W += static_cast<double>(c.size()) * std::min(a, b) / std::max(a, b);
        },
        progress, "nearness measure (tNM)");
    return S == 0.0 ? 1.0 : 1.0 - W / S;
}

// The work of a class in the Hausdorff measure: its pairs of members from A
// and B, at the most (a class from one image alone takes next to nothing).
std::int64_t HausdorffWork(const SharedClass& c)
{
    return static_cast<std::int64_t>(c.fromA()) * c.fromB() + 1;
}

double ToleranceHausdorffMeasure(const ClassCollection& classes, const float* descriptions, int F, int NA,
                                 int threads, const ProgressShare& progress)
{
    std::vector<SharedClass> shared;
    std::int64_t pairs = 0;
    ForEachClassOfTwoOrMore(classes, NA, [&](const SharedClass& c) {
        shared.push_back(c);
        pairs += HausdorffWork(c);
    });
    progress.Begin("Hausdorff measure (tHD)", pairs);

    // The classes are independent: their values are computed on all cores,
    // then summed in collection order, so the result does not depend on the
    // number of threads.
    const double sqrtF = std::sqrt(static_cast<double>(F));
    std::vector<double> value(shared.size());
    const auto evaluate = [&](std::size_t i) {
        const SharedClass& c = shared[i];
        thread_local std::vector<std::pair<double, int>> order;
        const float hAB =
            static_cast<float>(DirectedHausdorff(c.first, c.split, c.split, c.last, descriptions, F, order));
        const float hBA =
            static_cast<float>(DirectedHausdorff(c.split, c.last, c.first, c.split, descriptions, F, order));
        value[i] = sqrtF - static_cast<double>(std::max(hAB, hBA));
        progress.Advance(HausdorffWork(c));
    };
    std::atomic<std::size_t> next{0};
    const auto work = [&] {
        for (std::size_t i = next++; i < shared.size(); i = next++)
            evaluate(i);
    };
    const std::size_t team = std::min<std::size_t>(static_cast<std::size_t>(std::max(1, threads)),
                                                   shared.size() / 64 + 1);
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < team; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break;  // the threads already started, this one included, do the rest
        }
    }
    work();
    for (std::thread& helper : helpers)
        helper.join();

    double weighted = 0.0;
    double total = 0.0;
    for (std::size_t i = 0; i < shared.size(); ++i) {
        weighted += shared[i].size() * value[i];
        total += shared[i].size();
    }
    return total == 0.0 ? 0.0 : weighted / total;
}

double ToleranceHammingMeasure(const ClassCollection& classes, const float* descriptions, int F, int NA,
                               double epsilon2, const ProgressShare& progress)
{
    double matched = 0.0;
    double total = 0.0;
    std::vector<double> mean;
    ForEachClassOfTwoOrMore(
        classes, NA,
        [&](const SharedClass& c) {
            total += c.size();
            if (c.fromA() == 0 || c.fromB() == 0)
                return;
            const double sumA = SumOfSquaredMeans(c.first, c.split, descriptions, F, mean);
            const double sumB = SumOfSquaredMeans(c.split, c.last, descriptions, F, mean);
            if (std::fabs(sumA - sumB) <= epsilon2)
                matched += c.size();
        },
        progress, "Hamming measure (tHM)");
    return total == 0.0 ? 1.0 : 1.0 - matched / total;
}

}  // namespace rarure
