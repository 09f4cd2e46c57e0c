#pragma once

#include "core/search/search_parameters.h"

namespace rarure {

// The automatic parameter selection. Sets, in the block, target precision 0.8,
// build weight 0, memory weight 0, sample fraction 1.0 and log level 0; then
// builds each exact search method over the N x F normalised rows, times it on
// a sample of objects drawn with the block's random seed, and writes the
// method that would finish first back into the block (algorithm 0 for the
// linear scan; 1 with one tree for the kd-tree). Logs the choice. Takes a
// fraction of a second on large tables; the index is freed at once.
void TuneSearchParameters(SearchParameters& parameters, const float* descriptions, int N, int F, double epsilon2);

}  // namespace rarure
