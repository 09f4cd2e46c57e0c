#pragma once

// The partition of an image's subimage objects into equivalence classes:
// objects whose selected probe-function values are all exactly equal.

#include "core/image/image.h"

#include "core/engines/equivalence_engine.h"

namespace rarure {

// Configured by the setters, then Run on a worker thread; the image getters
// are for the GUI thread once Run has returned. The usual order is
// SetSubimageSize, SetFeatures, SetEdgeParameters, SetImage, Run; the
// setters, the cancel, the quotient image and the class accessors are
// EquivalenceEngine's.
class EqClassEngine : public EquivalenceEngine {
public:
    EqClassEngine() = default;

    // The image to analyse: clears the cancel flag, builds its pixel planes
    // and forgets the classes, descriptions and quotient image of any earlier
    // image.
    void SetImage(const Image& image);

    // Describes the objects, computes the classes in ascending order of their
    // descriptions and paints the quotient image, logging each phase; its
    // stages fill ProgressTarget(): "describing objects" to 20%, "equivalence
    // classes" to 90% and "colouring classes" the rest, and a completed run
    // finishes it. Returns kCompleted,
    // kCancelled when Cancel was seen after describing or after computing the
    // classes, or kRefused (see Refusal()). A cancel seen while colouring leaves the quotient
    // image black and still returns kCompleted (the windows show no results
    // after a cancel).
    double Run();

    // The image's grey plane as a W x H RGB image; invalid when no image was set.
    Image GreyImage() const;
    // The grey image with the class of the object under pixel (x, y) tinted in
    // its class colour (the library's Over composition of that colour at
    // opacity 75 of 255). Every object of every other class stays grey;
    // objects in no class are tinted too. A point outside the image, or an
    // engine without a completed grid, gives the plain grey image.
    Image HighlightClassAt(int x, int y);

private:
    bool Refused();
};

}  // namespace rarure
