#pragma once

// Small images for the analysis window tests, and checks of what the panes
// show.

#include <vector>

#include <wx/image.h>

// 12 by 8 pixels of grey blocks 4 pixels wide, objects in raster order:
//   50 200  50
//  200  50 120
inline constexpr int kBlocksWidth = 12;
inline constexpr int kBlocksHeight = 8;
inline constexpr int kBlockSize = 4;
wxImage GreyBlocks();

// True when both images have the same size and RGB bytes.
bool SameImages(const wxImage& a, const wxImage& b);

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
