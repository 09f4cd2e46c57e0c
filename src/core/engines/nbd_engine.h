#pragma once

// How near a query region of one image is to a test region of another: the
// neighbourhoods of the objects inside the regions, paired by a ring object of
// the test region, and the Cech distance of every pair, over a series of calls
// while the test region grows.
//
// Objects of both images share one numbering: 0 .. Nq - 1 are the query
// image's in raster order, Nq .. Nq + Nt - 1 the test image's (test object k
// has the local number k - Nq). Descriptions are normalised by the largest
// value of each feature over both images. The distance between two objects is
// the sum over the features of the absolute differences of their normalised
// values (each difference rounded to single precision, the sum kept in double);
// the Cech distance of two neighbourhoods is the smallest distance between a
// member of one and a member of the other.

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/image/image.h"

#include "core/image/class_drawing.h"
#include "core/engines/engine_parameters.h"
#include "core/probes/edge_parameters.h"
#include "core/probes/feature_catalogue.h"
#include "core/probes/feature_evaluator.h"
#include "core/image/pixel_planes.h"
#include "core/image/subimage_grid.h"
#include "core/util/progress.h"
#include "core/util/status.h"

namespace rarure {

// A rectangle of image pixels: first column x0, first row y0, last column x1,
// last row y1, both corners included (x0 <= x1, y0 <= y1).
struct ROIRect {
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;

    bool operator==(const ROIRect& other) const
    {
        return x0 == other.x0 && y0 == other.y0 && x1 == other.x1 && y1 == other.y1;
    }
};

// A neighbourhood: object numbers of one image, ascending.
using Neighbourhood = std::vector<int>;

// One query neighbourhood with the test neighbourhood it was paired with.
struct NeighbourhoodPair {
    Neighbourhood query;  // the first member is not always the centre
    Neighbourhood test;
    int queryCentre = 0;
    int testCentre = 0;   // always a ring object
    double distance = 0;  // their Cech distance
};

// Configured by the setters; SetImages, CreateObjects and ComputeCechDistance
// run on a worker thread, everything else on the GUI thread while no worker
// runs. The usual order is SetSubimageSize, SetFeatures, SetEdgeParameters,
// SetImages, CreateObjects; then per series ResetIterations and per step
// SetROIs, ComputeCechDistance, MarkedImage(1), MarkedImage(2); after the
// series OverallCechDistance. Images are numbered 1 (query) and 2 (test).
//
// A cancel request lasts until the engine is given new images (SetImages) or
// a new series starts (ResetIterations); the calculations never clear it. So
// a caller that checks its own cancel request after SetImages, or starts the
// steps of a series after ResetIterations on the GUI thread, cannot lose one
// that lands before the worker reaches the calculation.
class NbdEngine {
public:
    // What ComputeCechDistance returns when Cancel stopped it.
    static constexpr double kCancelled = -1;
    // Nothing was calculated: no objects were created (the reason in Refusal()).
    static constexpr double kRefused = -2;
    // What a call without any pair returns when strong: the largest float.
    static constexpr double kNoPairDistance = std::numeric_limits<float>::max();
    // The overall minimum before the first pair of a series: the largest double.
    static constexpr double kNoOverallMinimum = std::numeric_limits<double>::max();

    // Seeds the marking colours from the current time in seconds.
    NbdEngine();
    NbdEngine(const NbdEngine&) = delete;
    NbdEngine& operator=(const NbdEngine&) = delete;

    // The side of the square subimages in pixels; CreateObjects refuses sizes below 1.
    void SetSubimageSize(int size) { size_ = size; }
    // The selected probe functions and epsilon. `count` is what the user asked
    // for; the description width is always the number of bits set in `mask`.
    void SetFeatures(FeatureMask mask, int count, double epsilon);
    // Read only when an edge probe function is selected.
    void SetEdgeParameters(int scale, int threshold) { edges_ = EdgeParameters{scale, threshold}; }
    // Threads the describing of objects is split over (default: one per core;
    // below 1 counts as 1). Results, progress and cancelling do not depend on it.
    void SetThreads(int threads);
    // All of the above from one value (a thread count below 1 keeps the default).
    void SetParameters(const NeighbourhoodParameters& parameters);
    // Why the last CreateObjects or ComputeCechDistance refused: a sentence
    // for the caller to log or print (no final full stop); success when it
    // did not.
    const Status& Refusal() const { return refusal_; }

