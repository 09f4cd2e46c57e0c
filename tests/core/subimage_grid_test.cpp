// Cutting an image into subimage objects.
#include <gtest/gtest.h>

#include "core/image/subimage_grid.h"

using namespace rarure;

// Checks how a grid of given width, height and size numbers its objects in raster order, how it
// clips them at the right and bottom edges, and which object a pixel falls in. Bounds read first
// row, end row, first column, end column, the ends exclusive.
TEST(SubimageGridTest, PartialObjectsAtTheRightAndBottomEdges)
{
    const SubimageGrid grid(10, 7, 4);
    // Width 10 at size 4 gives columns of 4, 4 and 2 pixels; height 7 gives rows of 4 and 3.
    EXPECT_EQ(grid.Columns(), 3);
    EXPECT_EQ(grid.Rows(), 2);
    EXPECT_EQ(grid.Count(), 6);
    EXPECT_EQ(grid.Bounds(0), (ObjectBounds{0, 4, 0, 4}));
    EXPECT_EQ(grid.Bounds(2), (ObjectBounds{0, 4, 8, 10}));
    EXPECT_EQ(grid.Bounds(3), (ObjectBounds{4, 7, 0, 4}));
    EXPECT_EQ(grid.Bounds(5), (ObjectBounds{4, 7, 8, 10}));
    EXPECT_EQ(grid.Bounds(5).Rows(), 3);
    EXPECT_EQ(grid.Bounds(5).Columns(), 2);
    EXPECT_EQ(grid.AllBounds().size(), 6u);
    EXPECT_EQ(grid.AllBounds()[4], grid.Bounds(4));
}

TEST(SubimageGridTest, ImageSmallerThanTheSizeIsOneObject)
{
    const SubimageGrid grid(3, 3, 8);
    ASSERT_EQ(grid.Count(), 1);
    EXPECT_EQ(grid.Bounds(0), (ObjectBounds{0, 3, 0, 3}));
}

TEST(SubimageGridTest, ExactMultiplesAndSizeOne)
{
    EXPECT_EQ(SubimageGrid(8, 4, 4).Count(), 2);
    EXPECT_EQ(SubimageGrid(5, 3, 1).Count(), 15);
    EXPECT_EQ(SubimageGrid(5, 3, 0).Count(), 15);  // a size below 1 is taken as 1
}

TEST(SubimageGridTest, ObjectUnderAPixel)
{
    const SubimageGrid grid(10, 7, 4);
    EXPECT_EQ(grid.ObjectAt(0, 0), 0);
    EXPECT_EQ(grid.ObjectAt(9, 0), 2);
    // x comes first: column 3 / 4 = 0 and row 4 / 4 = 1, so object 1 * 3 + 0 = 3.
    EXPECT_EQ(grid.ObjectAt(3, 4), 3);
    EXPECT_EQ(grid.ObjectAt(9, 6), 5);
    EXPECT_EQ(grid.ObjectAt(10, 0), -1);
    EXPECT_EQ(grid.ObjectAt(0, -1), -1);
}
