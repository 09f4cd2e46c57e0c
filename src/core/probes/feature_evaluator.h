#pragma once

// The description builder every engine uses: one object's probe-function
// values from the two pixel planes, plus the statistics that groups of probe
// functions share.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "core/probes/colour_probes.h"
#include "core/probes/edge_map.h"
#include "core/probes/feature_catalogue.h"
#include "core/probes/texture_probes.h"
#include "core/probes/zernike_probes.h"

namespace rarure {

// Each engine (and each thread of an engine) owns one evaluator. A copy shares
// the edge map and the per-size tables of the original and has its own scratch
// space, so threads describing objects of the same image work on copies.
// The plane arguments are the planes of PixelPlanes: `colour` the ColourPlane
// (3 bytes per pixel), `grey` the GreyPlane; W is the image width.
class FeatureEvaluator {
public:
    FeatureEvaluator() = default;

    // Computes the edge map of the image once; the edge probe functions read
    // it until the next call. See ComputeEdgeMaps for the parameters. The
    // working planes (three doubles per pixel) are kept for the next image.
    void ComputeEdgeMap(const std::uint8_t* grey, int scale, double threshold, int H, int W);
    bool EdgeMapValid() const { return edges_ != nullptr; }
    // The current edge map, or null before the first ComputeEdgeMap.
    const EdgeMaps* CurrentEdgeMaps() const { return edges_.get(); }

    // The edge probe functions over a rectangle of the current edge map; 0
    // when there is no edge map. W must be the width of that image.
    double EdgePresent(int r0, int r1, int c0, int c1, int W) const;
    double EdgePixelCount(int r0, int r1, int c0, int c1, int W) const;
    double EdgeOrientation(int r0, int r1, int c0, int c1, int W) const;

    // Co-occurrence statistics of a square; a rectangle that is not square
    // leaves the texture statistics invalid, and the accessors then return 0.
    void ComputeGlcm(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1,
                     int rowOffset = kGlcmRowOffset, int columnOffset = kGlcmColumnOffset,
                     int levels = kGlcmLevels);
    bool TextureStatsValid() const { return textureValid_; }
    double GlcmMaxProbability() const { return textureValid_ ? glcm_.maxProbability : 0; }
    double GlcmContrast() const { return textureValid_ ? glcm_.contrast : 0; }
    double GlcmUniformity() const { return textureValid_ ? glcm_.uniformity : 0; }
    double GlcmHomogeneity() const { return textureValid_ ? glcm_.homogeneity : 0; }

    // u*v* statistics of a rectangle; the accessors return those of the last call.
    void ComputeColourStats(const std::uint8_t* colour, int W, int r0, int r1, int c0, int c1);
    // "Average U" = u* mean + 134 and "Average V" = v* mean + 140 (both can be negative).
    double AverageU() const { return colourStats_.meanU + 134.0; }
    double AverageV() const { return colourStats_.meanV + 140.0; }
    double UVariance() const { return colourStats_.varianceU; }
    double VVariance() const { return colourStats_.varianceV; }

    // The magnitude of the Zernike moment (n, m) of a square; 0 for a rectangle
    // that is not square, a square of side 1 and an (n, m) outside the catalogue.
    double ZernikeMagnitude(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1, int n, int m);

    // Writes the selected probe functions' values of one object, as floats in
    // bit order, to descriptions[rowOffset] .. descriptions[rowOffset + F - 1],
    // and raises maxima[j] to a value greater than it (F = selection.Count()).
    // The offset is 64-bit: N x F passes 2^31 on large images at small sizes.
    void DescribeObject(float* descriptions, float* maxima, std::size_t rowOffset, int r0, int r1, int c0, int c1,
                        const std::uint8_t* colour, const std::uint8_t* grey, int W,
                        const FeatureSelection& selection);

private:
    // The factors for squares of this side, or null when the side is too large to keep them.
    const ZernikeTable* ZernikeTableFor(int side);
    // Magnitudes of the moments selected in `moments` (bit k for kZernikeOrders[k]).
    void ZernikeMagnitudes(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1, unsigned moments,
                           double magnitudes[kZernikeMomentCount]);

    // Shared with copies; reused in place for the next image when no copy holds it.
    std::shared_ptr<EdgeMaps> edges_;
    bool textureValid_ = false;
    GlcmStats glcm_;
    ColourStats colourStats_;

    GlcmKernel glcmKernel_;
    ColourStatsKernel colourKernel_;
    EntropyKernel entropyKernel_;
    std::map<int, std::shared_ptr<const ZernikeTable>> zernikeTables_;
};

}  // namespace rarure
