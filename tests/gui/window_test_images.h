#pragma once

// Small images for the analysis window tests, and checks of what the panes
// show.

#include <vector>

#include <wx/image.h>

#include "widgets/image_conversion.h"

using namespace rarure;

// 12 by 8 pixels of grey blocks 4 pixels wide, objects in raster order:
//   50 200  50
//  200  50 120
inline constexpr int kBlocksWidth = 12;
inline constexpr int kBlocksHeight = 8;
inline constexpr int kBlockSize = 4;
wxImage GreyBlocks();

// `columns` by `rows` grey blocks of side `size`, block k (raster order) of
// grey level greys[k].
wxImage GreyObjects(int columns, int rows, int size, const std::vector<int>& greys);

// 3 by 2 blocks of 8 pixels whose greys 0, 50, ..., 250 normalise to 0, 0.2,
// ..., 1.0: with Average Grey and epsilon 0.45 the tolerance classes are
// {0, 1, 2}, {1, 2, 3}, {2, 3, 4} and {3, 4, 5}, so object 2 is in three.
inline constexpr int kRampBlockSize = 8;
wxImage GreyRamp();

// What a class display draws for the class `members` (object indices of the
// grid of `size` over `plain`) in colour 0 (white) or 1 (black): two-pixel
// outlines on every member and, on `clicked` (-1: none here), both diagonals.
wxImage ExpectedClassDrawing(const wxImage& plain, int size, const std::vector<int>& members, int clicked,
                             int colour);

// True when both images have the same size and RGB bytes.
bool SameImages(const wxImage& a, const wxImage& b);
// The same for the core's images, compared as a pane shows them.
inline bool SameImages(const wxImage& a, const rarure::Image& b) { return SameImages(a, ToWxImage(b)); }
inline bool SameImages(const rarure::Image& a, const wxImage& b) { return SameImages(ToWxImage(a), b); }

// True when every block of GreyBlocks is painted in one colour, the blocks of
// one class in the same colour and those of different classes in different
// colours.
bool BlocksPaintedByClass(const wxImage& image, const std::vector<std::vector<int>>& classes);

// True when the image is GreyBlocks itself (grey levels within 1).
bool IsGreyOfBlocks(const wxImage& image);

// True when the blocks `tinted` show their quotient colour laid over their
// grey (180/255 of the colour, 75/255 of the grey, within 2) and every other
// block is its plain grey.
bool OnlyClassTinted(const wxImage& image, const wxImage& quotient, const std::vector<int>& tinted);
// The same over `base`, an image of one colour per block, in place of the grey.
bool OnlyClassTinted(const wxImage& image, const wxImage& quotient, const std::vector<int>& tinted,
                     const wxImage& base);

// Black, with the blocks `shown` of GreyBlocks' grid copied from `from`.
wxImage BlocksOf(const wxImage& from, const std::vector<int>& shown);
