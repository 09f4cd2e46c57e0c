/*
 * Cuts one image into square subimages, describes each as a row of normalised features and groups
 * the rows into tolerance classes. The setters store settings, while SetImage also builds the
 * planes and drops earlier results. Run clears the results again, checks the input, fills the
 * table through CreateObjects and hands it to ConstructToleranceClasses. The query and drawing
 * methods turn a pixel into an object number through grid_ and look that number up in membership_,
 * so both must come from the same run.
 */
#include "core/tol_class_engine.h"

#include <algorithm>

#include "core/class_drawing.h"
#include "core/image_description.h"
#include "core/log.h"
#include "core/progress.h"
#include "core/tolerance_run.h"

TolClassEngine::TolClassEngine() : describeThreads_(DefaultDescribeThreads()) {}

void TolClassEngine::SetSubimageSize(int size)
{
    size_ = size;
}

void TolClassEngine::SetFeatures(FeatureMask mask, int /*count*/, double epsilon)
{
    selection_ = FeatureSelection(mask);
    // Squared here once, as the class construction takes it: 0.3 becomes 0.09.
    epsilon2_ = epsilon * epsilon;
}

void TolClassEngine::SetEdgeParameters(int scale, int threshold)
{
    edges_ = EdgeParameters{scale, threshold};
}

void TolClassEngine::SetImage(const wxImage& image)
{
    search_.ClearCancel();
    grid_ = SubimageGrid();
    descriptions_.clear();
    membership_.Clear();
    classes_.clear();
    planes_ = BuildPixelPlanes(image);
    // An image that yields an empty grey plane counts as none: Run then refuses, and the drawing
    // methods return an invalid image.
    imageSet_ = !planes_.grey.empty();
}

void TolClassEngine::SetThreads(int threads)
{
    describeThreads_ = std::max(threads, 1);
}

void TolClassEngine::Cancel()
{
    // Sets the flag under the search's lock; with no thread to wait for it
    // returns at once.
    search_.TerminateWorkers(0);
}

void TolClassEngine::TerminateWorkers(int count)
{
    search_.TerminateWorkers(count);
}

bool TolClassEngine::Refused()
{
    if (size_ < 1) {
        LogErrorPrintf("Subimage size %d is below 1 pixel; no tolerance classes calculated.\n", size_);
        return true;
    }
    if (!imageSet_) {
        LogErrorPrintf("No image to calculate tolerance classes of.\n");
        return true;
    }
    return false;
}

double TolClassEngine::Run(bool autoTune, const SearchParameters& parameters, int threads)
{
    // The automatic selection writes its choices into this copy, so the caller's block stays as it
    // was.
    used_ = parameters;
    // A run always starts from an empty collection, so classes of two runs
    // with different parameters are never mixed.
    grid_ = SubimageGrid();
    membership_.Clear();
    classes_.clear();
    if (Refused())
        return kRefused;

    LogPrintf("Creating objects from subimages ... \n");
    if (!CreateObjects())
        return kCancelled;

    if (!ConstructToleranceClasses(search_, descriptions_, grid_.Count(), selection_.Count(), epsilon2_, autoTune,
                                   used_, threads, false, classes_, membership_))
        return kCancelled;

    LogPrintf("Done (Click on images to see tolerance classes).\n");
    SetSharedProgress(100);
    return kCompleted;
}

bool TolClassEngine::CreateObjects()
{
    grid_ = SubimageGrid(planes_.width, planes_.height, size_);
    const int N = grid_.Count();
    const int F = selection_.Count();
    descriptions_.assign(static_cast<size_t>(N) * F, 0.0f);
    // One entry per feature, updated while describing and read by the normalising, which therefore
    // has to come second. The && below skips the normalising when describing was cancelled.
    std::vector<float> maxima(static_cast<size_t>(F), kMaximaStart);
    DescribeControl control;
    control.cancel = &search_.CancelFlag();
    control.threads = describeThreads_;
    return DescribeImage(evaluator_, planes_, grid_, selection_, edges_, descriptions_.data(), maxima.data(),
                         control) &&
           NormaliseDescriptions(descriptions_.data(), N, F, maxima.data(), control.cancel);
}

wxImage TolClassEngine::ColourImage() const
{
    if (!imageSet_)
        return wxImage();
    return RgbImage(planes_.width, planes_.height, planes_.colour);
}

int TolClassEngine::ClassCountAt(int x, int y) const
{
    return membership_.CountAt(grid_.ObjectAt(x, y));
}

wxImage TolClassEngine::DrawClassAt(int x, int y, int colour, int n) const
{
    if (!imageSet_)
        return wxImage();
    // The marks go on a copy, so planes_ stays unmarked and a second call does not show the class
    // drawn by the first.
    std::vector<std::uint8_t> work = planes_.colour;
    const int k = grid_.ObjectAt(x, y);
    if (const ToleranceClass* members = membership_.NthAt(k, n)) {
        const std::uint8_t pen = ClassPen(colour);
        for (int m : *members)
            DrawClassMember(work, planes_.width, grid_.Bounds(m), m == k, pen);
    }
    return RgbImage(planes_.width, planes_.height, work);
}
