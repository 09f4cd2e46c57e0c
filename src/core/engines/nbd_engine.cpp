/*
 * Measures how near a region of one image is to a region of another by comparing small square
 * objects through vectors of normalised feature values. SetImages converts the pixels, and
 * CreateObjects cuts them into grids and fills one table of descriptions for both images.
 * ComputeCechDistance then builds pools from the current regions, groups pool objects into
 * neighbourhoods, pairs them and repaints the marked copies. Series state (best neighbourhoods,
 * overall extremes, original test region) lives across these calls until ResetIterations. A shared
 * atomic flag stops the long loops, and refusals leave their reason in refusal_.
 */
#include "core/engines/nbd_engine.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <utility>

#include "core/probes/image_description.h"
#include "core/util/log.h"
#include "core/image/magick_image.h"
#include "core/util/progress.h"
#include "core/util/run_limits.h"

namespace rarure {

namespace {

// The selection rectangle: a light blue at opacity 150 of 255 (0 is opaque).
constexpr std::uint8_t kSelectionRed = 146;
constexpr std::uint8_t kSelectionGreen = 242;
constexpr std::uint8_t kSelectionBlue = 255;
constexpr std::uint8_t kSelectionOpacity = 150;

// An object touches a region when their rectangles overlap. (Asking only
// whether a corner of the object lies in the region would miss an object
// lying across a region narrower than itself.)
bool Touches(const ObjectBounds& b, const ROIRect& roi)
{
    // Object bounds are half-open while region corners are included, hence the - 1. An object with
    // c0 = 8 and c1 = 16 ends at column 15, so a region starting at x0 = 16 is not touched.
    return b.r0 <= roi.y1 && b.r1 - 1 >= roi.y0 && b.c0 <= roi.x1 && b.c1 - 1 >= roi.x0;
}

// Strictly inside on the last row and column, as the ring is defined: an
// object ending on the region's last row or column belongs to the ring.
bool Inside(const ObjectBounds& b, const ROIRect& roi)
{
    // With c1 = 20 the last column is 19: a region with x1 = 19 leaves the object in the ring, one
    // with x1 = 20 has it inside, as far as columns go.
    return b.r0 >= roi.y0 && b.r1 - 1 < roi.y1 && b.c0 >= roi.x0 && b.c1 - 1 < roi.x1;
}

// Does no clipping, so the bounds must lie wholly in the image that rgb holds at three bytes per
// pixel.
void PaintRectangle(std::vector<std::uint8_t>& rgb, int width, const ObjectBounds& b,
                    const std::array<std::uint8_t, 3>& colour)
{
    for (int r = b.r0; r < b.r1; ++r) {
        // The cast comes before the multiplication so that the offset is computed in size_t and
        // cannot overflow int on a large image.
        std::uint8_t* pixel = rgb.data() + 3 * (static_cast<size_t>(r) * width + b.c0);
        for (int c = b.c0; c < b.c1; ++c, pixel += 3)
            std::copy(colour.begin(), colour.end(), pixel);
    }
}

// The region's outline, one pixel wide, in black; only the pixels that lie
// in the image are drawn.
void DrawOutline(std::vector<std::uint8_t>& rgb, int width, int height, const ROIRect& roi)
{
    // The loops below clamp only the coordinate they run along. The fixed one, such as roi.y0 on
    // the top edge, can still lie outside the image and is tested here.
    auto paint = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        std::uint8_t* pixel = rgb.data() + 3 * (static_cast<size_t>(y) * width + x);
        pixel[0] = pixel[1] = pixel[2] = 0;
    };
    // Clamping keeps the loops within the image however far the region reaches. A region wholly to
    // one side gives a first value above the last, and that loop draws nothing.
    const int xFirst = std::max(roi.x0, 0), xLast = std::min(roi.x1, width - 1);
    const int yFirst = std::max(roi.y0, 0), yLast = std::min(roi.y1, height - 1);
    for (int x = xFirst; x <= xLast; ++x) {
        paint(x, roi.y0);
        paint(x, roi.y1);
    }
    for (int y = yFirst; y <= yLast; ++y) {
        paint(roi.x0, y);
        paint(roi.x1, y);
    }
}

} // namespace

NbdEngine::NbdEngine() : threads_(DefaultDescribeThreads())
{
}

// Call before CreateObjects: the number of selected features is the row width of descriptions_,
// and ObjectDistance uses the current selection to find its rows. Epsilon is read only when
// neighbourhoods are formed.
void NbdEngine::SetFeatures(FeatureMask mask, int /*count*/, double epsilon)
{
    selection_ = FeatureSelection(mask);
    epsilon_ = epsilon;
}

