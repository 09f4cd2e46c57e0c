#pragma once

// What the equivalence class engine and the near set index engine share: their
// parameters, the describing of objects, the classes of exactly equal
// descriptions, the class colours, the quotient image and the tinting of a
// clicked class.

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/image/image.h"

#include "core/image/class_drawing.h"
#include "core/probes/describe_parameters.h"
#include "core/probes/edge_parameters.h"
#include "core/probes/feature_catalogue.h"
#include "core/probes/feature_evaluator.h"
#include "core/image/pixel_planes.h"
#include "core/image/subimage_grid.h"
#include "core/util/status.h"

namespace rarure {

// The indices of the objects of one class, ascending.
using EquivalenceClass = std::vector<int>;

class EquivalenceEngine {
public:
    // What the runs return.
    static constexpr double kCompleted = 0;
    static constexpr double kCancelled = -1;
    // Nothing was calculated (logged at error level): the subimage size is
    // below 1, no probe function is selected, there is no image, or the
    // description table would not fit in the memory a run may use.
    static constexpr double kRefused = -2;

    EquivalenceEngine(const EquivalenceEngine&) = delete;
    EquivalenceEngine& operator=(const EquivalenceEngine&) = delete;

    // The side of the square subimages in pixels; runs refuse sizes below 1.
    void SetSubimageSize(int size);
    // The selected probe functions. `count` is what the user asked for; the
    // description width is always the number of bits set in `mask`.
    void SetFeatures(FeatureMask mask, int count);
    // Read only when an edge probe function is selected.
    void SetEdgeParameters(int scale, int threshold);
    // Threads the describing of objects is split over (default: one per core).
    // Results, progress and cancelling do not depend on it.
    void SetThreads(int threads);
    // All of the above from one value (a thread count below 1 keeps the default).
    void SetParameters(const DescribeParameters& parameters);
    // Why the last run returned kRefused: a sentence for the caller to log or
    // print (no final full stop); success when it was not refused.
    const Status& Refusal() const { return refusal_; }
    // Asks a running calculation to stop after its current object or class.
    // The request stays until the engine is given its next image, so one made
    // before the calculation started is not lost. Safe to call from any thread.
    void Cancel();
    // Restarts the class colours from `seed`, so the same run paints the same
    // colours (the command line's --seed, tests).
    void SeedColours(unsigned seed);

    // The quotient image: every class painted in its own colour, W x H RGB
    // (black before a completed run and where no class reaches); an invalid
    // image when no image was set.
    Image QuotientImage() const;

    // The classes of the last run, in ascending order of their descriptions.
    const std::vector<EquivalenceClass>& Classes() const { return classes_; }
    // The grid of the last run (empty before one).
    const SubimageGrid& Grid() const { return grid_; }
    // The raw description table of the last run: F floats per object.
    const std::vector<float>& Descriptions() const { return descriptions_; }
    const FeatureSelection& Selection() const { return selection_; }

protected:
    // Seeds the class colours from the current time in seconds, so every
    // engine has a generator of its own and runs differ in colour.
    EquivalenceEngine();
    ~EquivalenceEngine() = default;

    // Takes the planes of a new image (empty planes: no image) and forgets
    // the grid, descriptions, classes and quotient image of the earlier one.
    void TakePlanes(PixelPlanes planes);
    bool HasImage() const { return imageSet_; }
    // Why the image given last has no planes (success when it has them, or
    // when no image was given).
    const Status& ImagePlanesRefusal() const { return planes_.refusal; }
    const PixelPlanes& Planes() const { return planes_; }
    // Forgets the grid and the classes, so a run never adds its classes to
    // an earlier run's.
    void ForgetClasses();
    // With an image set and a subimage size of at least 1: the refusal when
    // no probe function is selected or the description table of the image
    // would not fit in the memory a run may use.
    Status ImageRefusal() const;
    void ClearCancel() { cancel_.store(false, std::memory_order_relaxed); }
    bool Cancelled() const { return cancel_.load(std::memory_order_relaxed); }

    // Cuts the grid and describes every object, raising SharedProgress from
    // 0 to 20 and stopping at the cancel.
    void CreateObjects();
    // Groups the objects by their descriptions, raising SharedProgress from
    // 20 to 90 and stopping at the cancel (the classes found stay).
    void ComputeClasses();
    // The two phases above with their log lines; false when the cancel
    // stopped either.
    bool DescribeAndGroup();
    // Paints the quotient image, each class in three successive values of the
    // generator (red, green, blue), calling afterClass(classes painted, class
    // count) after every class that was not cancelled. Returns false when the
    // cancel was seen after a class: the quotient image then stays black.
    bool ColourClasses(const std::function<void(int coloured, int count)>& afterClass);

    // `base` (a W x H RGB image) with the class of the object under pixel
    // (x, y) tinted in its class colour by the library's Over composition at
    // opacity 75 of 255; every object of every other class keeps its pixels
    // of `base`, and objects in no class are tinted too. A point outside the
    // image, or an engine without a grid, gives `base` unchanged.
    Image HighlightClassOver(const Image& base, int x, int y) const;
    // The colour of the class of object k, read back from the quotient image.
    void ObjectColour(int k, std::uint8_t rgb[3]) const;
    // Copies object k's rectangle of the RGB bytes `from` into `to` (both W x H).
    void CopyObject(int k, const std::uint8_t* from, std::uint8_t* to) const;

    int size_ = 0;
    FeatureSelection selection_;
    EdgeParameters edges_;
    SubimageGrid grid_;
    std::vector<float> descriptions_;
    std::vector<EquivalenceClass> classes_;
    std::vector<int> classOf_;           // per object: its index in classes_, or -1
    std::vector<std::uint8_t> quotient_; // RGB, 3 bytes per pixel
    Status refusal_;

private:
    int threads_;
    FeatureEvaluator evaluator_;
    PixelPlanes planes_;
    bool imageSet_ = false;
    std::atomic<bool> cancel_{false};
    ColourGenerator colours_;
};

}  // namespace rarure
