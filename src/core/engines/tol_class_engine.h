#pragma once

// The tolerance classes of an image's subimage objects: sets of objects whose
// normalised descriptions are pairwise within epsilon of each other and to
// which no further object can be added.

#include <string>
#include <utility>

#include "core/image/image.h"

#include "core/image/pixel_planes.h"
#include "core/image/subimage_grid.h"
#include "core/engines/tolerance_engine.h"

namespace rarure {

// Configured by the setters, then Run on a worker thread; the query and
// drawing operations are for the GUI thread once Run has returned. The usual
// order is SetSubimageSize, SetFeatures, SetEdgeParameters, SetImage, Run;
// the setters, the cancel and the class accessors are ToleranceEngine's. The
// cancel flag is cleared by SetImage only, never by Run.
class TolClassEngine : public ToleranceEngine {
public:
    // What Run returns.
    static constexpr double kCompleted = 0;
    static constexpr double kCancelled = -1;
    // Nothing was calculated (logged at error level): the subimage size is
    // below 1, no probe function is selected, there is no image, or the
    // description table would not fit in the memory a run may use.
    static constexpr double kRefused = -2;

    TolClassEngine() = default;

    // The image to analyse: clears the cancel flag, builds the pixel planes
    // and forgets the grid, descriptions and classes of any earlier image.
    void SetImage(const Image& image);

    // Describes the objects, normalises the descriptions, optionally lets the
    // automatic parameter selection choose the search method, and builds the
    // tolerance classes on `threads` search threads (below 1 runs one; none
    // for epsilon 0, where equal descriptions are grouped). Logs each phase;
    // its stages fill ProgressTarget(): "describing objects" the first 15%,
    // then those of the class search (ClassSearch), and the progress is
    // finished with the closing line (see SetDoneLine). Returns kCompleted, kCancelled
    // (the flag was seen after describing, after the selection or by the
    // search; classes stored before it stay until the next SetImage or Run)
    // or kRefused (see Refusal(); also when the search stopped for want of
    // memory). Every Run starts from an empty collection.
    double Run(bool autoTune, const SearchParameters& parameters, int threads);
    // The same with the search settings of SetParameters.
    double Run() { return Run(autoTune_, search_parameters_, searchThreads_); }

    // The line a completed Run ends with. The default, "Done (Click on images
    // to see tolerance classes).\n", speaks to a window's user; a program with
    // nothing to click on sets its own.
    void SetDoneLine(std::string line) { doneLine_ = std::move(line); }

    // The image as the engine sees it, W x H RGB; invalid before an image is set.
    Image ColourImage() const;
    // The number of classes containing the object under pixel (x, y); 0
    // before a run, outside the image and for an object in no class.
    int ClassCountAt(int x, int y) const;
    // The colour image with the n-th class (from 1, in collection order)
    // containing the object under (x, y) drawn on it in white for colour 0,
    // black otherwise: the two outermost rows and columns of every member,
    // and the diagonals of the clicked one. With fewer than n classes (or a
    // point outside the image) the image is returned unmarked; invalid before
    // an image is set.
    Image DrawClassAt(int x, int y, int colour, int n) const;

    // The grid of the last run (empty before one).
    const SubimageGrid& Grid() const { return grid_; }

private:
    bool Refused();
    bool CreateObjects();

    PixelPlanes planes_;
    bool imageSet_ = false;
    SubimageGrid grid_;
    std::string doneLine_ = "Done (Click on images to see tolerance classes).\n";
};

}  // namespace rarure
