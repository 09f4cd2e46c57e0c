#pragma once

// How near two images are: the tolerance classes of the objects of both
// images taken together, and the three measures tNM, tHD and tHM computed on
// them. Objects 0 .. NA - 1 are image A's in raster order, objects NA ..
// NA + NB - 1 image B's.

#include <cstdint>
#include <string>
#include <vector>

#include "core/image/image.h"

#include "core/image/pixel_planes.h"
#include "core/image/subimage_grid.h"
#include "core/engines/tolerance_engine.h"

namespace rarure {

// Configured by the setters; SetImagePair, ComputeNearnessMeasure and then the
// other two measures run on a worker thread, the query and drawing operations
// on the GUI thread afterwards. The usual order is SetSubimageSize,
// SetFeatures, SetEdgeParameters, SetImagePair, ComputeNearnessMeasure,
// ComputeHausdorffMeasure, ComputeHammingMeasure; the setters, the cancel and
// the class accessors are ToleranceEngine's. The cancel flag is cleared by
// SetImagePair and SetComparedImage only.
//
// One comparison (setting the pair, then the three measures) fills the whole
// of ProgressTarget() with its stages: "describing objects" to 15%, the class
// search's stages to 72%, "nearness measure (tNM)" to 75%, "Hausdorff
// measure (tHD)" to 97% and "Hamming measure (tHM)" the rest. None of them
// finishes it: the caller does once the results are stored.
class TolNIEngine : public ToleranceEngine {
public:
    // What ComputeNearnessMeasure returns instead of tNM.
    static constexpr double kCancelled = -1;
    // Nothing was calculated (the reason in Refusal()): when the pair was set
    // the subimage size was below 1, no probe function was selected, an
    // image was missing, or the description table of both images would not
    // fit in the memory a run may use.
    static constexpr double kRefused = -2;

    TolNIEngine() = default;

    // Clears the cancel flag, forgets everything of the earlier pair, builds
    // both images' pixel planes and grids, logs "Creating objects from
    // subimages ... \n", describes A's objects then B's, and normalises all
    // rows by the maxima over both images. Stops describing at a cancel.
    // In the cases of kRefused nothing is described and
    // ComputeNearnessMeasure refuses.
    // The same as SetQueryImage(a) followed by SetComparedImage(b).
    void SetImagePair(const Image& a, const Image& b);

    // For comparing one image A with many: makes `a` image A of the pairs
    // that SetComparedImage sets from now on. Builds A's pixel planes and
    // forgets the earlier pair; describes nothing yet and leaves the cancel
    // flag alone. An invalid image makes every following comparison refuse.
    void SetQueryImage(const Image& a);
    // Sets the pair (image A of SetQueryImage, b) exactly as SetImagePair
    // would, with the same descriptions, classes and measures to the last
    // bit, but describes A only for the first pair: A's raw descriptions and
    // per-feature maxima are kept and reused as long as the subimage size,
    // the probe functions and (with an edge probe function) the edge
    // parameters stay the same. A describing of A that a cancel cut short is
    // not kept.
    void SetComparedImage(const Image& b);
    // Whether SetQueryImage was given an image the engine can describe.
    bool HasQueryImage() const { return !a_.planes.grey.empty(); }

    // Builds the tolerance classes of all objects of both images (optionally
    // after the automatic parameter selection) on `threads` search threads
    // (below 1 runs one; none for epsilon 0) and returns tNM: 1 minus the
    // |C|-weighted mean of min(a, b) / max(a, b) over the classes of two
    // members or more (1 when there is none). Logs "Constructing tolerance
    // classes ... \n" and "Calculating nearness measure ... \n"; no closing
    // line and no end to the progress (the callers do both). Returns kCancelled
    // when the flag was set during SetImagePair or is seen after the
    // selection, by the search or after the measure; kRefused when
    // the pair was not set, or when the search stopped for want of memory
    // (see Refusal()). Every call starts from an empty collection.
    double ComputeNearnessMeasure(bool autoTune, const SearchParameters& parameters, int threads);
    // The same with the search settings of SetParameters.
    double ComputeNearnessMeasure() { return ComputeNearnessMeasure(autoTune_, search_parameters_, searchThreads_); }
    // tHD of the classes of the last ComputeNearnessMeasure (whatever it
    // stored before a cancel): the |C|-weighted mean of sqrt(F) minus the
    // larger directed Hausdorff distance between the class's A and B members;
    // 0 when no class has two members.
    double ComputeHausdorffMeasure();
    // tHM of the same classes: 1 minus the |C|-weighted share of the classes
    // whose A mean and B mean have sums of squares within epsilon squared; 1
    // when no class has two members.
    double ComputeHammingMeasure();

    // Image A (which = 1) or B (2) as the engine sees it, RGB; invalid for
    // another number or before a pair is set.
    Image ColourImage(int which) const;
    // The number of classes containing the object under pixel (x, y) of
    // image `which` (1 or 2), that is object (which - 1) * NA + the object's
    // raster number in that image; 0 before a comparison, outside the image
    // and for another number.
    int ClassCountAt(int x, int y, int which) const;
    // Resets both class images to the colour images and draws on them the
    // n-th class (from 1, in collection order) containing the object under
    // (x, y) of image `which`, each member on its own image, in white for
    // colour 0 and black otherwise; diagonals only on the clicked object.
    // With fewer than n classes both stay unmarked. GUI thread.
    void DrawClassAt(int x, int y, int which, int colour, int n);
    // Class image 1 or 2 as drawn by the last DrawClassAt (the colour image
    // before any); invalid for another number or before a pair is set.
    Image ClassImage(int which) const;

    // NA and NB, the objects of image A and of image B (0 before a pair is set).
    int ObjectsA() const { return a_.grid.Count(); }
    int ObjectsB() const { return b_.grid.Count(); }

private:
    struct ImageData {
        PixelPlanes planes;
        SubimageGrid grid;
        std::vector<std::uint8_t> drawn;  // the class image, RGB
    };
    // A's descriptions before normalisation, and the parameters they were made with.
    struct QueryDescriptions {
        bool valid = false;
        int size = 0;
        FeatureMask mask = 0;
        EdgeParameters edges;
        std::vector<float> rows;    // NA x F
        std::vector<float> maxima;  // F, over A's objects only
    };
    bool Refused();
    static constexpr char kNoPairReason[] =
        "Two images are needed to calculate the nearness measures; the images were not compared";
    const ImageData* ImageNumber(int which) const;
    // Whether query_ holds A's descriptions for the current parameters.
    bool QueryDescribed() const;

    // Descriptions() holds A's rows followed by B's.
    ImageData a_;
    ImageData b_;
    QueryDescriptions query_;
    // Why the last SetImagePair described nothing, given when a comparison is
    // asked for.
    Status pairRefusal_ = Status::Refused(kNoPairReason);
};

}  // namespace rarure
