/*
 * Turns one object, a rectangle of the image, into its row of probe-function values.
 * DescribeObject first runs the shared computations whose group has a selected member, leaving
 * results in members (texture, u*v* statistics) or locals (colour sums, entropy, edge counts,
 * Zernike), then fills one column per selected bit from them. The edge map covers the whole image
 * instead, so ComputeEdgeMap has to run before objects are described. Edge maps and Zernike tables
 * sit behind shared pointers that copies of an evaluator can read together, while the results of
 * the last object belong to each copy.
 */
#include "core/probes/feature_evaluator.h"

namespace rarure {

void FeatureEvaluator::ComputeEdgeMap(const std::uint8_t* grey, int scale, double threshold, int H, int W)
{
    // A copy may still be reading the current map, so while another owner holds it a new one is
    // allocated rather than the old one overwritten. With a use count of 1 the same object is
    // filled again.
    if (!edges_ || edges_.use_count() > 1)
        edges_ = std::make_shared<EdgeMaps>();
    ComputeEdgeMapsInto(grey, scale, threshold, H, W, *edges_);
}

double FeatureEvaluator::EdgePresent(int r0, int r1, int c0, int c1, int /*W*/) const
{
    return edges_ ? EdgePresentFrom(CountEdges(*edges_, r0, r1, c0, c1)) : 0;
}

double FeatureEvaluator::EdgePixelCount(int r0, int r1, int c0, int c1, int /*W*/) const
{
    return edges_ ? EdgePixelCountFrom(CountEdges(*edges_, r0, r1, c0, c1)) : 0;
}

double FeatureEvaluator::EdgeOrientation(int r0, int r1, int c0, int c1, int /*W*/) const
{
    return edges_ ? EdgeOrientationFrom(CountEdges(*edges_, r0, r1, c0, c1)) : 0;
}

void FeatureEvaluator::ComputeGlcm(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1,
                                   int rowOffset, int columnOffset, int levels)
{
    // The kernel resets glcm_ even when it refuses the rectangle; the flag is what makes the
    // accessors return 0 until the next successful call.
    textureValid_ = glcmKernel_.Compute(grey, W, r0, r1, c0, c1, rowOffset, columnOffset, levels, glcm_);
}

void FeatureEvaluator::ComputeColourStats(const std::uint8_t* colour, int W, int r0, int r1, int c0, int c1)
{
    colourStats_ = colourKernel_.Compute(colour, W, r0, r1, c0, c1);
}

const ZernikeTable* FeatureEvaluator::ZernikeTableFor(int side)
{
    if (side > ZernikeTable::kMaxSide)
        return nullptr;
    // The map belongs to this evaluator alone. A copy made once the table exists shares it; a copy
    // made earlier builds its own, so threads with their own copies never insert into the same
    // map.
    auto& slot = zernikeTables_[side];
    if (!slot)
        slot = std::make_shared<const ZernikeTable>(side);
    return slot.get();
}

void FeatureEvaluator::ZernikeMagnitudes(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1,
                                         unsigned moments, double magnitudes[kZernikeMomentCount])
{
    const int side = r1 - r0;
    // Side 1 would divide by side - 1 = 0 in the disc coordinates. This path clears all the
    // magnitudes, whereas the two below write just the selected ones.
    if (side != c1 - c0 || side < 2) {
        for (int k = 0; k < kZernikeMomentCount; ++k)
            magnitudes[k] = 0;
        return;
    }
    if (const ZernikeTable* table = ZernikeTableFor(side)) {
        table->Magnitudes(grey, W, r0, c0, moments, magnitudes);
        return;
    }
    for (int k = 0; k < kZernikeMomentCount; ++k) {
        if (moments & (1u << k))
            magnitudes[k] = ZernikeMagnitudeDirect(grey, W, r0, r1, c0, c1, kZernikeOrders[k].n, kZernikeOrders[k].m);
    }
}

double FeatureEvaluator::ZernikeMagnitude(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1, int n,
                                          int m)
{
    const int k = ZernikeMomentIndex(n, m);
    if (k < 0)
        return 0;
    double magnitudes[kZernikeMomentCount] = {};
    ZernikeMagnitudes(grey, W, r0, r1, c0, c1, 1u << k, magnitudes);
    return magnitudes[k];
}

void FeatureEvaluator::DescribeObject(float* descriptions, float* maxima, std::size_t rowOffset, int r0, int r1,
                                      int c0, int c1, const std::uint8_t* colour, const std::uint8_t* grey, int W,
                                      const FeatureSelection& selection)
{
    // Work shared within a group is done once per object, and only for groups
    // that have a selected member.
    if (selection.Has(kTextureFeatures))
        ComputeGlcm(grey, W, r0, r1, c0, c1);
    if (selection.Has(kColourStatFeatures))
        ComputeColourStats(colour, W, r0, r1, c0, c1);
    ColourSums sums;
    if (selection.Has(kColourSumFeatures))
        sums = SumColours(colour, W, r0, r1, c0, c1);
    double shannon = 0, pal = 0;
    if (selection.Has(kEntropyFeatures))
        entropyKernel_.Compute(grey, W, r0, r1, c0, c1, shannon, pal);
    EdgeCounts edges;
    // Without an edge map the counts keep their default-constructed state, and no null map is
    // dereferenced.
    if (selection.Has(kEdgeFeatures) && edges_)
        edges = CountEdges(*edges_, r0, r1, c0, c1);
    double zernike[kZernikeMomentCount] = {};
    // The shift moves the Zernike bits down so that bit k stands for kZernikeOrders[k]. The same
    // subtraction picks the value in the default case below, so these bits must stay contiguous
    // and in the order of that table.
    if (selection.Has(kZernikeFeatures))
        ZernikeMagnitudes(grey, W, r0, r1, c0, c1, (selection.Mask() & kZernikeFeatures) >> kZernike11Bit, zernike);

    float* row = descriptions + rowOffset;
    const std::vector<int>& bits = selection.Bits();
    for (size_t j = 0; j < bits.size(); ++j) {
        double value = 0;
        switch (bits[j]) {
        case kAverageGreyBit: value = AverageGrey(grey, W, r0, r1, c0, c1); break;
        case kAverageRBit: value = AverageColourFromSums(sums, 1, false); break;
        case kAverageGBit: value = AverageColourFromSums(sums, 2, false); break;
        case kAverageBBit: value = AverageColourFromSums(sums, 3, false); break;
        case kNormalizedRBit: value = AverageColourFromSums(sums, 1, true); break;
        case kNormalizedGBit: value = AverageColourFromSums(sums, 2, true); break;
        case kNormalizedBBit: value = AverageColourFromSums(sums, 3, true); break;
        case kShannonEntropyBit: value = shannon; break;
        case kPalEntropyBit: value = pal; break;
        case kEdgePresentBit: value = EdgePresentFrom(edges); break;
        case kEdgePixelCountBit: value = EdgePixelCountFrom(edges); break;
        case kEdgeOrientationBit: value = EdgeOrientationFrom(edges); break;
        case kAverageUBit: value = AverageU(); break;
        case kAverageVBit: value = AverageV(); break;
        case kUVarianceBit: value = UVariance(); break;
        case kVVarianceBit: value = VVariance(); break;
        case kGlcmMaxProbabilityBit: value = GlcmMaxProbability(); break;
        case kGlcmContrastBit: value = GlcmContrast(); break;
        case kGlcmUniformityBit: value = GlcmUniformity(); break;
        case kGlcmHomogeneityBit: value = GlcmHomogeneity(); break;
        default: value = zernike[bits[j] - kZernike11Bit]; break;
        }
        row[j] = static_cast<float>(value);
        // Compared after rounding to float, so the maximum is exactly a stored value and dividing
        // that value by it gives 1. A not-a-number value fails the comparison and leaves the
        // maximum alone.
        if (row[j] > maxima[j])
            maxima[j] = row[j];
    }
}

}  // namespace rarure
