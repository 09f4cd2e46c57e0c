#pragma once

// The inner loop of the linear neighbour search: a register-blocked sweep of
// four description rows against panels of transposed rows that keeps every
// pair whose squared distance, estimated from norms and a dot product, does
// not exceed a limit. The estimate is only a filter: the caller rechecks every
// pair it keeps with DescriptionDistance2 and chooses the limit and the norm
// scaling so that no pair within the radius can be filtered out.

#include <cstddef>
#include <vector>

namespace rarure {

struct CandidatePair {
    int query;
    int point;
};

// Tests rows q0 .. q0 + nq - 1 (nq from 1 to 4) of the row-major table `rows`
// against the panels pBegin .. pEnd - 1. Panel p holds the F features of the
// points p * lanes .. p * lanes + lanes - 1, feature by feature, lanes values
// each; scaledNorms[j] is the scaled squared norm of point j (+infinity for
// the padding lanes). padPanel is a panel of padding used when an odd panel
// count leaves the second half of the last step empty. Writes the pairs whose
// estimate qn + pn - 2 * dot is at most `limit` to out (room for
// 4 * (pEnd - pBegin) * lanes pairs) and returns how many it wrote.
using FilterTileFunction = int (*)(const float* rows, int F, const float* panelValues,
                                   const float* scaledNorms, int q0, int nq, int pBegin, int pEnd,
                                   int padPanel, float limit, CandidatePair* out);

struct FilterTileKernel {
    FilterTileFunction run;
    int lanes;         // points per panel
    const char* name;  // instruction set, for the benchmark report
};

// The fastest kernel this processor runs (AVX-512, AVX2 with FMA, or SSE2).
FilterTileKernel SelectFilterTileKernel();

// Every kernel this processor runs, fastest first, so that each can be tested.
std::vector<FilterTileKernel> SupportedFilterTileKernels();

}  // namespace rarure
