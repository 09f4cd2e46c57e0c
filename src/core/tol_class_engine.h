#pragma once

// The tolerance classes of an image's subimage objects: sets of objects whose
// normalised descriptions are pairwise within epsilon of each other and to
// which no further object can be added.

#include <vector>

#include <wx/image.h>

#include "core/class_search.h"
#include "core/edge_parameters.h"
#include "core/feature_catalogue.h"
#include "core/feature_evaluator.h"
#include "core/pixel_planes.h"
#include "core/search_parameters.h"
#include "core/subimage_grid.h"
#include "core/tolerance_class.h"

// Configured by the setters, then Run on a worker thread; the query and
// drawing operations are for the GUI thread once Run has returned. The usual
// order is SetSubimageSize, SetFeatures, SetEdgeParameters, SetImage, Run.
//
// Cancelling: TerminateWorkers (or Cancel) sets a flag that stays set until
// the next SetImage, which clears it on entry; Run never clears it. A cancel
// that arrives after SetImage has begun therefore always stops the Run that
// follows, and a window that checks its own cancel flag between SetImage and
// Run also catches one that came earlier.
class TolClassEngine {
public:
    // What Run returns.
    static constexpr double kCompleted = 0;
    static constexpr double kCancelled = -1;
    // Nothing was calculated: the subimage size is below 1 or there is no
    // image (logged at error level). The windows check both before starting.
    static constexpr double kRefused = -2;

    TolClassEngine();
    TolClassEngine(const TolClassEngine&) = delete;
    TolClassEngine& operator=(const TolClassEngine&) = delete;

    // The side of the square subimages in pixels; Run refuses sizes below 1.
    void SetSubimageSize(int size);
    // The selected probe functions and epsilon (stored squared). `count` is
    // what the user asked for; the description width is always the number of
    // bits set in `mask`.
    void SetFeatures(FeatureMask mask, int count, double epsilon);
    // Read only when an edge probe function is selected.
    void SetEdgeParameters(int scale, int threshold);
    // The image to analyse: clears the cancel flag, builds the pixel planes
    // and forgets the grid, descriptions and classes of any earlier image.
    void SetImage(const wxImage& image);
    // Threads the describing of objects is split over (default: one per core;
    // below 1 counts as 1). Results, progress and cancelling do not depend on it.
    void SetThreads(int threads);

    // Describes the objects, normalises the descriptions, optionally lets the
    // automatic parameter selection choose the search method, and builds the
    // tolerance classes on `threads` search threads (below 1 runs one; none
    // for epsilon 0, where equal descriptions are grouped). Logs each phase;
    // SharedProgress is left alone while describing, rises to 99 while the
    // classes are built and is set to 100 with the closing line "Done (Click
    // on images to see tolerance classes).\n". Returns kCompleted, kCancelled
    // (the flag was seen after describing, after the selection or by the
    // search; classes stored before it stay until the next SetImage or Run)
    // or kRefused. Every Run starts from an empty collection.
    double Run(bool autoTune, const SearchParameters& parameters, int threads);

    // Asks a Run to stop at its next check; returns at once. Any thread.
    void Cancel();
    // Cancels as Cancel does, then waits until search threads 0 .. count - 1
    // of the current class search have finished the object they were on
    // (at once when none is running). Called from the GUI thread.
    void TerminateWorkers(int count);

    // The image as the engine sees it, W x H RGB; invalid before an image is set.
    wxImage ColourImage() const;
    // The number of classes containing the object under pixel (x, y); 0
    // before a run, outside the image and for an object in no class.
    int ClassCountAt(int x, int y) const;
    // The colour image with the n-th class (from 1, in collection order)
    // containing the object under (x, y) drawn on it in white for colour 0,
    // black otherwise: the two outermost rows and columns of every member,
    // and the diagonals of the clicked one. With fewer than n classes (or a
    // point outside the image) the image is returned unmarked; invalid before
    // an image is set.
    wxImage DrawClassAt(int x, int y, int colour, int n) const;

    // The classes of the last run, in byte-wise key order.
    const ClassCollection& Classes() const { return classes_; }
    // The search parameters of the last run, with the automatic selection's
    // choices written in.
    const SearchParameters& UsedSearchParameters() const { return used_; }
    // The number of search threads the last run started (0 for epsilon 0).
    int SearchThreadsStarted() { return search_.ThreadsStarted(); }
    // The method, memory and timing of the last threaded class search.
    ClassSearch::RunInfo LastSearchRun() const { return search_.LastRun(); }
    // The grid of the last run (empty before one).
    const SubimageGrid& Grid() const { return grid_; }
    // The normalised description table of the last run: F floats per object.
    const std::vector<float>& Descriptions() const { return descriptions_; }
    const FeatureSelection& Selection() const { return selection_; }

private:
    bool Refused();
    bool CreateObjects();

    int size_ = 0;
    FeatureSelection selection_;
    double epsilon2_ = 0.0;
    EdgeParameters edges_;
    int describeThreads_;
    SearchParameters used_;

    FeatureEvaluator evaluator_;
    PixelPlanes planes_;
    bool imageSet_ = false;

    SubimageGrid grid_;
    std::vector<float> descriptions_;
    ClassCollection classes_;
    ClassMembership membership_;
    // Holds the cancel flag, the lock and the search threads.
    ClassSearch search_;
};