void NbdEngine::SetThreads(int threads)
{
    threads_ = std::max(threads, 1);
}

void NbdEngine::SetParameters(const NeighbourhoodParameters& parameters)
{
    SetSubimageSize(parameters.describe.subimageSize);
    SetFeatures(parameters.describe.features, parameters.describe.Count(), parameters.epsilon);
    SetEdgeParameters(parameters.describe.edges.scale, parameters.describe.edges.threshold);
    // Tested here because SetThreads would turn 0 into one thread instead of leaving the current
    // count alone.
    if (parameters.describe.threads >= 1)
        SetThreads(parameters.describe.threads);
}

void NbdEngine::SeedColours(unsigned seed)
{
    // A separate flag, so that 0 is a usable seed too.
    fixedColourSeed_ = true;
    colourSeed_ = seed;
}

void NbdEngine::SetImages(const Image& query, const Image& test)
{
    // Cleared before the slow conversion, so a cancel that arrives while the planes are built is
    // kept for CreateObjects.
    cancel_.store(false);
    query_ = ImageData();
    test_ = ImageData();
    descriptions_.clear();
    queryPool_.clear();
    testPool_.clear();
    pairs_.clear();
    objectsCreated_ = false;
    // A failed conversion is not reported here; CreateObjects finds the empty grey plane and
    // passes on the reason stored with it.
    query_.planes = BuildPixelPlanes(query);
    test_.planes = BuildPixelPlanes(test);
}

bool NbdEngine::CreateObjects(const Image& query, const Image& test)
{
    SetImages(query, test);
    return CreateObjects();
}

// Can be run again on the same images, for instance with another subimage size, since the planes
// are kept. After a refusal they are dropped, and SetImages has to come first again.
bool NbdEngine::CreateObjects()
{
    descriptions_.clear();
    queryPool_.clear();
    testPool_.clear();
    pairs_.clear();
    objectsCreated_ = false;
    refusal_ = Status();
    if (size_ < 1) {
        query_ = ImageData();
        test_ = ImageData();
        refusal_ = Status::Refused(Format("Subimage size %d is below 1 pixel; no objects created", size_));
        return false;
    }
    if (query_.planes.grey.empty() || test_.planes.grey.empty()) {
        // The query image's reason wins over the test image's; the general sentence is used when
        // neither conversion left one.
        refusal_ = !query_.planes.refusal.Ok() ? query_.planes.refusal
                   : !test_.planes.refusal.Ok()
                       ? test_.planes.refusal
                       : Status::Refused(
                             "Two images are needed to create the objects of neighbourhoods; no objects created");
        query_ = ImageData();
        test_ = ImageData();
        return false;
    }
    for (ImageData* side : {&query_, &test_}) {
        side->grid = SubimageGrid(side->planes.width, side->planes.height, size_);
        side->marked = side->planes.colour;
    }

    const int Nq = query_.grid.Count();
    const int Nt = test_.grid.Count();
    const int N = Nq + Nt;
    const int F = selection_.Count();
    std::string refusal = selection_.Empty() ? std::string(kNoProbeFunctionMessage)
                                             : DescriptionTableRefusal(static_cast<std::uint64_t>(N), F);
    if (!refusal.empty()) {
        query_ = ImageData();
        test_ = ImageData();
        refusal_ = Status::Refused(refusal + "; no objects created");
        return false;
    }
    // Row k starts at float k * F, with the test image's rows directly after the query image's.
    descriptions_.assign(static_cast<size_t>(N) * F, 0.0f);
    // One set of maxima for both images, so both are scaled alike.
    std::vector<float> maxima(static_cast<size_t>(F), kMaximaStart);
    // Set before the describing starts, so the images can be shown even after a cancel. It does
    // not tell that the descriptions are complete; only a true return does.
    objectsCreated_ = true;

    DescribeControl control;
    control.cancel = &cancel_;
    control.threads = threads_;
    // Each object counts alike: the query image's take 49% of the whole in
    // proportion to their number, the test image's as much from 50% on.
    const ProgressShare whole = WholeOf(&ProgressTarget());
    // With 30 query and 70 test objects the share is 0.0049, so the query stage runs from 0 to
    // 0.147 and the test stage from 0.5 to 0.843. The check avoids dividing by zero when there are
    // no objects.
    const double share = N > 0 ? 0.49 / N : 0.0;
    const ProgressShare describingQuery = whole.Part(0.0, share * Nq);
    describingQuery.Begin("describing query objects", Nq);
    control.onObject = [describingQuery](int described) { describingQuery.SetDone(described); };
    if (!DescribeImage(evaluator_, query_.planes, query_.grid, selection_, edges_, descriptions_.data(),
                       maxima.data(), control))
        return false;
    const ProgressShare describingTest = whole.Part(0.5, 0.5 + share * Nt);
    describingTest.Begin("describing test objects", Nt);
    control.onObject = [describingTest](int described) { describingTest.SetDone(described); };
    // Skips the query rows: with Nq = 4 and F = 3 the test image's first row starts at float 12.
    // The maxima carry on from the query image.
    if (!DescribeImage(evaluator_, test_.planes, test_.grid, selection_, edges_,
                       descriptions_.data() + static_cast<size_t>(Nq) * F, maxima.data(), control))
        return false;
    // Has to wait until both images are described, because only then are the maxima final for
    // every row.
    return NormaliseDescriptions(descriptions_.data(), N, F, maxima.data(), &cancel_);
}

