/*
 * Builds small images of flat blocks and checks pictures against them or against a reference.
 * Blocks are numbered in raster order, three to a row, and Block turns a number into its rectangle
 * for builders and checks alike. The block checks first read each block through BlockColour, which
 * demands a single colour, and only then compare that colour with a class, a grey or a tint.
 * Checks of the fixed grid compare the image size first where they depend on it.
 */
#include "window_test_images.h"

#include <algorithm>
#include <cstdlib>

#include <gtest/gtest.h>

using namespace rarure;

namespace {

// GreyBlocks paints from this table and IsGreyOfBlocks compares with it, so a changed grey reaches
// both.
const int kBlockGreys[] = {50, 200, 50, 200, 50, 120};

wxRect Block(int k)
{
    // Block 4 is column 1, row 1, so its rectangle starts at (4, 4).
    return wxRect((k % 3) * kBlockSize, (k / 3) * kBlockSize, kBlockSize, kBlockSize);
}

struct Rgb {
    int r, g, b;
    bool operator==(const Rgb& o) const { return r == o.r && g == o.g && b == o.b; }
    bool operator!=(const Rgb& o) const { return !(*this == o); }
};

Rgb At(const wxImage& image, int x, int y)
{
    return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
}

// The one colour of block k, or nothing when its pixels differ.
bool BlockColour(const wxImage& image, int k, Rgb& colour)
{
    const wxRect r = Block(k);
    colour = At(image, r.x, r.y);
    // GetBottom and GetRight name the last row and column inside the rectangle, hence the + 1:
    // block 4 covers rows 4 to 7.
    for (int y = r.y; y < r.GetBottom() + 1; ++y) {
        for (int x = r.x; x < r.GetRight() + 1; ++x) {
            if (At(image, x, y) != colour) {
                // Recorded as a test failure here, so a mixed block fails the test even where the
                // caller expects false. The other mismatches in the class and grey checks only
                // return false.
                ADD_FAILURE() << "block " << k << " is not one colour";
                return false;
            }
        }
    }
    return true;
}

bool Near(int value, int expected, int tolerance)
{
    return std::abs(value - expected) <= tolerance;
}

} // namespace

wxImage GreyBlocks()
{
    wxImage image(kBlocksWidth, kBlocksHeight);
    for (int k = 0; k < 6; ++k)
        image.SetRGB(Block(k), kBlockGreys[k], kBlockGreys[k], kBlockGreys[k]);
    return image;
}

// The list `greys` needs at least columns * rows entries, each from 0 to 255 to fit a colour byte.
wxImage GreyObjects(int columns, int rows, int size, const std::vector<int>& greys)
{
    wxImage image(columns * size, rows * size);
    for (int k = 0; k < columns * rows; ++k)
        image.SetRGB(wxRect((k % columns) * size, (k / columns) * size, size, size), greys[k], greys[k], greys[k]);
    return image;
}

wxImage GreyRamp()
{
    return GreyObjects(3, 2, kRampBlockSize, {0, 50, 100, 150, 200, 250});
}

wxImage ExpectedClassDrawing(const wxImage& plain, int size, const std::vector<int>& members, int clicked,
                             int colour)
{
    wxImage drawn = plain.Copy();
    // Rounded up so that a partial cell at the right edge counts as a column: width 13 with size 4
    // gives 4 columns. Object indices depend on this count.
    const int columns = (plain.GetWidth() + size - 1) / size;
    const unsigned char pen = colour == 0 ? 255 : 0;
    for (int m : members) {
        const int r0 = (m / columns) * size;
        const int c0 = (m % columns) * size;
        // Cells at the lower and right edges are cut to the image, and their outline then follows
        // the cut edge.
        const int r1 = std::min(r0 + size, plain.GetHeight());
        const int c1 = std::min(c0 + size, plain.GetWidth());
        for (int r = r0; r < r1; ++r) {
            for (int c = c0; c < c1; ++c) {
                const bool outline = r < r0 + 2 || r >= r1 - 2 || c < c0 + 2 || c >= c1 - 2;
                // The first diagonal runs down from the upper left corner, the second from the
                // upper right. In a full cell of size 8 the fourth row has them at columns 3 and
                // 4.
                const bool diagonal = m == clicked && (c - c0 == r - r0 || c == (c1 - 1) - (r - r0));
                if (outline || diagonal)
                    drawn.SetRGB(c, r, pen, pen, pen);
            }
        }
    }
    return drawn;
}

