/*
 * Calculates an entropy index over the objects of an image that lie wholly inside a segmentation,
 * and paints the segment in class colours. Run groups the objects into classes, marks each object
 * as outside, touching or inside the segment, computes the index from the inside ones and then
 * paints. EvaluateSegmentation repeats only the placing, the index and the painting, so it needs
 * the classes and quotient image that a completed Run left behind. Images have to be set first,
 * since width_ and height_ size the segmentation and view buffers.
 */
#include "core/engines/nsi_engine.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/util/log.h"
#include "core/util/progress.h"

namespace rarure {

namespace {

// The red byte that marks a segment pixel.
constexpr std::uint8_t kSegmentRed = 255;

// The painting phases share 90 to 99 of SharedProgress, the quotient image
// the first half and the erode view the second; 100 is left to the caller.
int PaintingProgress(int halvesDone, int count)
{
    // halvesDone runs up to 2 * count, one pass over the classes for each half. With 4 classes, 4
    // halves give 95, and 8 give 100, which the cap turns into 99. count must be above 0.
    return std::min(static_cast<int>(90 + 10.0 * halvesDone / (2.0 * count)), 99);
}

std::string SizeText(int width, int height)
{
    return std::to_string(width) + " x " + std::to_string(height) + " pixels";
}

std::string MismatchText(int segmentationWidth, int segmentationHeight, int imageWidth, int imageHeight)
{
    if (segmentationWidth == imageWidth && segmentationHeight == imageHeight)
        return "";
    return "The segmentation image is " + SizeText(segmentationWidth, segmentationHeight) + " but the image is " +
           SizeText(imageWidth, imageHeight) + "; a segmentation must have the size of its image";
}

} // namespace

std::string NsiEngine::SizeMismatch(const Image& image, const Image& segmentation)
{
    // A missing image is not a size mismatch, so it gives no text here; SegmentationRefusal
    // reports a missing segmentation itself.
    if (!image.IsValid() || !segmentation.IsValid())
        return "";
    return MismatchText(segmentation.Width(), segmentation.Height(), image.Width(), image.Height());
}

std::string NsiEngine::SegmentationRefusal(const Image& segmentation, int width, int height)
{
    if (!segmentation.IsValid())
        return "There is no segmentation image";
    return MismatchText(segmentation.Width(), segmentation.Height(), width, height);
}

Status NsiEngine::SetImages(const Image& image, const Image& segmentation)
{
    std::string refusal = image.IsValid() ? SegmentationRefusal(segmentation, image.Width(), image.Height())
                                       : "There is no image";
    // The planes are built in a local, and only once the sizes agree, so that any refusal returns
    // before a member has changed.
    PixelPlanes planes;
    if (refusal.empty()) {
        planes = BuildPixelPlanes(image);
        if (planes.grey.empty())
            refusal = planes.refusal.Ok() ? "The image could not be converted" : planes.refusal.Reason();
    }
    if (!refusal.empty())
        return Status::Refused(refusal);
    TakePlanes(std::move(planes));
    // The size must be stored before KeepSegmentation, which works out from it how many bytes to
    // copy.
    width_ = image.Width();
    height_ = image.Height();
    // Classes of the previous image must not be used to score the new one, so EvaluateSegmentation
    // refuses until a Run has completed.
    classesComplete_ = false;
    KeepSegmentation(segmentation);
    return Status();
}

Status NsiEngine::SetSegmentation(const Image& segmentation)
{
    const std::string refusal =
        HasImage() ? SegmentationRefusal(segmentation, width_, height_) : "There is no image to segment";
    if (!refusal.empty())
        return Status::Refused(refusal);
    // classesComplete_ is left alone, which is what lets EvaluateSegmentation score the new
    // segmentation over the existing classes.
    KeepSegmentation(segmentation);
    return Status();
}

void NsiEngine::KeepSegmentation(const Image& segmentation)
{
    // The red bytes are what the segment test reads; an 8-bit value goes
    // through the imaging library unchanged, so they are taken as given.
    const unsigned char* rgb = segmentation.Rgb();
    // The copy reads exactly 3 * width_ * height_ bytes, so the caller must have checked the
    // segmentation against that size. The cast makes the product size_t before it can overflow an
    // int.
    segmentation_.assign(rgb, rgb + 3 * static_cast<size_t>(width_) * height_);
    segmentView_.assign(segmentation_.size(), 0);
    places_.clear();
    objectsInside_ = 0;
    classesInside_ = 0;
    ClearCancel();
}

Image NsiEngine::SegmentImage() const
{
    if (!HasImage())
        return Image();
    return Image(width_, height_, segmentation_);
}

Image NsiEngine::SegmentView() const
{
    if (!HasImage())
        return Image();
    return Image(width_, height_, segmentView_);
}

// Stores the outcome in refusal_ even when there is nothing to refuse, so a reason from an earlier
// call does not linger. With needClasses the subimage size is not tested, because the existing
// classes are used and no new grid is made.
bool NsiEngine::Refused(bool needClasses)
{
    if (!HasImage())
        refusal_ = Status::Refused("No image and segmentation to calculate the Near Set Index of");
    else if (needClasses)
        refusal_ = classesComplete_ ? Status()
                                    : Status::Refused("No equivalence classes to evaluate the segmentation with; "
                                                      "run the whole calculation first");
    else if (size_ < 1)
        refusal_ = Status::Refused(Format("Subimage size %d is below 1 pixel; no Near Set Index calculated", size_));
    else
        refusal_ = ImageRefusal();
    return !refusal_.Ok();
}

double NsiEngine::Run(bool erode, double& nsi)
{
    nsi = 0;
    // A run always starts from an empty class list and a black view, so
    // nothing of an earlier run shows through a cancelled one.
    classesComplete_ = false;
    ForgetClasses();
    places_.clear();
    objectsInside_ = 0;
    classesInside_ = 0;
    std::fill(segmentView_.begin(), segmentView_.end(), 0);
    // The reset above comes before this test, so a refused run also leaves a black view and no
    // classes.
    if (Refused(false))
        return kRefused;

    if (!DescribeAndGroup())
        return kCancelled;

    PlaceObjects();
    const double index = ComputeNsi();
    // ComputeNsi returns 0 both for a cancel and for a segment with no object inside, so the flag
    // has to be asked to tell them apart. nsi is assigned only after this test and stays 0 on a
    // cancel.
    if (Cancelled())
        return kCancelled;
    nsi = index;

    LogPrintf("Colouring equivalence class ... \n");
    // Reports the first half of the painting progress; PaintSegmentView carries on from count. If
    // the colouring stops early, classesComplete_ stays false and the view stays black, since the
    // view is copied from the quotient image.
    if (ColourClasses([](int coloured, int count) { SetSharedProgress(PaintingProgress(coloured, count)); })) {
        classesComplete_ = true;
        PaintSegmentView(erode);
    }

    LogPrintf("Done.\n");
    return kCompleted;
}

double NsiEngine::EvaluateSegmentation(bool erode, double& nsi)
{
    nsi = 0;
    // Blackened before the refusal test, so a refused or cancelled evaluation does not show the
    // view of the previous segmentation.
    std::fill(segmentView_.begin(), segmentView_.end(), 0);
    if (Refused(true))
        return kRefused;

    // The places have to be found again, because KeepSegmentation emptied them and ComputeNsi
    // indexes them by object.
    PlaceObjects();
    const double index = ComputeNsi();
    if (Cancelled())
        return kCancelled;
    nsi = index;

    LogPrintf("Colouring equivalence class ... \n");
    PaintSegmentView(erode);
    LogPrintf("Done.\n");
    return kCompleted;
}

void NsiEngine::PlaceObjects()
{
    const int N = grid_.Count();
    // Every object starts as outside; the loop changes only those with at least one segment pixel.
    places_.assign(static_cast<size_t>(N), kOutside);
    objectsInside_ = 0;
    for (int k = 0; k < N; ++k) {
        const ObjectBounds b = grid_.Bounds(k);
        long long inSegment = 0;
        for (int r = b.r0; r < b.r1; ++r) {
            // Points at the red byte of the row's first pixel, after which each step of 3 reaches
            // the next red byte. With width 10, row 2 and column 3 the offset is 3 * 23 = 69.
            const std::uint8_t* red = segmentation_.data() + 3 * (static_cast<size_t>(r) * width_ + b.c0);
            for (int c = b.c0; c < b.c1; ++c, red += 3)
                inSegment += *red == kSegmentRed;
        }
        // Inside means that the count equals the object's whole area. For a 2 x 2 object, 4
        // segment pixels make it inside, 1 to 3 touching, and 0 leaves it outside.
        if (inSegment == static_cast<long long>(b.Rows()) * b.Columns()) {
            places_[k] = kInside;
            ++objectsInside_;
        } else if (inSegment > 0) {
            places_[k] = kTouching;
        }
    }
}

double NsiEngine::ComputeNsi()
{
    LogPrintf("Calculating Near Set Index (NSI) of given segment ... \n");
    classesInside_ = 0;
    // How many of the objects inside the segment each class holds, by class position.
    std::vector<double> counts(classes_.size(), 0.0);
    // The total of all counts, and so the denominator of the shares: only inside objects enter it,
    // not the whole image.
    long long n = 0;
    for (size_t i = 0; i < classes_.size(); ++i) {
        for (int k : classes_[i]) {
            if (places_[k] == kInside) {
                counts[i] += 1;
                ++n;
            }
            if (Cancelled())
                return 0;
        }
    }
    // With no object inside there are no shares to form; returning here avoids dividing by zero
    // and gives index 0 with no classes inside.
    if (n == 0)
        return 0;

    // The sum of p log2(1 / p) over the classes, in ascending class position.
    double index = 0;
    for (double count : counts) {
        // A class with nothing inside adds nothing to the entropy, but p = 0 would turn the term
        // into infinity times 0, which is not a number.
        if (count == 0)
            continue;
        ++classesInside_;
        const double p = count / static_cast<double>(n);
        // Dividing by log(2) turns the natural logarithm into bits. Counts of 3 and 1 give 0.75 *
        // 0.415 + 0.25 * 2, about 0.81; one class alone gives 0.
        index += std::log(1 / p) * p / std::log(2.0);
        if (Cancelled())
            return 0;
    }
    return index;
}

void NsiEngine::PaintSegmentView(bool erode)
{
    // Painted in a local buffer and swapped in at the end, so a cancel halfway leaves the member
    // view as the caller blackened it.
    std::vector<std::uint8_t> view(segmentation_.size(), 0);
    const int count = static_cast<int>(classes_.size());
    if (erode) {
        // The objects wholly inside, in their class colours; all else black.
        for (int i = 0; i < count; ++i) {
            for (int k : classes_[i]) {
                if (places_[k] == kInside)
                    CopyObject(k, quotient_.data(), view.data());
            }
            // The second half starts after the count steps of the colouring: with 4 classes, the
            // first one painted here is step 5 of 8, which gives 96.
            SetSharedProgress(PaintingProgress(count + i + 1, count));
            if (Cancelled())
                return;  // the view stays black
        }
    } else {
        // Every member of every class that touches the segment.
        for (const EquivalenceClass& members : classes_) {
            // One member touching or inside is enough to show the whole class, including members
            // that lie outside the segment. This form neither polls the cancel nor reports
            // progress.
            const bool touches = std::any_of(members.begin(), members.end(), [&](int k) { return places_[k] != kOutside; });
            if (!touches)
                continue;
            for (int k : members)
                CopyObject(k, quotient_.data(), view.data());
        }
    }
    segmentView_.swap(view);
}

Image NsiEngine::HighlightClassAt(int x, int y) const
{
    const Image view = SegmentView();
    // The window asks for (0, 0) after a run to show the plain view.
    if (x < 1 || y < 1)
        return view;
    return HighlightClassOver(view, x, y);
}

}  // namespace rarure