// The one place that turns an image number into data. The accessors built on it get null before
// the objects exist or for a number other than 1 and 2.
const NbdEngine::ImageData* NbdEngine::ImageNumber(int which) const
{
    if (!objectsCreated_)
        return nullptr;
    return which == 1 ? &query_ : which == 2 ? &test_ : nullptr;
}

NbdEngine::ImageData* NbdEngine::ImageNumber(int which)
{
    // Without as_const this overload would call itself for ever. Casting const away is allowed
    // because the engine itself is not const here.
    return const_cast<ImageData*>(std::as_const(*this).ImageNumber(which));
}

Image NbdEngine::SourceImage(int which) const
{
    const ImageData* image = ImageNumber(which);
    if (!image)
        return Image();
    return Image(image->planes.width, image->planes.height, image->planes.colour);
}

Image NbdEngine::MarkedImage(int which) const
{
    const ImageData* image = ImageNumber(which);
    if (!image)
        return Image();
    return Image(image->planes.width, image->planes.height, image->marked);
}

void NbdEngine::DrawSelection(int which, int x0, int x1, int y0, int y1)
{
    ImageData* image = ImageNumber(which);
    if (!image)
        return;
    // Starts from the plain image, so successive selections replace each other instead of piling
    // up, and the marks of an earlier calculation vanish.
    Image layered = SourceImage(which);
    // Here x1 and y1 are exclusive, unlike in ROIRect: x0 = 10 and x1 = 20 cover columns 10 to 19.
    const Status composited = CompositeSolidOver(layered, x0, y0, x1 - x0, y1 - y0, kSelectionRed, kSelectionGreen,
                                                 kSelectionBlue, kSelectionOpacity);
    if (!composited)
        LogErrorPrintf("The imaging library could not draw the selection: %s\n", composited.Reason().c_str());
    image->marked = layered.RgbBytes();
}

// Takes both corners as x, y pairs, whereas DrawSelection takes both x values first. The regions
// have no effect until the next ComputeCechDistance.
void NbdEngine::SetROIs(int qx0, int qy0, int qx1, int qy1, int tx0, int ty0, int tx1, int ty1)
{
    queryROI_ = ROIRect{qx0, qy0, qx1, qy1};
    testROI_ = ROIRect{tx0, ty0, tx1, ty1};
}

// SetImages and CreateObjects leave the series state alone, so new images need this call;
// otherwise the best sets would still hold object numbers of the old grids.
void NbdEngine::ResetIterations()
{
    cancel_.store(false);
    bestQuery_.clear();
    bestTest_.clear();
    overallMinimum_ = kNoOverallMinimum;
    overallMaximum_ = 0.0;
    firstComputation_ = true;
}

double NbdEngine::ObjectDistance(int a, int b) const
{
    const int F = selection_.Count();
    const float* va = descriptions_.data() + static_cast<size_t>(a) * F;
    const float* vb = descriptions_.data() + static_cast<size_t>(b) * F;
    double sum = 0.0;
    for (int j = 0; j < F; ++j) {
        // Kept in float on purpose of the result: widening the operands first could shift a sum
        // across epsilon and change which objects join a neighbourhood. Rows (0.5, 1, 0) and
        // (0.25, 1, 0.5) give 0.75.
        const float difference = va[j] - vb[j];
        sum += std::fabs(difference);
    }
    return sum;
}

