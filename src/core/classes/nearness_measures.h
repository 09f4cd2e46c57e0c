#pragma once

// The three nearness measures of two images, computed on the tolerance classes
// of their objects taken together. Objects 0 .. NA - 1 come from image A, the
// others from image B; for a class C, a(C) and b(C) count its members from A
// and from B. Only classes of two members or more take part.
//
// Each measure fills the share of a Progress it is given with a stage of its
// own, "nearness measure (tNM)", "Hausdorff measure (tHD)" (each class
// weighted by its pairs of members from A and B) or "Hamming measure (tHM)".

#include "core/classes/tolerance_class.h"
#include "core/util/progress.h"

namespace rarure {

// tNM = 1 - W / S with S the sum of |C| and W the sum of |C| * min(a, b) /
// max(a, b); 0 when every class is shared evenly, 1 when no class holds both
// images, and 1 when no class has two members.
double ToleranceNearnessMeasure(const ClassCollection& classes, int NA, const ProgressShare& progress = {});

// tHD: per class, sqrt(F) minus the larger of the two directed Hausdorff
// distances between its A and B members (each rounded to single precision; a
// direction without members counts 0), weighted by |C|. The distance takes
// each difference and square in single precision and sums in double. 0 when
// no class has two members. `descriptions` holds the normalised rows. The
// classes are shared out among `threads` threads (at least one); the sum is
// taken in collection order, so the value does not depend on the count.
double ToleranceHausdorffMeasure(const ClassCollection& classes, const float* descriptions, int F, int NA,
                                 int threads, const ProgressShare& progress = {});

// tHM = 1 - (sum of |C| over matching classes) / (sum of |C|), where a class
// matches when the sums of squares of its A mean and B mean (double, feature
// by feature) differ by at most epsilon2; a class missing one image never
// matches. 1 when no class has two members.
double ToleranceHammingMeasure(const ClassCollection& classes, const float* descriptions, int F, int NA,
                               double epsilon2, const ProgressShare& progress = {});

}  // namespace rarure
