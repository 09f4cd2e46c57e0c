// The catalogue of probe functions, selections and the feature-list text.
#include <gtest/gtest.h>

#include "core/probes/feature_catalogue.h"

using namespace rarure;

TEST(FeatureCatalogueTest, NamesByBitNumberAfterTheEmptyEntry)
{
    // Index 0 holds the empty entry, so the name of bit n stands at n + 1; a lookup by the bare
    // bit number would give the name before it.
    EXPECT_STREQ(FeatureNames[0], "");
    EXPECT_STREQ(FeatureNames[kAverageGreyBit + 1], "Average Grey");
    EXPECT_STREQ(FeatureNames[kEdgePixelCountBit + 1], "Num. Edge Pixels");
    EXPECT_STREQ(FeatureNames[kAverageUBit + 1], "Average U");
    EXPECT_STREQ(FeatureNames[kGlcmHomogeneityBit + 1], "GLCM Homogeneity");
    EXPECT_STREQ(FeatureNames[kZernike11Bit + 1], "Zernike 1,1");
    EXPECT_STREQ(FeatureNames[kZernike44Bit + 1], "Zernike 4,4");
}

TEST(FeatureCatalogueTest, MaskForANameIsItsBitAndNothingForOthers)
{
    for (int bit = 0; bit < kProbeFunctionCount; ++bit)
        EXPECT_EQ(FeatureMaskForName(FeatureNames[bit + 1]), FeatureMask{1} << bit) << bit;
    EXPECT_EQ(FeatureMaskForName(""), 0u);
    // Names match exactly: a small first letter or a trailing blank gives 0, not the nearest name.
    EXPECT_EQ(FeatureMaskForName("average grey"), 0u);
    EXPECT_EQ(FeatureMaskForName("Zernike 4,4 "), 0u);
}

TEST(FeatureCatalogueTest, SelectionListsBitsInCatalogueOrder)
{
    // "Zernike 2,0" and "Average Grey" picked in that order: grey comes first.
    const FeatureSelection selection(0x200000 | 0x1);
    EXPECT_EQ(selection.Count(), 2);
    EXPECT_EQ(selection.List(), (std::vector<FeatureMask>{0x1, 0x200000}));
    EXPECT_EQ(selection.Bits(), (std::vector<int>{0, 21}));
    EXPECT_FALSE(selection.NeedsEdgeMap());
    EXPECT_TRUE(selection.Has(kZernikeFeatures));
    EXPECT_FALSE(selection.Has(kTextureFeatures));
}

TEST(FeatureCatalogueTest, WidthIsTheNumberOfMaskBitsAndHighBitsAreIgnored)
{
    EXPECT_EQ(FeatureSelection(kAllFeatures).Count(), 28);
    // Bits 28 to 31 lie above the last probe function, 27, and are dropped; 0x400 is left, bit 10,
    // which counts edge pixels and so needs the edge map.
    const FeatureSelection high(0xF0000400);
    EXPECT_EQ(high.Mask(), 0x400u);
    EXPECT_EQ(high.Count(), 1);
    EXPECT_TRUE(high.NeedsEdgeMap());
    EXPECT_TRUE(FeatureSelection().Empty());
}

TEST(FeatureCatalogueTest, FeatureListText)
{
    EXPECT_EQ(FormatFeatureList("", 0x401), "\tAverage Grey\n\tNum. Edge Pixels\n");
    // The heading is copied as it stands, not used as a format: "%d" comes out unchanged. The mask
    // holds bits 26 and 27, the last two names.
    EXPECT_EQ(FormatFeatureList("Size %d:\n", 0x0C000000), "Size %d:\n\tZernike 4,2\n\tZernike 4,4\n");
    EXPECT_EQ(FormatFeatureList("none", 0), "none");
}
