/*
 * Compares two images through the tolerance classes of their pooled objects. The query image is
 * set first, then the compared image, which also describes both and normalises them together; the
 * nearness measure then builds the classes that the Hausdorff and Hamming measures read. The
 * objects of both images share one numbering, the first image's before the second's, and class
 * members, description rows and clicks all rely on it. The raw descriptions of the query image are
 * kept, so one query can be compared with many images without describing it again.
 */
#include "core/engines/tol_ni_engine.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "core/image/class_drawing.h"
#include "core/util/log.h"
#include "core/classes/nearness_measures.h"
#include "core/util/run_limits.h"

namespace rarure {

namespace {

// The shares of one comparison's progress: describing up to kDescribedAt,
// the classes to kClassesAt, tNM to kNearnessAt, tHD to kHausdorffAt and
// tHM the rest. tHD takes the larger part of the measures: it compares the
// members of each class pair by pair.
constexpr double kDescribedAt = 0.15;
constexpr double kClassesAt = 0.72;
constexpr double kNearnessAt = 0.75;
constexpr double kHausdorffAt = 0.97;

} // namespace

void TolNIEngine::SetImagePair(const Image& a, const Image& b)
{
    // The query has to come first: setting it throws away the compared image, and SetComparedImage
    // reads the query's planes.
    SetQueryImage(a);
    SetComparedImage(b);
}

void TolNIEngine::SetQueryImage(const Image& a)
{
    // The cancel flag is left for SetComparedImage to clear, so a cancel
    // that comes between the two calls still stops the comparison.
    StartNewRun();
    ForgetClasses();
    descriptions_.clear();
    a_ = ImageData();
    b_ = ImageData();
    // Drops the kept descriptions, so the next comparison must describe the new query image.
    query_ = QueryDescriptions();
    // Until a compared image is accepted there is no pair, and this refusal makes the measures and
    // image getters say so.
    pairRefusal_ = Status::Refused(kNoPairReason);
    a_.planes = BuildPixelPlanes(a);
}

// Tells whether the kept query rows still fit the present settings. The edge parameters count only
// when a selected probe function needs the edge map; otherwise changing them does not force a new
// description.
bool TolNIEngine::QueryDescribed() const
{
    if (!query_.valid || query_.size != size_ || query_.mask != selection_.Mask())
        return false;
    return !selection_.NeedsEdgeMap() ||
           (query_.edges.scale == edges_.scale && query_.edges.threshold == edges_.threshold);
}

void TolNIEngine::SetComparedImage(const Image& b)
{
    StartNewImage();
    a_.grid = SubimageGrid();
    b_ = ImageData();
    if (size_ < 1) {
        pairRefusal_ = Status::Refused(Format("Subimage size %d is below 1 pixel; the images were not compared", size_));
        return;
    }
    if (selection_.Empty()) {
        pairRefusal_ = Status::Refused(kNoProbeFunctionMessage);
        return;
    }
    b_.planes = BuildPixelPlanes(b);
    if (a_.planes.grey.empty() || b_.planes.grey.empty()) {
        // The first image's own reason wins over the second's; the general one serves when neither
        // image gave any.
        pairRefusal_ = !a_.planes.refusal.Ok()   ? a_.planes.refusal
                       : !b_.planes.refusal.Ok() ? b_.planes.refusal
                                                 : Status::Refused(kNoPairReason);
        b_ = ImageData();
        return;
    }
    for (ImageData* side : {&a_, &b_}) {
        side->grid = SubimageGrid(side->planes.width, side->planes.height, size_);
        // Starts out as the unmarked image, so ClassImage has something to show before the first
        // click.
        side->drawn = side->planes.colour;
    }
    const int F = selection_.Count();
    // Summed in 64 bits, since two grids that each fit an int may together exceed it.
    const std::int64_t objects = std::int64_t{a_.grid.Count()} + b_.grid.Count();
    const std::string table = DescriptionTableRefusal(static_cast<std::uint64_t>(objects), F);
    // Checked before the table is allocated. The grids and the second image are dropped, but the
    // query's planes stay, so a smaller compared image can still follow.
    if (!table.empty()) {
        a_.grid = SubimageGrid();
        b_ = ImageData();
        pairRefusal_ = Status::Refused(table);
        return;
    }
    // The pair counts as accepted before describing starts, so a cancel below leaves the images
    // available while the cancel flag stops the measure.
    pairRefusal_ = Status();

    LogPrintf("Creating objects from subimages ... \n");
    const int NA = a_.grid.Count();
    const int N = NA + b_.grid.Count();
    const size_t rowsA = static_cast<size_t>(NA) * F;
    descriptions_.assign(static_cast<size_t>(N) * F, 0.0f);
    const bool describeA = !QueryDescribed();
    const ProgressShare describing = Share(0.0, kDescribedAt);
    // Only the objects really described are counted, so progress still fills its share when the
    // query is reused. With 100 objects in each image the total is 200 the first time and 100
    // after that.
    describing.Begin("describing objects", (describeA ? NA : 0) + b_.grid.Count());
    if (describeA) {
        const DescribeControl control = Describing(describing);
        // Reset first and marked valid only after describing has finished, so a cancel in between
        // cannot leave half-filled rows that look reusable.
        query_ = QueryDescriptions();
        query_.rows.assign(rowsA, 0.0f);
        query_.maxima.assign(static_cast<size_t>(F), kMaximaStart);
        if (!DescribeImage(evaluator_, a_.planes, a_.grid, selection_, edges_, query_.rows.data(),
                           query_.maxima.data(), control))
            return;
        query_.valid = true;
        query_.size = size_;
        query_.mask = selection_.Mask();
        query_.edges = edges_;
    }
    // The second image's progress starts after the query's objects, or at 0 when those were
    // reused.
    const DescribeControl control = Describing(describing, describeA ? NA : 0);
    // Describing B on from A's maxima gives the maxima over both images, as
    // describing A and B in one go does: a maximum does not depend on the order.
    std::copy(query_.rows.begin(), query_.rows.end(), descriptions_.begin());
    // A copy, because describing the second image raises these values while query_ must keep the
    // maxima of the query alone for the next comparison.
    std::vector<float> maxima = query_.maxima;
    // The second image's rows follow the query's in the same table. Normalising then covers all N
    // rows with the joint maxima, so that values from both images are on one scale.
    if (DescribeImage(evaluator_, b_.planes, b_.grid, selection_, edges_, descriptions_.data() + rowsA,
                      maxima.data(), control))
        NormaliseDescriptions(descriptions_.data(), N, F, maxima.data(), control.cancel);
}

bool TolNIEngine::Refused()
{
    refusal_ = pairRefusal_;
    return !refusal_.Ok();
}

double TolNIEngine::ComputeNearnessMeasure(bool autoTune, const SearchParameters& parameters, int threads)
{
    // Every comparison starts from an empty collection, so classes of two
    // comparisons with different parameters are never mixed.
    ForgetClasses();
    refusal_ = Status();
    // Asked before the refusal and before any class is built, because a cancel while describing
    // leaves the description table incomplete.
    if (Cancelled())
        return kCancelled;
    if (Refused())
        return kRefused;

    const int NA = a_.grid.Count();
    const int N = NA + b_.grid.Count();
    // Builds classes over the objects of both images at once, so a class can hold members of
    // either or both.
    if (!ConstructClasses(N, autoTune, parameters, threads, Share(kDescribedAt, kClassesAt)))
        return RefusedForMemory() ? kRefused : kCancelled;

    LogPrintf("Calculating nearness measure ... \n");
    // NA tells the measure where the first image's objects end within each class.
    const double tNM = ToleranceNearnessMeasure(classes_, NA, Share(kClassesAt, kNearnessAt));
    // A cancel during the measure replaces its value, so a figure from an interrupted calculation
    // is not returned.
    return Cancelled() ? kCancelled : tNM;
}

// Works on the classes left by ComputeNearnessMeasure, so that has to run first for the same pair.
// Its share of the progress begins where the nearness measure ends.
double TolNIEngine::ComputeHausdorffMeasure()
{
    return ToleranceHausdorffMeasure(classes_, descriptions_.data(), selection_.Count(), a_.grid.Count(),
                                     Describing().threads, Share(kNearnessAt, kHausdorffAt));
}

// Also needs the classes of ComputeNearnessMeasure, and fills the last share of the progress.
double TolNIEngine::ComputeHammingMeasure()
{
    return ToleranceHammingMeasure(classes_, descriptions_.data(), selection_.Count(), a_.grid.Count(), epsilon2_,
                                   Share(kHausdorffAt, 1.0));
}

// Gives null while the pair is refused and for a number other than 1 or 2, so the getters need
// only this one test.
const TolNIEngine::ImageData* TolNIEngine::ImageNumber(int which) const
{
    if (!pairRefusal_.Ok())
        return nullptr;
    return which == 1 ? &a_ : which == 2 ? &b_ : nullptr;
}

Image TolNIEngine::ColourImage(int which) const
{
    const ImageData* image = ImageNumber(which);
    if (!image)
        return Image();
    return Image(image->planes.width, image->planes.height, image->planes.colour);
}

int TolNIEngine::ClassCountAt(int x, int y, int which) const
{
    const ImageData* image = ImageNumber(which);
    if (!image)
        return 0;
    const int local = image->grid.ObjectAt(x, y);
    if (local < 0)
        return 0;
    // Turns the position within one image into the shared numbering. If the first image has 100
    // objects, object 5 of the second is (2 - 1) * 100 + 5 = 105.
    return Membership().CountAt((which - 1) * a_.grid.Count() + local);
}

void TolNIEngine::DrawClassAt(int x, int y, int which, int colour, int n)
{
    const ImageData* image = ImageNumber(which);
    if (!image)
        return;
    // Both images are wiped, as the last class may have been drawn on both. This comes before the
    // lookup, so a click outside the objects clears the marks.
    a_.drawn = a_.planes.colour;
    b_.drawn = b_.planes.colour;
    const int local = image->grid.ObjectAt(x, y);
    if (local < 0)
        return;
    const int NA = a_.grid.Count();
    const int k = (which - 1) * NA + local;
    const ClassView members = Membership().NthAt(k, n);
    if (members.empty())
        return;
    const std::uint8_t pen = ClassPen(colour);
    for (int m : members) {
        // Members below NA belong to the first image; the rest are shifted back by NA to find
        // their place in the second image's grid. The comparison with k stays in the shared
        // numbering, so just the clicked object is singled out.
        ImageData& side = m < NA ? a_ : b_;
        DrawClassMember(side.drawn, side.planes.width, side.grid.Bounds(m < NA ? m : m - NA), m == k, pen);
    }
}

Image TolNIEngine::ClassImage(int which) const
{
    const ImageData* image = ImageNumber(which);
    if (!image)
        return Image();
    return Image(image->planes.width, image->planes.height, image->drawn);
}

}  // namespace rarure
