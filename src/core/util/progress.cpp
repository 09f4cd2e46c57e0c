#include "core/util/progress.h"

namespace rarure {

std::atomic<int> SharedProgress{0};

}  // namespace rarure
