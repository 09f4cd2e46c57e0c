/*
 * Measures how near two images are by putting the objects of both into one description table and
 * building tolerance classes over the whole. Rows 0 to NA - 1 belong to the first image and the
 * rest to the second, and the same numbering runs through the classes, the measures and the
 * drawing. SetImagePair prepares the table or records why it cannot, and ComputeNearnessMeasure
 * reports that refusal or builds the classes. The Hausdorff and Hamming measures only read those
 * classes, so they have to follow it. DrawClassAt marks the stored `drawn` planes, which
 * ClassImage then returns.
 */
#include "core/tol_ni_engine.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>

#include "core/class_drawing.h"
#include "core/log.h"
#include "core/nearness_measures.h"
#include "core/run_limits.h"

void TolNIEngine::SetImagePair(const wxImage& a, const wxImage& b)
{
    StartNewImage();
    a_ = Image();
    b_ = Image();
    // Kept apart from size_ so that Refused later names the size that was checked here, even if
    // another has been set since.
    refusedSize_ = size_;
    refusedTable_.clear();
    if (size_ < 1) {
        refusal_ = Refusal::kSize;
        return;
    }
    if (selection_.Empty()) {
        refusal_ = Refusal::kNoProbeFunction;
        return;
    }
    for (auto [image, side] : {std::pair{&a, &a_}, std::pair{&b, &b_}}) {
        side->planes = BuildPixelPlanes(*image);
        side->grid = SubimageGrid(side->planes.width, side->planes.height, size_);
        side->drawn = side->planes.colour;
    }
    const int F = selection_.Count();
    // Added in 64 bits, since two counts that each fit an int can have a sum that does not: 1.5
    // billion twice is 3 billion, above the int limit of 2,147,483,647.
    const std::int64_t objects = std::int64_t{a_.grid.Count()} + b_.grid.Count();
    // Checked only when both images have pixels, so a missing image is reported as such and not as
    // a table problem.
    if (!a_.planes.grey.empty() && !b_.planes.grey.empty())
        refusedTable_ = DescriptionTableRefusal(static_cast<std::uint64_t>(objects), F);
    if (a_.planes.grey.empty() || b_.planes.grey.empty() || !refusedTable_.empty()) {
        a_ = Image();
        b_ = Image();
        refusal_ = refusedTable_.empty() ? Refusal::kNoImage : Refusal::kTable;
        return;
    }
    refusal_ = Refusal::kNone;

    LogPrintf("Creating objects from subimages ... \n");
    const int NA = a_.grid.Count();
    const int N = NA + b_.grid.Count();
    descriptions_.assign(static_cast<size_t>(N) * F, 0.0f);
    // One set of maxima for both images, so both are scaled alike.
    std::vector<float> maxima(static_cast<size_t>(F), kMaximaStart);
    const DescribeControl control = Describing();
    // The second image's rows start NA * F floats into the table: with 100 objects and 5 features,
    // at float 500. Normalising waits until both images have contributed to the maxima. If
    // describing is cancelled, nothing is returned from here; ComputeNearnessMeasure checks for
    // the cancel itself.
    if (DescribeImage(evaluator_, a_.planes, a_.grid, selection_, edges_, descriptions_.data(), maxima.data(),
                      control) &&
        DescribeImage(evaluator_, b_.planes, b_.grid, selection_, edges_,
                      descriptions_.data() + static_cast<size_t>(NA) * F, maxima.data(), control))
        NormaliseDescriptions(descriptions_.data(), N, F, maxima.data(), control.cancel);
}

bool TolNIEngine::Refused()
{
    switch (refusal_) {
    case Refusal::kNone:
        return false;
    case Refusal::kSize:
        LogErrorPrintf("Subimage size %d is below 1 pixel; the images were not compared.\n", refusedSize_);
        return true;
    case Refusal::kNoProbeFunction:
        LogErrorPrintf("%s.\n", kNoProbeFunctionMessage);
        return true;
    case Refusal::kNoImage:
        LogErrorPrintf("Two images are needed to calculate the nearness measures; the images were not compared.\n");
        return true;
    case Refusal::kTable:
        LogErrorPrintf("%s.\n", refusedTable_.c_str());
        return true;
    }
    // Reached only for a value outside the cases above, which counts as a refusal.
    return true;
}

double TolNIEngine::ComputeNearnessMeasure(bool autoTune, const SearchParameters& parameters, int threads)
{
    // Every comparison starts from an empty collection, so classes of two
    // comparisons with different parameters are never mixed.
    ForgetClasses();
    // Tested before the refusal, so a cancelled comparison logs no error.
    if (Cancelled())
        return kCancelled;
    if (Refused())
        return kRefused;

    const int NA = a_.grid.Count();
    const int N = NA + b_.grid.Count();
    if (!ConstructClasses(N, autoTune, parameters, threads, true))
        return kCancelled;

    LogPrintf("Calculating nearness measure ... \n");
    const double tNM = ToleranceNearnessMeasure(classes_, NA);
    // A cancel that arrives during the calculation discards the finished value.
    return Cancelled() ? kCancelled : tNM;
}

double TolNIEngine::ComputeHausdorffMeasure()
{
    return ToleranceHausdorffMeasure(classes_, descriptions_.data(), selection_.Count(), a_.grid.Count(),
                                     Describing().threads);
}

double TolNIEngine::ComputeHammingMeasure()
{
    return ToleranceHammingMeasure(classes_, descriptions_.data(), selection_.Count(), a_.grid.Count(), epsilon2_);
}

// The gate for the query and drawing methods: null for a refused pair and for any number other
// than 1 or 2, so callers can use `which` in arithmetic afterwards.
const TolNIEngine::Image* TolNIEngine::ImageNumber(int which) const
{
    if (refusal_ != Refusal::kNone)
        return nullptr;
    return which == 1 ? &a_ : which == 2 ? &b_ : nullptr;
}

wxImage TolNIEngine::ColourImage(int which) const
{
    const Image* image = ImageNumber(which);
    if (!image)
        return wxImage();
    return RgbImage(image->planes.width, image->planes.height, image->planes.colour);
}

int TolNIEngine::ClassCountAt(int x, int y, int which) const
{
    const Image* image = ImageNumber(which);
    if (!image)
        return 0;
    const int local = image->grid.ObjectAt(x, y);
    if (local < 0)
        return 0;
    // Turns the image's own object number into a table row: with NA = 100, object 7 of image 2 is
    // row 107, while in image 1 it stays 7.
    return Membership().CountAt((which - 1) * a_.grid.Count() + local);
}

void TolNIEngine::DrawClassAt(int x, int y, int which, int colour, int n)
{
    const Image* image = ImageNumber(which);
    if (!image)
        return;
    // Both images are restored before the point is looked up, so a click outside the grid or on an
    // object with no such class still removes the earlier marks.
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
    // A class can span both images, so each member picks its own side: with NA = 100, member 107
    // is drawn on the second image as object 7. The comparison with k uses table rows, so only the
    // clicked object matches.
    for (int m : members) {
        Image& side = m < NA ? a_ : b_;
        DrawClassMember(side.drawn, side.planes.width, side.grid.Bounds(m < NA ? m : m - NA), m == k, pen);
    }
}

wxImage TolNIEngine::ClassImage(int which) const
{
    const Image* image = ImageNumber(which);
    if (!image)
        return wxImage();
    return RgbImage(image->planes.width, image->planes.height, image->drawn);
}
