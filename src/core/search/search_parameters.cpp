#include "core/search/search_parameters.h"

namespace rarure {

const char* SearchAlgorithmName(int algorithm)
{
    switch (algorithm) {
    case kSearchLinear:
        return "Linear";
    case kSearchKdTree:
        return "kd-tree";
    case kSearchKMeans:
        return "k-means";
    case kSearchComposite:
        return "Composite";
    default:
        return "unknown";
    }
}

}  // namespace rarure
