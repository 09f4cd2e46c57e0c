#include "core/util/progress.h"

#include <utility>

namespace rarure {

std::atomic<int> SharedProgress{0};

namespace {

thread_local std::atomic<int>* gTarget = nullptr;

} // namespace

std::atomic<int>* SetThreadProgressTarget(std::atomic<int>* target)
{
    return std::exchange(gTarget, target);
}

std::atomic<int>* ThreadProgressTarget()
{
    return gTarget;
}

}  // namespace rarure
