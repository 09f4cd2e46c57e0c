#pragma once

// Helpers shared by the neighbour table's sources in this folder; not part of
// the search library's interface.

#include <vector>

namespace rarure {

// The largest magnitude among the finite rows of the N x F table, and which
// rows are finite (`finite` gets one flag per row).
float FiniteRowsMaxAbs(const float* rows, int N, int F, std::vector<char>& finite);

}  // namespace rarure