    // Gives the engine its query and test image: clears the cancel flag,
    // converts both to pixel planes and forgets the objects, descriptions and
    // pools of earlier images. An invalid image, or one that cannot be
    // converted, leaves nothing for CreateObjects to cut.
    void SetImages(const Image& query, const Image& test);
    // Cuts both images into objects, describes the query image's then the test
    // image's and normalises all rows by the maxima over both, in the stages
    // "describing query objects" (to 49% of ProgressTarget() in all, each
    // object counted against all objects) and "describing test objects" (from
    // 50% on, likewise). The marked copies
    // become the plain images. Stops describing at a cancel, leaving the
    // tables partly filled (a cancel made before the call stops it after
    // the first object). Returns true when every object was described and
    // normalised; false when cancelled, and (the reason in Refusal(), nothing
    // kept) when the size is below 1, an image is missing, no probe function
    // is selected or the table would not fit. Logs nothing.
    bool CreateObjects();
    // SetImages then CreateObjects, for a caller that cancels from no other
    // thread.
    bool CreateObjects(const Image& query, const Image& test);
    // True once CreateObjects has cut both images, even when it was cancelled.
    bool ObjectsCreated() const { return objectsCreated_; }

    // Image 1 or 2 as the engine holds it, RGB; invalid for another number or
    // before CreateObjects.
    Image SourceImage(int which) const;
    // Makes the marked copy of image `which` a fresh copy of it with a light
    // blue rectangle, x1 - x0 pixels wide and y1 - y0 high with its top-left
    // corner at (x0, y0), laid over it by the imaging library's Over
    // composition at opacity 150 of 255. The part outside the image is left
    // out; a rectangle without area leaves the plain image.
    void DrawSelection(int which, int x0, int x1, int y0, int y1);
    // The marked copy of image `which`, RGB; invalid for another number or
    // before CreateObjects.
    Image MarkedImage(int which) const;

    // The query region (in the query image) and the test region (in the test image).
    void SetROIs(int qx0, int qy0, int qx1, int qy1, int tx0, int ty0, int tx1, int ty1);
    // Starts a series: clears the cancel flag, forgets the best
    // neighbourhoods, sets the overall minimum to kNoOverallMinimum and the
    // maximum to 0, and makes the next call take the test region as the
    // original one.
    void ResetIterations();
    // Pairs the query region's neighbourhoods with test neighbourhoods centred
    // on ring objects (test objects touching the test region but not inside
    // the series' original test region) and measures every pair; keeps the
    // overall extreme and its neighbourhoods (strong: the smallest distance,
    // the union of all pairs reaching it; weak: the largest, the first pair
    // reaching it); paints those into the marked copies with both regions'
    // outlines; logs the pair count and the smallest and largest distance of
    // this call. Its stage "Cech distance" fills ProgressTarget() up to 99%
    // (never finishing it; the callers do).
    // Returns the smallest distance of this call when strong, the largest
    // otherwise (kNoPairDistance or 0 without any pair); kCancelled when
    // Cancel was seen before the call or after a query object (nothing
    // painted or logged; the overall values keep what the finished pairs
    // gave); kRefused before CreateObjects or after one that was refused.
    double ComputeCechDistance(bool strong);
    // The overall minimum of the series when strong, else the overall maximum.
    double OverallCechDistance(bool strong) const { return strong ? overallMinimum_ : overallMaximum_; }

    // Asks a running CreateObjects or ComputeCechDistance to stop after its
    // current object, or the next one to stop at once; returns at once. Any
    // thread.
    void Cancel() { cancel_.store(true); }
    // Where CreateObjects and ComputeCechDistance report their stages: the
    // program's RunProgress() unless given another. Not while they run.
    void SetProgress(Progress* progress) { progress_ = progress; }
    Progress& ProgressTarget() const { return progress_ ? *progress_ : RunProgress(); }

    // Restarts the marking colours from `seed` instead of the time, so every
    // marking paints the same colour (the command line's --seed, tests).
    void SeedColours(unsigned seed);