bool SameImages(const wxImage& a, const wxImage& b)
{
    // Equal sizes must be settled first, because the comparison below reads as many bytes from b
    // as a holds.
    if (!a.IsOk() || !b.IsOk() || a.GetSize() != b.GetSize())
        return false;
    return std::equal(a.GetData(), a.GetData() + a.GetWidth() * a.GetHeight() * 3, b.GetData());
}

bool BlocksPaintedByClass(const wxImage& image, const std::vector<std::vector<int>>& classes)
{
    std::vector<Rgb> classColours;
    for (const std::vector<int>& members : classes) {
        // A class without members keeps this black as its colour in the comparison between
        // classes.
        Rgb first{};
        for (int k : members) {
            Rgb colour{};
            if (!BlockColour(image, k, colour))
                return false;
            if (k == members.front())
                first = colour;
            else if (colour != first)
                return false;
        }
        classColours.push_back(first);
    }
    // Each pair of classes is compared once. Classes that share a block can't pass, since both
    // would have that block's colour.
    for (size_t i = 0; i < classColours.size(); ++i) {
        for (size_t j = i + 1; j < classColours.size(); ++j) {
            if (classColours[i] == classColours[j])
                return false;
        }
    }
    return true;
}

bool IsGreyOfBlocks(const wxImage& image)
{
    if (image.GetSize() != wxSize(kBlocksWidth, kBlocksHeight))
        return false;
    for (int k = 0; k < 6; ++k) {
        Rgb colour{};
        if (!BlockColour(image, k, colour))
            return false;
        // Once the three channels are known to be equal, testing red against the grey covers them
        // all.
        if (colour.r != colour.g || colour.g != colour.b || !Near(colour.r, kBlockGreys[k], 1))
            return false;
    }
    return true;
}

bool OnlyClassTinted(const wxImage& image, const wxImage& quotient, const std::vector<int>& tinted)
{
    return OnlyClassTinted(image, quotient, tinted, GreyBlocks());
}

bool OnlyClassTinted(const wxImage& image, const wxImage& quotient, const std::vector<int>& tinted,
                     const wxImage& base)
{
    if (image.GetSize() != wxSize(kBlocksWidth, kBlocksHeight))
        return false;
    for (int k = 0; k < 6; ++k) {
        Rgb shown{};
        Rgb classColour{};
        Rgb under{};
        if (!BlockColour(image, k, shown) || !BlockColour(quotient, k, classColour) || !BlockColour(base, k, under))
            return false;
        const bool isTinted = std::find(tinted.begin(), tinted.end(), k) != tinted.end();
        // Integer division drops the fraction: a class colour of 255 over grey 50 gives 49650 /
        // 255 = 194. The tolerance for tinted blocks is one wider than for plain ones.
        const auto expected = [&](int c, int b) { return isTinted ? (180 * c + 75 * b) / 255 : b; };
        const int tolerance = isTinted ? 2 : 1;
        if (!Near(shown.r, expected(classColour.r, under.r), tolerance) ||
            !Near(shown.g, expected(classColour.g, under.g), tolerance) ||
            !Near(shown.b, expected(classColour.b, under.b), tolerance)) {
            ADD_FAILURE() << "block " << k << (isTinted ? " is not tinted" : " is not as under the tint") << ": "
                          << shown.r << "," << shown.g << "," << shown.b;
            return false;
        }
    }
    return true;
}

wxImage BlocksOf(const wxImage& from, const std::vector<int>& shown)
{
    wxImage image(kBlocksWidth, kBlocksHeight);  // black
    for (int k : shown) {
        const wxRect r = Block(k);
        // Only the upper left pixel of the source block is read and fills the whole block, so
        // `from` should have one colour per block.
        image.SetRGB(r, from.GetRed(r.x, r.y), from.GetGreen(r.x, r.y), from.GetBlue(r.x, r.y));
    }
    return image;
}