double NbdEngine::CechDistance(const Neighbourhood& a, const Neighbourhood& b) const
{
    double smallest = kNoPairDistance;
    for (int x : a) {
        for (int y : b) {
            const double d = ObjectDistance(x, y);
            // Distances cannot be negative, so nothing later could beat 0 and the remaining
            // comparisons are skipped.
            if (d == 0.0)
                return 0.0;
            if (d < smallest)
                smallest = d;
        }
    }
    return smallest;
}

void NbdEngine::BuildPools()
{
    // Freezes the test region of the series' first call. As the region grows, objects beyond the
    // frozen one enter as ring objects while those inside it stay core.
    if (firstComputation_) {
        originalTestROI_ = testROI_;
        firstComputation_ = false;
    }
    queryPool_.clear();
    testPool_.clear();
    const int Nq = query_.grid.Count();
    for (int k = 0; k < Nq; ++k) {
        if (Touches(query_.grid.Bounds(k), queryROI_))
            queryPool_.push_back({k, 1});
    }
    for (int local = 0; local < test_.grid.Count(); ++local) {
        const ObjectBounds b = test_.grid.Bounds(local);
        // With 10 pixel objects and an original region of 0 to 19 both ways, the object on columns
        // 0 to 9 of the top row is core, and the one on columns 10 to 19 is ring. Once the region
        // grows to 29, the next object joins as ring.
        if (Touches(b, testROI_))
            testPool_.push_back({Nq + local, Inside(b, originalTestROI_) ? 1 : 2});
    }
}

// Members are compared with the centre only, so two of them may lie up to twice epsilon apart.
// Walking the pool in order keeps the result ascending, which the set unions in RecordPair rely
// on.
Neighbourhood NbdEngine::FormNeighbourhood(int centre, Pool& pool) const
{
    Neighbourhood members;
    for (PoolEntry& entry : pool) {
        // Core and ring entries both qualify, so a neighbourhood around a ring object can also
        // take core objects. A taken object is not available to later neighbourhoods.
        if (entry.mark != 0 && ObjectDistance(centre, entry.object) <= epsilon_) {
            members.push_back(entry.object);
            entry.mark = 0;
        }
    }
    return members;
}

void NbdEngine::RecordPair(bool strong, const NeighbourhoodPair& pair)
{
    const double D = pair.distance;
    // Strong distances 0.4, 0.2, 0.2 replace the best sets twice, and the third pair is merged in.
    // Weak distances 0.3, 0.5, 0.5 end with the second pair alone. If every weak distance is 0,
    // the best sets stay empty.
    if (strong && D < overallMinimum_) {
        overallMinimum_ = D;
        bestQuery_ = pair.query;
        bestTest_ = pair.test;
    } else if (!strong && D > overallMaximum_) {
        overallMaximum_ = D;
        bestQuery_ = pair.query;
        bestTest_ = pair.test;
    }
    // Every pair that reaches the smallest distance joins the best sets. Under
    // weak the overall minimum keeps its start value, so this never happens
    // there and the first pair reaching the largest distance stays alone.
    if (D == overallMinimum_) {
        // A separate target is needed because set_union must not write into its own inputs. For a
        // pair that has just become the best, the union is with itself and changes nothing.
        Neighbourhood merged;
        std::set_union(bestQuery_.begin(), bestQuery_.end(), pair.query.begin(), pair.query.end(),
                       std::back_inserter(merged));
        bestQuery_.swap(merged);
        // After the swap this holds the old query set, which must not leak into the test set.
        merged.clear();
        std::set_union(bestTest_.begin(), bestTest_.end(), pair.test.begin(), pair.test.end(),
                       std::back_inserter(merged));
        bestTest_.swap(merged);
    }
}

