/*
 * Chooses between the linear scan and the kd-tree by measuring both on the caller's own rows.
 * TuneSearchParameters draws one random sample, EstimateSeconds builds each method in turn and
 * estimates its search time from that same sample, and the code of the quicker one goes into the
 * parameter block.
 */
#include "core/search/search_tuning.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <vector>

#include "core/search/neighbour_table.h"
#include "core/util/elapsed_time.h"
#include "core/util/log.h"

namespace rarure {

namespace {

// Rows searched per method at most, and the time each may take.
constexpr int kSampleRows = 256;
constexpr double kSampleSeconds = 0.4;

// Adds the time the constructor takes to the estimated search time, so an index that is slow to
// build has to earn that back in the search. The builder is freed on return, before the next
// method is measured.
double EstimateSeconds(ExactSearch method, const float* descriptions, int N, int F, float radius2,
                       const std::vector<int>& sample)
{
    const auto start = std::chrono::steady_clock::now();
    NeighbourTableBuilder builder(method, descriptions, N, F, radius2, 1);
    const double build = SecondsSince(start);
    return build + builder.EstimateSearchSeconds(sample, kSampleSeconds);
}

} // namespace

void TuneSearchParameters(SearchParameters& parameters, const float* descriptions, int N, int F, double epsilon2)
{
    parameters.targetPrecision = 0.8f;
    parameters.buildWeight = 0.0f;
    parameters.memoryWeight = 0.0f;
    parameters.sampleFraction = 1.0f;
    parameters.logLevel = 0;

    std::vector<int> sample;
    // Rows are drawn with replacement, so one can appear twice: 1000 rows give 256 draws, 100 rows
    // give 100. With no rows the sample stays empty, because the range 0 to N - 1 would be
    // invalid.
    if (N > 0) {
        std::mt19937 random(static_cast<std::mt19937::result_type>(parameters.randomSeed));
        std::uniform_int_distribution<int> pick(0, N - 1);
        for (int i = 0; i < std::min(N, kSampleRows); ++i)
            sample.push_back(pick(random));
    }
    const float radius2 = static_cast<float>(epsilon2);
    const double linear = EstimateSeconds(ExactSearch::Linear, descriptions, N, F, radius2, sample);
    const double kdTree = EstimateSeconds(ExactSearch::KdTree, descriptions, N, F, radius2, sample);
    // A tie goes to the linear scan.
    const ExactSearch best = kdTree < linear ? ExactSearch::KdTree : ExactSearch::Linear;
    parameters.algorithm = static_cast<int>(best);
    if (best == ExactSearch::KdTree)
        parameters.trees = 1;
    LogPrintf("Automatic parameter selection chose the %s (estimated %.3f s; %s %.3f s).\n", ExactSearchName(best),
              std::min(linear, kdTree), ExactSearchName(best == ExactSearch::KdTree ? ExactSearch::Linear
                                                                                     : ExactSearch::KdTree),
              std::max(linear, kdTree));
}

}  // namespace rarure
