/*
 * Cuts an image into numbered squares; the column count fixed at construction links index to
 * rectangle and pixel to index.
 */
#include "core/image/subimage_grid.h"

#include <algorithm>

namespace rarure {

SubimageGrid::SubimageGrid(int width, int height, int size)
    : width_(std::max(width, 0)), height_(std::max(height, 0)), size_(std::max(size, 1))
{
    // Rounds up without adding size_ - 1, which could overflow: width 10, size 4 gives 2 + 1 = 3.
    columns_ = width_ / size_ + (width_ % size_ != 0 ? 1 : 0);
    rows_ = height_ / size_ + (height_ % size_ != 0 ? 1 : 0);
}

ObjectBounds SubimageGrid::Bounds(int k) const
{
    // Needs a valid k: at width 0, columns_ is 0 and this would divide by zero.
    const int gridRow = k / columns_;
    const int gridColumn = k % columns_;
    ObjectBounds b;
    b.r0 = size_ * gridRow;
    b.r1 = std::min(b.r0 + size_, height_);
    b.c0 = size_ * gridColumn;
    b.c1 = std::min(b.c0 + size_, width_);
    return b;
}

std::vector<ObjectBounds> SubimageGrid::AllBounds() const
{
    std::vector<ObjectBounds> all(static_cast<size_t>(Count()));
    for (int k = 0; k < Count(); ++k)
        all[k] = Bounds(k);
    return all;
}

int SubimageGrid::ObjectAt(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return -1;
    // With size_ 4 and columns_ 3, pixel (9, 5) gives 1 * 3 + 2 = 5.
    return (y / size_) * columns_ + x / size_;
}

}  // namespace rarure
