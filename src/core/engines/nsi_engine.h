#pragma once

// The Near Set Index of a segmentation: the Shannon entropy, in bits, of the
// equivalence classes of the objects that lie wholly inside the segment.

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/image/image.h"

#include "core/engines/equivalence_engine.h"

namespace rarure {

// Configured by the setters, then Run on a worker thread; the image getters
// are for the GUI thread once Run has returned. The usual order is
// SetSubimageSize, SetFeatures, SetEdgeParameters, SetImages, Run; the
// setters, the quotient image and the class accessors are EquivalenceEngine's.
//
// The segment is every pixel of the segmentation image whose red byte is 255,
// whatever its green and blue: white, pure red and a grey of 255 count, cyan
// does not. An object lies inside the segment when all its pixels are segment
// pixels, and touches it when at least one is.
//
// Cancelling: Cancel sets a flag that stays set until the engine is given new
// images or a new segmentation, which clear it; runs do not. A cancel that
// arrives while the worker is still setting the images therefore stops the
// run that follows.
class NsiEngine : public EquivalenceEngine {
public:
    NsiEngine() = default;

    // "" when the segmentation has the image's size; otherwise the reason to
    // refuse it, naming both sizes (a sentence without a final full stop). The engine indexes the segmentation with
    // the image's grid, so it never takes one of another size.
    static std::string SizeMismatch(const Image& image, const Image& segmentation);

    // The image to analyse and its segmentation (alpha is ignored): builds the
    // pixel planes, keeps the segmentation's RGB bytes, clears the cancel and
    // forgets the classes, descriptions and images of any earlier run.
    // Refuses, leaving the engine as it was, when either image is missing,
    // their sizes differ or the image cannot be converted.
    Status SetImages(const Image& image, const Image& segmentation);
    // Replaces only the segmentation, keeping the image, its classes and the
    // quotient image, so that EvaluateSegmentation can score it without
    // describing the image again. Clears the cancel. Refuses as SetImages
    // does (also when no image was set), leaving the engine as it was.
    Status SetSegmentation(const Image& segmentation);
    // The segmentation given last, as a new RGB image, never changed by a run;
    // invalid before one was set.
    Image SegmentImage() const;

    // Sets `nsi` to 0, then describes the objects, computes the classes (as
    // the equivalence class engine does), the NSI of the segment and paints
    // the quotient image and the segment view, logging each phase. With
    // `erode` the view shows in class colours the objects lying wholly inside
    // the segment; otherwise every class with an object touching it. The NSI
    // does not depend on `erode`. Its stages fill ProgressTarget() as the
    // equivalence class engine's do, the last being "painting classes"
    // (the quotient image, then the segment view); the caller finishes the
    // progress once it has taken the results. Returns kCompleted,
    // kCancelled (with `nsi` 0) when the cancel was seen after describing,
    // computing classes or the NSI, or kRefused (see Refusal()). A cancel seen while painting
    // leaves the quotient image or the segment view black and still returns
    // kCompleted (the window shows no results after a cancel).
    double Run(bool erode, double& nsi);
    // The NSI and the segment view of the current segmentation over the
    // classes and class colours of the last completed Run: what Run gives on
    // the same image with this segmentation (and the same colour seed),
    // without describing the image again. Returns as Run does; kRefused when
    // no Run has completed since the image was set.
    double EvaluateSegmentation(bool erode, double& nsi);

    // One segmentation's index and view over the classes of the last
    // completed Run.
    struct SegmentEvaluation {
        double nsi = 0;
        int objectsInside = 0;
        int classesInside = 0;
        Image view;  // when asked for; invalid otherwise
    };
    // What SetSegmentation(segmentation) and EvaluateSegmentation(erode)
    // give (the same index, counts and view to the last bit, the same log
    // lines), without changing the engine: several segmentations can be
    // evaluated at once from several threads between runs. The view is
    // painted only with `paintView`; no progress is reported. Refuses
    // as those two do; kCancelled (a refusal saying so) when `stop` is seen
    // set.
    Status EvaluateSegmentationOf(const Image& segmentation, bool erode, bool paintView, SegmentEvaluation& out,
                                  const std::atomic<bool>* stop = nullptr) const;

    // The segment view of the last run, W x H RGB: black before one; invalid
    // when no images were set.
    Image SegmentView() const;
    // The segment view with the class of the object under pixel (x, y) tinted
    // in its class colour, as the equivalence class engine tints the grey
    // image. A point in the first pixel row or column, outside the image, or
    // before a run gives the plain segment view.
    Image HighlightClassAt(int x, int y) const;

    // Of the last NSI: the objects lying wholly inside the segment, and the
    // classes they belong to.
    int ObjectsInside() const { return objectsInside_; }
    int ClassesInside() const { return classesInside_; }

private:
    // Where an object lies with respect to the segment.
    enum Place : std::uint8_t { kOutside, kTouching, kInside };

    // "" when `segmentation` is a valid image of width x height pixels, else why not.
    static std::string SegmentationRefusal(const Image& segmentation, int width, int height);
    bool Refused(bool needClasses);
    // Keeps the RGB bytes of a segmentation that passed SegmentationRefusal,
    // clears the cancel and forgets the segment view and the places.
    void KeepSegmentation(const Image& segmentation);
    // The place of every object of the grid in the segmentation's RGB
    // bytes; `inside` counts those inside.
    std::vector<Place> PlaceObjects(const std::uint8_t* segmentation, int& inside) const;
    // Logs the phase line and computes the NSI of the placed objects, and
    // the classes inside; 0 when `stopped` says so.
    double ComputeNsi(const std::vector<Place>& places, int& classesInside,
                      const std::function<bool()>& stopped) const;
    // The segment view from the quotient image; stops, leaving it black, when
    // `stopped` says so in the erode form. With `progress` it raises the
    // units done of ProgressTarget()'s stage as it goes.
    std::vector<std::uint8_t> PaintSegmentView(const std::vector<Place>& places, bool erode,
                                               const std::function<bool()>& stopped, bool progress) const;
    // The same three on the kept segmentation, into the members.
    void PlaceObjects();
    double ComputeNsi();
    void PaintSegmentView(bool erode);

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint8_t> segmentation_;  // RGB, 3 bytes per pixel
    std::vector<std::uint8_t> segmentView_;   // RGB, 3 bytes per pixel
    std::vector<Place> places_;               // per object
    bool classesComplete_ = false;            // classes and quotient image of a completed Run
    int objectsInside_ = 0;
    int classesInside_ = 0;
};

}  // namespace rarure
