/*
 * Cuts an image into subimage objects, describes each by its selected probe functions, groups
 * equal descriptions into classes and paints each class in a colour of its own. Data passes from
 * planes_ through grid_ and descriptions_ to classes_ and classOf_, and from there to quotient_,
 * which later serves as the record of class colours for highlighting. Each stage reads what the
 * one before it left in the members, so the order is TakePlanes, CreateObjects, ComputeClasses,
 * ColourClasses. An atomic flag lets another thread stop the work between steps.
 */
#include "core/engines/equivalence_engine.h"

#include <algorithm>
#include <exception>

#include "core/classes/description_groups.h"
#include "core/probes/image_description.h"
#include "core/util/log.h"
#include "core/image/magick_image.h"
#include "core/util/progress.h"
#include "core/util/run_limits.h"

namespace rarure {

namespace {

// The opacity of the class tint on the library's 0..255 scale (0 is opaque).
constexpr std::uint8_t kTintOpacity = 75;

} // namespace

EquivalenceEngine::EquivalenceEngine()
    : threads_(DefaultDescribeThreads()), colours_(TimeColourSeed())
{
}

void EquivalenceEngine::SetSubimageSize(int size)
{
    size_ = size;
}

void EquivalenceEngine::SetFeatures(FeatureMask mask, int /*count*/)
{
    selection_ = FeatureSelection(mask);
}

void EquivalenceEngine::SetEdgeParameters(int scale, int threshold)
{
    edges_ = EdgeParameters{scale, threshold};
}

void EquivalenceEngine::SetThreads(int threads)
{
    threads_ = std::max(threads, 1);
}

void EquivalenceEngine::SetParameters(const DescribeParameters& parameters)
{
    SetSubimageSize(parameters.subimageSize);
    SetFeatures(parameters.features, parameters.Count());
    SetEdgeParameters(parameters.edges.scale, parameters.edges.threshold);
    // Checked here because SetThreads would raise a smaller count to 1 instead of keeping the
    // current setting.
    if (parameters.threads >= 1)
        SetThreads(parameters.threads);
}

void EquivalenceEngine::SeedColours(unsigned seed)
{
    colours_.seed(seed);
}

Status EquivalenceEngine::ImageRefusal() const
{
    if (selection_.Empty())
        return Status::Refused(kNoProbeFunctionMessage);
    // Counts objects on a temporary grid, because grid_ is not set until CreateObjects.
    const std::string table =
        DescriptionTableRefusal(SubimageGrid(planes_.width, planes_.height, size_).Count(), selection_.Count());
    return table.empty() ? Status() : Status::Refused(table);
}

void EquivalenceEngine::Cancel()
{
    // Relaxed order is enough because the flag publishes no other data.
    cancel_.store(true, std::memory_order_relaxed);
}

void EquivalenceEngine::TakePlanes(PixelPlanes planes)
{
    planes_ = std::move(planes);
    // Tested on planes_, since the parameter has already been moved from.
    imageSet_ = !planes_.grey.empty();
    ForgetClasses();
    descriptions_.clear();
    quotient_.assign(planes_.colour.size(), 0);
}

void EquivalenceEngine::ForgetClasses()
{
    // The description table is left alone here; TakePlanes clears it and CreateObjects overwrites
    // it.
    grid_ = SubimageGrid();
    classes_.clear();
    classOf_.clear();
}

void EquivalenceEngine::CreateObjects()
{
    grid_ = SubimageGrid(planes_.width, planes_.height, size_);
    const int N = grid_.Count();
    const int F = selection_.Count();
    descriptions_.assign(static_cast<size_t>(N) * F, 0.0f);
    // DescribeImage is handed an array for maxima as well, but nothing here reads it afterwards.
    std::vector<float> unusedMaxima(static_cast<size_t>(F), kMaximaStart);
    DescribeControl control;
    control.cancel = &cancel_;
    control.threads = threads_;
    const ProgressShare describing = Share(0.0, kDescribedAt);
    describing.Begin("describing objects", N);
    control.onObject = [describing](int described) { describing.SetDone(described); };
    DescribeImage(evaluator_, planes_, grid_, selection_, edges_, descriptions_.data(), unusedMaxima.data(), control);
}

bool EquivalenceEngine::DescribeAndGroup()
{
    LogPrintf("Creating objects from subimages ... \n");
    CreateObjects();
    if (Cancelled())
        return false;
    LogPrintf("Calculating equivalence classes ... \n");
    ComputeClasses();
    return !Cancelled();
}

void EquivalenceEngine::ComputeClasses()
{
    const int N = grid_.Count();
    const int F = selection_.Count();
    // Done before the early returns, so classOf_ has one entry per object, with -1 for those no
    // class has taken.
    classOf_.assign(static_cast<size_t>(N), -1);
    if (static_cast<long long>(N) * F < 1)
        return;  // no probe function: no object has a description to key

    DescriptionGroups groups;
    const ProgressShare grouping = Share(kDescribedAt, kGroupedAt);
    grouping.Begin("equivalence classes", N);
    // Returning false on a cancel makes GroupEqualDescriptions empty the groups, so a run stopped
    // here has no classes at all.
    const bool grouped = GroupEqualDescriptions(descriptions_.data(), N, F, [&](int done) {
        grouping.SetDone(done);
        return !Cancelled();
    }, groups);
    if (!grouped)
        return;
    classes_.reserve(groups.size());
    for (auto& group : groups) {
        for (int k : group)
            classOf_[k] = static_cast<int>(classes_.size());
        classes_.push_back(std::move(group));
        if (Cancelled())
            return;
    }
}

bool EquivalenceEngine::ColourClasses(const std::function<void(int coloured, int count)>& afterClass)
{
    const int W = planes_.width;
    quotient_.assign(planes_.colour.size(), 0);
    // Painting goes to a separate buffer that is swapped in only after the last class, so a cancel
    // seen after any class leaves quotient_ black.
    std::vector<std::uint8_t> painted(quotient_.size(), 0);
    const int count = static_cast<int>(classes_.size());
    for (int i = 0; i < count; ++i) {
        // Three successive values of the generator: red, green, blue.
        const std::array<std::uint8_t, 3> colour = NextClassColour(colours_);
        for (int k : classes_[i]) {
            const ObjectBounds b = grid_.Bounds(k);
            for (int r = b.r0; r < b.r1; ++r) {
                // Three bytes per pixel, row by row: with W = 100, r = 2 and c0 = 5 the row of the
                // object starts at byte 3 * 205 = 615.
                std::uint8_t* pixel = painted.data() + 3 * (static_cast<size_t>(r) * W + b.c0);
                for (int c = b.c0; c < b.c1; ++c, pixel += 3)
                    std::copy(colour.begin(), colour.end(), pixel);
            }
        }
        if (Cancelled())
            return false;  // the quotient image stays black
        afterClass(i + 1, count);
    }
    quotient_.swap(painted);
    return true;
}

Image EquivalenceEngine::QuotientImage() const
{
    if (!imageSet_)
        return Image();
    return Image(planes_.width, planes_.height, quotient_);
}

void EquivalenceEngine::ObjectColour(int k, std::uint8_t rgb[3]) const
{
    const ObjectBounds b = grid_.Bounds(k);
    // The top left pixel is enough, because ColourClasses fills an object's whole rectangle with
    // one colour. Before a completed painting this reads black. The index k must belong to grid_.
    const std::uint8_t* pixel = quotient_.data() + 3 * (static_cast<size_t>(b.r0) * planes_.width + b.c0);
    std::copy(pixel, pixel + 3, rgb);
}

void EquivalenceEngine::CopyObject(int k, const std::uint8_t* from, std::uint8_t* to) const
{
    const ObjectBounds b = grid_.Bounds(k);
    const size_t W = static_cast<size_t>(planes_.width);
    for (int r = b.r0; r < b.r1; ++r) {
        // Source and target share one offset, so both buffers must have the width of planes_.
        const size_t start = 3 * (r * W + b.c0);
        std::copy(from + start, from + start + 3 * static_cast<size_t>(b.Columns()), to + start);
    }
}

Image EquivalenceEngine::HighlightClassOver(const Image& base, int x, int y) const
{
    const int k = grid_.ObjectAt(x, y);
    if (!base.IsValid() || k < 0)  // before a run the grid is empty and holds no pixel
        return base;

    std::uint8_t colour[3];
    ObjectColour(k, colour);
    // The whole copy is tinted first, and the objects of other classes then get their pixels back
    // from base, which therefore has to stay unchanged and match the size of planes_.
    Image tinted = base;
    const Status composited = CompositeSolidOver(tinted, 0, 0, base.Width(), base.Height(), colour[0], colour[1],
                                                 colour[2], kTintOpacity);
    if (!composited) {
        LogErrorPrintf("The imaging library could not tint the class: %s\n", composited.Reason().c_str());
        return base;
    }

    // Only the clicked class stays tinted. When no class holds the object (a
    // run that did not finish its classes) the whole image stays tinted.
    const int clicked = k < static_cast<int>(classOf_.size()) ? classOf_[k] : -1;
    // A class number here means ComputeClasses has sized classOf_ to the grid, so indexing it by j
    // stays in range. The bounds check above covers a run cancelled after CreateObjects but before
    // ComputeClasses, when grid_ is set and classOf_ is still empty.
    if (clicked >= 0) {
        for (int j = 0; j < grid_.Count(); ++j) {
            if (classOf_[j] >= 0 && classOf_[j] != clicked)
                CopyObject(j, base.Rgb(), tinted.Rgb());
        }
    }
    return tinted;
}

}  // namespace rarure
