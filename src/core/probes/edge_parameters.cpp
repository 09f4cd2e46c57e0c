/*
 * Derives the wavelet scales an image's size allows and the one preselected for a stored scale.
 */
#include "core/probes/edge_parameters.h"

#include <algorithm>

namespace rarure {

std::vector<std::string> EdgeScaleChoices(int imageHeight, int imageWidth)
{
    // floor(log2(side)) counted exactly on integers.
    int smaller = std::min(imageHeight, imageWidth);
    int count = 0;
    // A smaller side of 20 halves to 10, 5, 2, 1: count 4, choices "0" to "3".
    while (smaller > 1) {
        smaller /= 2;
        ++count;
    }
    count = std::max(count, 1);
    std::vector<std::string> choices;
    for (int scale = 0; scale < count; ++scale)
        choices.push_back(std::to_string(scale));
    return choices;
}

int InitialEdgeScaleChoice(int storedScale, int choiceCount)
{
    // The inner max keeps the upper bound from falling below 0, which clamp requires.
    return std::clamp(storedScale, 0, std::max(choiceCount - 1, 0));
}

}  // namespace rarure
