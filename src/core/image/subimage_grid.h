#pragma once

// The cutting of an image into square subimage objects.

#include <vector>

namespace rarure {

// An object's pixel rectangle: rows r0 to r1 - 1 and columns c0 to c1 - 1.
// Four ints in this order, so a table of bounds is 4 ints per object.
struct ObjectBounds {
    int r0 = 0;
    int r1 = 0;
    int c0 = 0;
    int c1 = 0;

    int Rows() const { return r1 - r0; }
    int Columns() const { return c1 - c0; }
    bool operator==(const ObjectBounds& other) const
    {
        return r0 == other.r0 && r1 == other.r1 && c0 == other.c0 && c1 == other.c1;
    }
};

// ceil(W / s) by ceil(H / s) objects in raster order. Objects in the last
// column and row are narrower or shorter when W or H is not a multiple of s;
// they are never padded or dropped.
class SubimageGrid {
public:
    SubimageGrid() = default;
    // A size below 1 is taken as 1.
    SubimageGrid(int width, int height, int size);

    int Width() const { return width_; }
    int Height() const { return height_; }
    int Size() const { return size_; }
    int Columns() const { return columns_; }
    int Rows() const { return rows_; }
    // N, the number of objects.
    int Count() const { return columns_ * rows_; }

    // The rectangle of object k, 0 <= k < Count().
    ObjectBounds Bounds(int k) const;
    // The bounds of all objects, object k at index k.
    std::vector<ObjectBounds> AllBounds() const;
    // The object under pixel (x, y) (x a column, y a row); -1 outside the image.
    int ObjectAt(int x, int y) const;

private:
    int width_ = 0;
    int height_ = 0;
    int size_ = 1;
    int columns_ = 0;
    int rows_ = 0;
};

}  // namespace rarure
