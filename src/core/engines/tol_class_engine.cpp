/*
 * Finds the tolerance classes of one image and draws a chosen class on it. SetImage prepares the
 * pixel planes, and Run then checks the settings, describes and normalises the objects and hands
 * them to the class search. The lookups by pixel go through the grid of the last run, so they
 * belong after Run.
 */
#include "core/engines/tol_class_engine.h"

#include "core/image/class_drawing.h"
#include "core/probes/image_description.h"
#include "core/util/log.h"
#include "core/util/progress.h"
#include "core/util/run_limits.h"

namespace rarure {

namespace {

// The share of a run that describing the objects fills; the classes fill the rest.
constexpr double kDescribingShare = 0.15;

} // namespace

void TolClassEngine::SetImage(const Image& image)
{
    StartNewImage();
    StartNewRun();
    grid_ = SubimageGrid();
    planes_ = BuildPixelPlanes(image);
    // Empty grey planes mean the image could not be used. The planes are kept even so, because
    // Refused takes the reason from them.
    imageSet_ = !planes_.grey.empty();
}

bool TolClassEngine::Refused()
{
    std::string reason;
    if (size_ < 1)
        reason = Format("Subimage size %d is below 1 pixel; no tolerance classes calculated", size_);
    else if (selection_.Empty())
        reason = kNoProbeFunctionMessage;
    else if (!imageSet_)
        reason = planes_.refusal.Ok() ? "No image to calculate tolerance classes of" : planes_.refusal.Reason();
    else
        reason = DescriptionTableRefusal(SubimageGrid(planes_.width, planes_.height, size_).Count(), selection_.Count());
    refusal_ = reason.empty() ? Status() : Status::Refused(reason);
    return !refusal_.Ok();
}

double TolClassEngine::Run(bool autoTune, const SearchParameters& parameters, int threads)
{
    // A run always starts from an empty collection, so classes of two runs
    // with different parameters are never mixed.
    grid_ = SubimageGrid();
    ForgetClasses();
    if (Refused())
        return kRefused;

    LogPrintf("Creating objects from subimages ... \n");
    if (!CreateObjects())
        return kCancelled;

    // The search reports a cancel and a lack of memory alike as false; RefusedForMemory tells
    // which it was.
    if (!ConstructClasses(grid_.Count(), autoTune, parameters, threads, Share(kDescribingShare, 1.0)))
        return RefusedForMemory() ? kRefused : kCancelled;

    // The line is set by the caller, so it is passed as an argument; as the format itself, a
    // percent sign in it would be misread.
    LogPrintf("%s", doneLine_.c_str());
    ProgressTarget().Finish();
    return kCompleted;
}

bool TolClassEngine::CreateObjects()
{
    grid_ = SubimageGrid(planes_.width, planes_.height, size_);
    const int N = grid_.Count();
    const int F = selection_.Count();
    // One row of F values per object, in object order. The cast keeps the product N * F from
    // overflowing an int.
    descriptions_.assign(static_cast<size_t>(N) * F, 0.0f);
    std::vector<float> maxima(static_cast<size_t>(F), kMaximaStart);
    const ProgressShare describing = Share(0.0, kDescribingShare);
    describing.Begin("describing objects", N);
    const DescribeControl control = Describing(describing);
    // Normalising needs the maxima over the whole image, so it runs only when describing went
    // through to the end. A false from either step makes Run return kCancelled.
    return DescribeImage(evaluator_, planes_, grid_, selection_, edges_, descriptions_.data(), maxima.data(),
                         control) &&
           NormaliseDescriptions(descriptions_.data(), N, F, maxima.data(), control.cancel);
}

Image TolClassEngine::ColourImage() const
{
    if (!imageSet_)
        return Image();
    return Image(planes_.width, planes_.height, planes_.colour);
}

int TolClassEngine::ClassCountAt(int x, int y) const
{
    return Membership().CountAt(grid_.ObjectAt(x, y));
}

Image TolClassEngine::DrawClassAt(int x, int y, int colour, int n) const
{
    if (!imageSet_)
        return Image();
    // Drawn on a copy, so marks of an earlier click do not pile up and ColourImage stays unmarked.
    std::vector<std::uint8_t> work = planes_.colour;
    const int k = grid_.ObjectAt(x, y);
    const ClassView members = Membership().NthAt(k, n);
    if (!members.empty()) {
        const std::uint8_t pen = ClassPen(colour);
        // Only the clicked object passes true for m == k, which sets it apart from the other
        // members.
        for (int m : members)
            DrawClassMember(work, planes_.width, grid_.Bounds(m), m == k, pen);
    }
    return Image(planes_.width, planes_.height, work);
}

}  // namespace rarure
