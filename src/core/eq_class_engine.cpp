/*
 * Splits an image into square subimages, describes each by its selected probe functions, groups
 * those with equal descriptions and paints each group in a random colour. Run drives these steps
 * in order: the grid sizes the description table, the table yields classes_ and classOf_, and the
 * classes are painted into quotient_. The highlighting for a clicked pixel then reads the grid,
 * classOf_ and quotient_ together, so it depends on how far the last run got. Worker and caller
 * share an atomic cancel flag that is polled between steps.
 */
#include "core/eq_class_engine.h"

#include <ctime>
#include <exception>
#include <map>

#include "core/description_groups.h"
#include "core/image_description.h"
#include "core/log.h"
#include "core/magick_image.h"
#include "core/progress.h"
#include "core/run_limits.h"

namespace {

// The opacity of the class tint on the library's 0..255 scale (0 is opaque).
constexpr std::uint8_t kTintOpacity = 75;

// done / total of the span [start, start + span] of the percentage, truncated.
int ProgressIn(int start, int span, int done, int total)
{
    // The product is formed in double, so large object counts cannot overflow int. For start 20,
    // span 70 and 50 of 200 done, 37.5 becomes 37. `total` must not be 0.
    return static_cast<int>(start + static_cast<double>(span) * done / total);
}

} // namespace

EqClassEngine::EqClassEngine()
    : threads_(DefaultDescribeThreads()), colours_(static_cast<unsigned>(std::time(nullptr)))
{
}

void EqClassEngine::SetSubimageSize(int size)
{
    size_ = size;
}

void EqClassEngine::SetFeatures(FeatureMask mask, int /*count*/)
{
    selection_ = FeatureSelection(mask);
}

void EqClassEngine::SetEdgeParameters(int scale, int threshold)
{
    edges_ = EdgeParameters{scale, threshold};
}

void EqClassEngine::SetImage(const wxImage& image)
{
    planes_ = BuildPixelPlanes(image);
    imageSet_ = !planes_.grey.empty();
    grid_ = SubimageGrid();
    descriptions_.clear();
    classes_.clear();
    classOf_.clear();
    // Sized here already, so QuotientImage has a full black buffer to show before the first run.
    quotient_.assign(planes_.colour.size(), 0);
}

void EqClassEngine::SetThreads(int threads)
{
    threads_ = std::max(threads, 1);
}

void EqClassEngine::SeedColours(unsigned seed)
{
    colours_.seed(seed);
}

void EqClassEngine::Cancel()
{
    cancel_.store(true, std::memory_order_relaxed);
}

bool EqClassEngine::Refused()
{
    if (size_ < 1) {
        LogErrorPrintf("Subimage size %d is below 1 pixel; no equivalence classes calculated.\n", size_);
        return true;
    }
    if (selection_.Empty()) {
        LogErrorPrintf("%s.\n", kNoProbeFunctionMessage);
        return true;
    }
    if (!imageSet_) {
        LogErrorPrintf("No image to calculate equivalence classes of.\n");
        return true;
    }
    // Comes last because it builds a trial grid from the size and planes checked above, and before
    // CreateObjects allocates the table it measures.
    const std::string table =
        DescriptionTableRefusal(SubimageGrid(planes_.width, planes_.height, size_).Count(), selection_.Count());
    if (!table.empty()) {
        LogErrorPrintf("%s.\n", table.c_str());
        return true;
    }
    return false;
}

double EqClassEngine::Run()
{
    // Lowered on entry, so a Cancel counts only from here on.
    cancel_.store(false, std::memory_order_relaxed);
    // A run always starts from an empty class list, so running twice on the
    // same image cannot put an object into two classes.
    grid_ = SubimageGrid();
    classes_.clear();
    classOf_.clear();
    if (Refused())
        return kRefused;

    LogPrintf("Creating objects from subimages ... \n");
    CreateObjects();
    if (Cancelled())
        return kCancelled;

    LogPrintf("Calculating equivalence classes ... \n");
    ComputeClasses();
    if (Cancelled())
        return kCancelled;

    LogPrintf("Colouring equivalence class ... \n");
    ColourClasses();

    LogPrintf("Done.\n");
    SetSharedProgress(100);
    return kCompleted;
}

void EqClassEngine::CreateObjects()
{
    grid_ = SubimageGrid(planes_.width, planes_.height, size_);
    const int N = grid_.Count();
    const int F = selection_.Count();
    descriptions_.assign(static_cast<size_t>(N) * F, 0.0f);
    // DescribeImage also delivers per-feature maxima, but the classes compare raw values for exact
    // equality, so nothing is normalised and these are dropped.
    std::vector<float> unusedMaxima(static_cast<size_t>(F), kMaximaStart);
    DescribeControl control;
    control.cancel = &cancel_;
    control.threads = threads_;
    control.onObject = [N](int described) { SetSharedProgress(ProgressIn(0, 20, described, N)); };
    DescribeImage(evaluator_, planes_, grid_, selection_, edges_, descriptions_.data(), unusedMaxima.data(), control);
}

