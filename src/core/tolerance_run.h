#pragma once

// The steps the tolerance class engine and the nearness engine share once
// their objects are described and normalised.

#include <vector>

#include "core/class_search.h"
#include "core/search_parameters.h"
#include "core/tolerance_class.h"

// Runs the automatic parameter selection on `used` when asked, logs
// "Constructing tolerance classes ... \n" and adds the classes of the N x F
// rows at squared radius epsilon2 to `classes` with `search` on `threads`
// search threads; then indexes them in `membership` for objects 0 .. N - 1
// (also after a cancel, so the queries see what was stored). Returns false
// when the cancel flag of `search` was seen after the selection or by the
// search.
bool ConstructToleranceClasses(ClassSearch& search, const std::vector<float>& descriptions, int N, int F,
                               double epsilon2, bool autoTune, SearchParameters& used, int threads,
                               bool progressAfterFirstClaim, ClassCollection& classes, ClassMembership& membership);