    // Nq (which = 1) or Nt (2); 0 for another number or before CreateObjects.
    int ObjectCount(int which) const;
    // The grid of image 1 or 2 (empty for another number or before CreateObjects).
    const SubimageGrid& Grid(int which) const;
    // The normalised descriptions: F floats per object, query objects first.
    const std::vector<float>& Descriptions() const { return descriptions_; }
    const FeatureSelection& Selection() const { return selection_; }
    double Epsilon() const { return epsilon_; }

    // The distance between objects a and b (numbers over both images).
    double ObjectDistance(int a, int b) const;
    // The Cech distance between two sets of object numbers, evaluated with
    // `a` in the outer loop; 0 as soon as a pair at distance 0 is met, and
    // kNoPairDistance when either set is empty.
    double CechDistance(const Neighbourhood& a, const Neighbourhood& b) const;

    // What the last completed ComputeCechDistance found: its pairs in the
    // order they were formed, their count, and the smallest (kNoPairDistance
    // without a pair) and largest (0 without a pair) of their distances.
    const std::vector<NeighbourhoodPair>& LastPairs() const { return pairs_; }
    int LastPairCount() const { return static_cast<int>(pairs_.size()); }
    double LastMinimum() const { return lastMinimum_; }
    double LastMaximum() const { return lastMaximum_; }
    // The objects of image `which` that entered the last call's pool with
    // `mark` (1: core, 2: ring; the query pool holds core objects only), as
    // local numbers ascending.
    std::vector<int> PoolObjects(int which, int mark) const;
    // The series' best neighbourhood of image `which`, as local numbers ascending.
    std::vector<int> BestNeighbourhood(int which) const;
    // The regions as set, and the original test region of the series.
    const ROIRect& QueryROI() const { return queryROI_; }
    const ROIRect& TestROI() const { return testROI_; }
    const ROIRect& OriginalTestROI() const { return originalTestROI_; }

private:
    struct ImageData {
        PixelPlanes planes;
        SubimageGrid grid;
        std::vector<std::uint8_t> marked;  // RGB
    };
    // A pool entry: an object number and its mark (0 taken, 1 core, 2 ring).
    struct PoolEntry {
        int object;
        int mark;
    };
    using Pool = std::vector<PoolEntry>;  // ascending by object number

    bool Cancelled() const { return cancel_.load(); }
    const ImageData* ImageNumber(int which) const;
    ImageData* ImageNumber(int which);
    void BuildPools();
    // The neighbourhood of `centre` in `pool`: every free entry within epsilon
    // of it, each taken (mark 0) as it joins.
    Neighbourhood FormNeighbourhood(int centre, Pool& pool) const;
    // Keeps the pair's neighbourhoods as the best ones when it reaches a new
    // overall extreme, or adds them when it equals the overall minimum.
    void RecordPair(bool strong, const NeighbourhoodPair& pair);
    // The marked copy becomes the plain image with the objects of `best`
    // (numbers from `firstObject` on) painted in `colour` and the region's outline.
    void MarkImage(ImageData& image, int firstObject, const Neighbourhood& best, const ROIRect& roi,
                   const std::array<std::uint8_t, 3>& colour);

    int size_ = 0;
    FeatureSelection selection_;
    double epsilon_ = 0.0;
    Status refusal_;
    EdgeParameters edges_;
    int threads_;
    Progress* progress_ = nullptr;

    FeatureEvaluator evaluator_;
    ImageData query_;
    ImageData test_;
    bool objectsCreated_ = false;
    std::vector<float> descriptions_;

    ROIRect queryROI_;
    ROIRect testROI_;
    ROIRect originalTestROI_;

    // The series.
    bool firstComputation_ = true;
    double overallMinimum_ = kNoOverallMinimum;
    double overallMaximum_ = 0.0;
    Neighbourhood bestQuery_;
    Neighbourhood bestTest_;

    // The last call.
    Pool queryPool_;
    Pool testPool_;
    std::vector<NeighbourhoodPair> pairs_;
    double lastMinimum_ = kNoPairDistance;
    double lastMaximum_ = 0.0;

    std::atomic<bool> cancel_{false};
    bool fixedColourSeed_ = false;
    unsigned colourSeed_ = 0;
};

}  // namespace rarure