void EqClassEngine::ComputeClasses()
{
    const int N = grid_.Count();
    const int F = selection_.Count();
    classOf_.assign(static_cast<size_t>(N), -1);
    if (static_cast<long long>(N) * F < 1)
        return;  // no probe function: no object has a description to key

    DescriptionGroups groups;
    // The callback reports progress and returns false to stop on a cancel. If grouping fails,
    // classes_ stays empty and every object keeps -1.
    const bool grouped = GroupEqualDescriptions(descriptions_.data(), N, F, [&](int done) {
        SetSharedProgress(ProgressIn(20, 70, done, N));
        return !Cancelled();
    }, groups);
    if (!grouped)
        return;
    classes_.reserve(groups.size());
    for (auto& group : groups) {
        // The current size of classes_ is the index this group will get, so its members must be
        // recorded before the push moves the group away.
        for (int k : group)
            classOf_[k] = static_cast<int>(classes_.size());
        classes_.push_back(std::move(group));
        if (Cancelled())
            return;
    }
}

void EqClassEngine::ColourClasses()
{
    const int W = planes_.width;
    quotient_.assign(planes_.colour.size(), 0);
    // Painting goes to a separate buffer that is swapped in only at the end, so a cancelled
    // colouring never shows some classes painted and others not.
    std::vector<std::uint8_t> painted(quotient_.size(), 0);
    const int count = static_cast<int>(classes_.size());
    for (int i = 0; i < count; ++i) {
        // Three successive values of the generator: red, green, blue.
        std::uint8_t colour[3];
        // Classes draw from the generator in class order, so a given seed and partition repeat the
        // same colours. Two classes may happen to draw the same one.
        for (std::uint8_t& channel : colour)
            channel = static_cast<std::uint8_t>(colours_() % 256);
        for (int k : classes_[i]) {
            const ObjectBounds b = grid_.Bounds(k);
            for (int r = b.r0; r < b.r1; ++r) {
                // Byte offset of the row's first pixel: with W 100, r 2 and c0 10 it is 3 * 210 =
                // 630. The bounds r1 and c1 are exclusive.
                std::uint8_t* pixel = painted.data() + 3 * (static_cast<size_t>(r) * W + b.c0);
                for (int c = b.c0; c < b.c1; ++c, pixel += 3)
                    std::copy(colour, colour + 3, pixel);
            }
        }
        if (Cancelled())
            return;  // the quotient image stays black
        SetSharedProgress(ProgressIn(90, 10, i + 1, count));
    }
    quotient_.swap(painted);
}

wxImage EqClassEngine::QuotientImage() const
{
    if (!imageSet_)
        return wxImage();
    return RgbImage(planes_.width, planes_.height, quotient_);
}

wxImage EqClassEngine::GreyImage() const
{
    if (!imageSet_)
        return wxImage();
    // The false skips zeroing the buffer, since the loop below writes every byte.
    wxImage image(planes_.width, planes_.height, false);
    unsigned char* rgb = image.GetData();
    for (std::uint8_t grey : planes_.grey) {
        *rgb++ = grey;
        *rgb++ = grey;
        *rgb++ = grey;
    }
    return image;
}

void EqClassEngine::ObjectColour(int k, std::uint8_t rgb[3]) const
{
    // One corner pixel is enough, because ColourClasses fills an object's whole rectangle with a
    // single colour.
    const ObjectBounds b = grid_.Bounds(k);
    const std::uint8_t* pixel = quotient_.data() + 3 * (static_cast<size_t>(b.r0) * planes_.width + b.c0);
    std::copy(pixel, pixel + 3, rgb);
}

void EqClassEngine::PaintGrey(int k, std::vector<std::uint8_t>& rgb) const
{
    const ObjectBounds b = grid_.Bounds(k);
    const int W = planes_.width;
    for (int r = b.r0; r < b.r1; ++r) {
        for (int c = b.c0; c < b.c1; ++c) {
            const size_t i = static_cast<size_t>(r) * W + c;
            rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = planes_.grey[i];
        }
    }
}

wxImage EqClassEngine::HighlightClassAt(int x, int y)
{
    wxImage grey = GreyImage();
    const int k = grid_.ObjectAt(x, y);
    if (!grey.IsOk() || k < 0)  // before a run the grid is empty and holds no pixel
        return grey;

    std::uint8_t colour[3];
    ObjectColour(k, colour);
    std::vector<std::uint8_t> work;
    try {
        Magick::Image tinted = ColourImageFrom(grey);
        // The whole image is tinted first and the other classes are restored to grey afterwards.
        // Opacity 75 leaves the colour a weight of 180/255: grey 100 under a channel of 200 gives
        // about 171.
        CompositeSolidOver(tinted, colour[0], colour[1], colour[2], kTintOpacity);
        work = ExportBytes(tinted, "RGB");
    } catch (const std::exception& e) {
        LogErrorPrintf("The imaging library could not tint the class: %s\n", e.what());
        return grey;
    }

    // Only the clicked class stays tinted. When no class holds the object (a
    // run that did not finish its classes) the whole image stays tinted.
    const int clicked = k < static_cast<int>(classOf_.size()) ? classOf_[k] : -1;
    // The size test matters after a cancel during describing: the grid is then filled while
    // classOf_ is still empty.
    if (clicked >= 0) {
        for (int j = 0; j < grid_.Count(); ++j) {
            // Objects marked -1 belong to no class and are skipped, which leaves them tinted.
            if (classOf_[j] >= 0 && classOf_[j] != clicked)
                PaintGrey(j, work);
        }
    }
    return RgbImage(planes_.width, planes_.height, work);
}
