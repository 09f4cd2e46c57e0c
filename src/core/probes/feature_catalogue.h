#pragma once

// The catalogue of the 28 probe functions and the selection of some of them.
// A probe function is known by its bit number 0 to 27; a selection is a bit
// mask, and the selected probe functions fill the columns of a description in
// ascending bit order, whatever order the user picked them in.

#include <cstdint>
#include <string>
#include <vector>

namespace rarure {

using FeatureMask = std::uint32_t;

enum FeatureBit : int {
    kAverageGreyBit = 0,
    kAverageRBit = 1,
    kAverageGBit = 2,
    kAverageBBit = 3,
    kNormalizedRBit = 4,
    kNormalizedGBit = 5,
    kNormalizedBBit = 6,
    kShannonEntropyBit = 7,
    kPalEntropyBit = 8,
    kEdgePresentBit = 9,
    kEdgePixelCountBit = 10,
    kEdgeOrientationBit = 11,
    kAverageUBit = 12,
    kAverageVBit = 13,
    kUVarianceBit = 14,
    kVVarianceBit = 15,
    kGlcmMaxProbabilityBit = 16,
    kGlcmContrastBit = 17,
    kGlcmUniformityBit = 18,
    kGlcmHomogeneityBit = 19,
    kZernike11Bit = 20,   // the eight Zernike moments follow in the order of kZernikeOrders
    kZernike44Bit = 27,
};

inline constexpr int kProbeFunctionCount = 28;
inline constexpr FeatureMask kAllFeatures = 0x0FFFFFFF;

// The value of pi the probe functions compute with (edge angles, Zernike
// normalisation), and its double as the edge angles' upper bound.
constexpr double kProbePi = 3.141592654;
constexpr double kProbeTwoPi = 6.283184;

// Groups of probe functions that share per-image or per-object work.
inline constexpr FeatureMask kIntensityFeatures = 0x7F;     // bits 0-6: grey and colour averages
inline constexpr FeatureMask kColourSumFeatures = 0x7E;     // bits 1-6: read the red, green and blue sums
inline constexpr FeatureMask kEntropyFeatures = 0x180;      // bits 7-8: read the grey histogram
inline constexpr FeatureMask kEdgeFeatures = 0xE00;         // bits 9-11: read the image's edge map
inline constexpr FeatureMask kColourStatFeatures = 0xF000;  // bits 12-15: u*v* statistics
inline constexpr FeatureMask kTextureFeatures = 0xF0000;    // bits 16-19: GLCM statistics
inline constexpr FeatureMask kZernikeFeatures = 0xFF00000;  // bits 20-27

// What the program says, wherever it is, to a selection of no probe
// function: the engines log it at error level and calculate nothing, the
// command-line program refuses the arguments with it.
inline constexpr char kNoProbeFunctionMessage[] = "No probe function is selected; select at least one";

// Index 0 is the empty name that stands for "no choice" in the choosers;
// index i + 1 is the name of the probe function with bit number i.
extern const char* const FeatureNames[kProbeFunctionCount + 1];

// The selected probe functions. The description width F is always the number
// of selected probe functions, derived from the mask, so a row never has
// columns that no probe function writes.
class FeatureSelection {
public:
    FeatureSelection() = default;
    // Bits 28 to 31 of the mask are ignored.
    explicit FeatureSelection(FeatureMask mask);

    FeatureMask Mask() const { return mask_; }
    // F, the width of every description row.
    int Count() const { return static_cast<int>(bits_.size()); }
    bool Empty() const { return bits_.empty(); }
    // The selected-feature list: the value 1 << i of every selected bit i, ascending.
    const std::vector<FeatureMask>& List() const { return list_; }
    // The bit numbers of the columns, ascending.
    const std::vector<int>& Bits() const { return bits_; }
    // True when any probe function of `group` is selected.
    bool Has(FeatureMask group) const { return (mask_ & group) != 0; }
    bool NeedsEdgeMap() const { return Has(kEdgeFeatures); }

private:
    FeatureMask mask_ = 0;
    std::vector<FeatureMask> list_;
    std::vector<int> bits_;
};

// `text` followed by a tab, the name and a newline for every selected probe
// function in bit order; the windows and the log open every analysis with it.
std::string FormatFeatureList(const std::string& text, FeatureMask mask);

// The mask with the one bit of the probe function called `name` (as in
// FeatureNames); 0 for the empty name and for a name not in the catalogue.
FeatureMask FeatureMaskForName(const std::string& name);

}  // namespace rarure
