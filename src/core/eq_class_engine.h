#pragma once

// The partition of an image's subimage objects into equivalence classes:
// objects whose selected probe-function values are all exactly equal.

#include <atomic>
#include <cstdint>
#include <random>
#include <vector>

#include <wx/image.h>

#include "core/edge_parameters.h"
#include "core/feature_catalogue.h"
#include "core/feature_evaluator.h"
#include "core/pixel_planes.h"
#include "core/subimage_grid.h"

// The indices of the objects of one class, ascending.
using EquivalenceClass = std::vector<int>;

// Configured by the setters, then Run on a worker thread; the image getters
// are for the GUI thread once Run has returned. The usual order is
// SetSubimageSize, SetFeatures, SetEdgeParameters, SetImage, Run.
class EqClassEngine {
public:
    // What Run returns.
    static constexpr double kCompleted = 0;
    static constexpr double kCancelled = -1;
    // Nothing was calculated (logged at error level): the subimage size is
    // below 1, no probe function is selected, there is no image, or the
    // description table would not fit in the memory a run may use.
    static constexpr double kRefused = -2;

    // Seeds the class colours from the current time in seconds, so every
    // engine has a generator of its own and runs differ in colour.
    EqClassEngine();

    // The side of the square subimages in pixels; Run refuses sizes below 1.
    void SetSubimageSize(int size);
    // The selected probe functions. `count` is what the user asked for; the
    // description width is always the number of bits set in `mask`.
    void SetFeatures(FeatureMask mask, int count);
    // Read only when an edge probe function is selected.
    void SetEdgeParameters(int scale, int threshold);
    // The image to analyse: builds its pixel planes and forgets the classes,
    // descriptions and quotient image of any earlier image.
    void SetImage(const wxImage& image);
    // Threads the describing of objects is split over (default: one per core).
    // Results, progress and cancelling do not depend on it.
    void SetThreads(int threads);

    // Describes the objects, computes the classes in ascending order of their
    // descriptions and paints the quotient image, logging each phase and
    // raising SharedProgress: 0 to 20 while describing, 20 to 90 while
    // computing classes, 90 to 100 while colouring. Returns kCompleted,
    // kCancelled when Cancel was seen after describing or after computing the
    // classes, or kRefused. A cancel seen while colouring leaves the quotient
    // image black and still returns kCompleted (the windows show no results
    // after a cancel).
    double Run();
    // Asks a running Run to stop after its current object or class.
    // Safe to call from any thread.
    void Cancel();

    // The quotient image: every class painted in its own colour, W x H RGB
    // (black before a completed run and where no class reaches); an invalid
    // image when no image was set.
    wxImage QuotientImage() const;
    // The image's grey plane as a W x H RGB image; invalid when no image was set.
    wxImage GreyImage() const;
    // The grey image with the class of the object under pixel (x, y) tinted in
    // its class colour (the library's Over composition of that colour at
    // opacity 75 of 255). Every object of every other class stays grey;
    // objects in no class are tinted too. A point outside the image, or an
    // engine without a completed grid, gives the plain grey image.
    wxImage HighlightClassAt(int x, int y);

    // The classes of the last run, in ascending order of their descriptions.
    const std::vector<EquivalenceClass>& Classes() const { return classes_; }
    // The grid of the last run (empty before one).
    const SubimageGrid& Grid() const { return grid_; }
    // The raw description table of the last run: F floats per object.
    const std::vector<float>& Descriptions() const { return descriptions_; }
    const FeatureSelection& Selection() const { return selection_; }

    // Restarts the class colours from `seed`, so the same run paints the same
    // colours (the command line's --seed, tests).
    void SeedColours(unsigned seed);

private:
    bool Refused();
    bool Cancelled() const { return cancel_.load(std::memory_order_relaxed); }
    void CreateObjects();
    void ComputeClasses();
    void ColourClasses();
    // The colour of the class of object k, read back from the quotient image.
    void ObjectColour(int k, std::uint8_t rgb[3]) const;
    // Copies the grey plane into the RGB bytes `rgb` over object k's rectangle.
    void PaintGrey(int k, std::vector<std::uint8_t>& rgb) const;

    int size_ = 0;
    FeatureSelection selection_;
    EdgeParameters edges_;
    int threads_;

    FeatureEvaluator evaluator_;
    PixelPlanes planes_;
    bool imageSet_ = false;

    SubimageGrid grid_;
    std::vector<float> descriptions_;
    std::vector<EquivalenceClass> classes_;
    std::vector<int> classOf_;           // per object: its index in classes_, or -1
    std::vector<std::uint8_t> quotient_; // RGB, 3 bytes per pixel

    std::atomic<bool> cancel_{false};
    std::mt19937 colours_;
};