double NbdEngine::ComputeCechDistance(bool strong)
{
    refusal_ = Status();
    if (!objectsCreated_) {
        refusal_ = Status::Refused("No objects to form neighbourhoods of; create the objects of both images first");
        return kRefused;
    }
    if (Cancelled())
        return kCancelled;
    BuildPools();
    // Forming neighbourhoods uses up marks, so it works on copies; queryPool_ and testPool_ keep
    // the original marks for PoolObjects.
    Pool queryPool = queryPool_;
    Pool testPool = testPool_;
    std::vector<NeighbourhoodPair> pairs;
    double smallest = kNoPairDistance;
    double largest = 0.0;
    const ProgressShare pairing = WholeOf(&ProgressTarget()).Part(0.0, 0.99);
    pairing.Begin("Cech distance", static_cast<std::int64_t>(queryPool.size()));
    int processed = 0;

    // The loop body changes marks in this same pool but never adds or removes entries, so the
    // iteration stays valid.
    for (PoolEntry& x : queryPool) {
        // Objects already taken by an earlier neighbourhood start none of their own, yet still
        // count towards progress below.
        if (x.mark == 1) {
            const Neighbourhood Nq = FormNeighbourhood(x.object, queryPool);
            // The partner is the neighbourhood of the first free ring object
            // within epsilon of a member of Nq; at most one per query neighbourhood.
            for (const PoolEntry& y : testPool) {
                if (y.mark != 2)
                    continue;
                const bool near = std::any_of(Nq.begin(), Nq.end(),
                                              [&](int z) { return ObjectDistance(z, y.object) <= epsilon_; });
                if (!near)
                    continue;
                NeighbourhoodPair pair;
                pair.queryCentre = x.object;
                pair.testCentre = y.object;
                // Built around the ring object, not around the query member it was near. The
                // chosen objects are used up, so the pairing depends on the order of the pools.
                pair.test = FormNeighbourhood(y.object, testPool);
                pair.query = Nq;
                pair.distance = CechDistance(pair.query, pair.test);
                RecordPair(strong, pair);
                largest = std::max(largest, pair.distance);
                smallest = std::min(smallest, pair.distance);
                pairs.push_back(std::move(pair));
                break;
            }
        }
        ++processed;
        pairing.SetDone(processed);
        if (Cancelled())
            return kCancelled;
    }

    // Published only once the loop has finished, so a cancelled call leaves the previous pairs and
    // extremes in place. LastPairCount in the log below reads the new list.
    pairs_ = std::move(pairs);
    lastMinimum_ = smallest;
    lastMaximum_ = largest;

    // One colour for both images, so the matched neighbourhoods show alike.
    const unsigned seed = fixedColourSeed_ ? colourSeed_ : TimeColourSeed();
    // A new generator for each call, so a fixed seed gives the same colour every time.
    ColourGenerator colours(seed);
    const std::array<std::uint8_t, 3> colour = NextClassColour(colours);
    // Paints the best of the whole series, which may come from an earlier step than the distance
    // returned below.
    MarkImage(query_, 0, bestQuery_, queryROI_, colour);
    MarkImage(test_, query_.grid.Count(), bestTest_, testROI_, colour);

    LogPrintf("\t%d neighbourhoods from ROIq have Cech distance < epsilon with neighbourhoods in ROIt.\n",
              LastPairCount());
    LogPrintf("\tROIq is strongly sufficiently near ROIt with Cech distance %f.\n", smallest);
    LogPrintf("\tROIq is weakly sufficiently near ROIt with Cech distance %f.\n", largest);
    return strong ? smallest : largest;
}

void NbdEngine::MarkImage(ImageData& image, int firstObject, const Neighbourhood& best, const ROIRect& roi,
                          const std::array<std::uint8_t, 3>& colour)
{
    // Starting from the plain pixels removes the marks of the previous step.
    image.marked = image.planes.colour;
    for (int k : best)
        PaintRectangle(image.marked, image.planes.width, image.grid.Bounds(k - firstObject), colour);
    // Drawn last so that painted objects do not cover the outline.
    DrawOutline(image.marked, image.planes.width, image.planes.height, roi);
}

int NbdEngine::ObjectCount(int which) const
{
    const ImageData* image = ImageNumber(which);
    return image ? image->grid.Count() : 0;
}

const SubimageGrid& NbdEngine::Grid(int which) const
{
    // Static, because a reference to it is returned and must outlive the call.
    static const SubimageGrid kEmpty;
    const ImageData* image = ImageNumber(which);
    return image ? image->grid : kEmpty;
}

std::vector<int> NbdEngine::PoolObjects(int which, int mark) const
{
    const Pool* pool = which == 1 ? &queryPool_ : which == 2 ? &testPool_ : nullptr;
    std::vector<int> objects;
    if (!pool)
        return objects;
    const int first = which == 1 ? 0 : query_.grid.Count();
    for (const PoolEntry& entry : *pool) {
        // BuildPools stores only marks 1 and 2, so asking for mark 0 gives an empty list.
        if (entry.mark == mark)
            objects.push_back(entry.object - first);
    }
    return objects;
}

std::vector<int> NbdEngine::BestNeighbourhood(int which) const
{
    std::vector<int> objects = which == 1 ? bestQuery_ : which == 2 ? bestTest_ : std::vector<int>();
    // Only test objects are numbered from Nq on; with Nq = 30, object 34 becomes local 4.
    // Subtracting the same number from each keeps the order.
    if (which == 2) {
        for (int& k : objects)
            k -= query_.grid.Count();
    }
    return objects;
}

}  // namespace rarure
