#pragma once

// The parameters of the wavelet edge map and the choices offered for them.

#include <string>
#include <vector>

namespace rarure {

// The wavelet scale and the edge threshold a window keeps for its runs.
struct EdgeParameters {
    int scale = 1;
    int threshold = 100;
};

// The scales offered for an image: "0" to "k - 1" with k = floor(log2 of the
// smaller side), so the filter spacing stays within half the image. At least
// "0" is offered, also for an image narrower than 2 pixels.
std::vector<std::string> EdgeScaleChoices(int imageHeight, int imageWidth);

// The index of the choice shown first for a stored scale: the stored scale
// itself, or the last choice when it is beyond them (the first when it is negative).
int InitialEdgeScaleChoice(int storedScale, int choiceCount);

}  // namespace rarure
