/*
 * Translates between probe function names and mask bits, in both directions. The name table and
 * the bit numbers share one order, offset by one, so moving a name changes which function it
 * selects.
 */
#include "core/probes/feature_catalogue.h"

namespace rarure {

const char* const FeatureNames[kProbeFunctionCount + 1] = {
    "",
    "Average Grey",
    "Average R",
    "Average G",
    "Average B",
    "Normalized R",
    "Normalized G",
    "Normalized B",
    "Shannon Entropy",
    "Pal Entropy",
    "Edge Present",
    "Num. Edge Pixels",
    "Edge Orientation",
    "Average U",
    "Average V",
    "U Variance",
    "V Variance",
    "GLCM Max. Prob.",
    "GLCM Contrast",
    "GLCM Uniformity",
    "GLCM Homogeneity",
    "Zernike 1,1",
    "Zernike 2,0",
    "Zernike 2,2",
    "Zernike 3,1",
    "Zernike 3,3",
    "Zernike 4,0",
    "Zernike 4,2",
    "Zernike 4,4",
};

// Unknown bits are cut before the loop, so the mask and both lists always agree: 0x82 gives bits 1
// and 7 and the values 0x02 and 0x80.
FeatureSelection::FeatureSelection(FeatureMask mask) : mask_(mask & kAllFeatures)
{
    for (int bit = 0; bit < kProbeFunctionCount; ++bit) {
        if (mask_ & (FeatureMask{1} << bit)) {
            list_.push_back(FeatureMask{1} << bit);
            bits_.push_back(bit);
        }
    }
}

std::string FormatFeatureList(const std::string& text, FeatureMask mask)
{
    std::string result = text;
    const FeatureSelection selection(mask);
    for (int bit : selection.Bits()) {
        result += '\t';
        result += FeatureNames[bit + 1];
        result += '\n';
    }
    return result;
}

FeatureMask FeatureMaskForName(const std::string& name)
{
    // Comparing starts at index 1, so the empty name matches nothing and falls through to 0.
    for (int bit = 0; bit < kProbeFunctionCount; ++bit) {
        if (name == FeatureNames[bit + 1])
            return FeatureMask{1} << bit;
    }
    return 0;
}

}  // namespace rarure
