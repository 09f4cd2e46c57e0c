/*
 * Defines the one atomic counter SharedProgress, which starts at zero.
 */
#include "core/progress.h"

std::atomic<int> SharedProgress{0};
