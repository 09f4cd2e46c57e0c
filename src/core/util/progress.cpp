#include "core/util/progress.h"

std::atomic<int> SharedProgress{0};
