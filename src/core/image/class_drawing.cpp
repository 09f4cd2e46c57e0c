/*
 * Paints class outlines and diagonals straight into the caller's RGB bytes and draws class colours
 * from the caller's generator, keeping no state of its own.
 */
#include "core/image/class_drawing.h"

#include <ctime>

namespace rarure {

std::uint8_t ClassPen(int colour)
{
    return colour == 0 ? 255 : 0;
}

void DrawClassMember(std::vector<std::uint8_t>& rgb, int width, const ObjectBounds& b, bool clicked,
                     std::uint8_t pen)
{
    auto paint = [&](int r, int c) {
        // Nothing is clipped here, so the bounds must lie inside the image.
        std::uint8_t* pixel = rgb.data() + 3 * (static_cast<std::size_t>(r) * width + c);
        pixel[0] = pixel[1] = pixel[2] = pen;
    };
    for (int r = b.r0; r < b.r1; ++r) {
        const bool edgeRow = r < b.r0 + 2 || r >= b.r1 - 2;
        for (int c = b.c0; c < b.c1; ++c) {
            if (edgeRow || c < b.c0 + 2 || c >= b.c1 - 2)
                paint(r, c);
        }
        if (clicked) {
            // In bounds taller than wide the diagonals run out of columns: with c0 = 4 and c1 = 7,
            // step 3 gives columns 7 and 3, both outside, and paints neither.
            const int step = r - b.r0;
            if (b.c0 + step < b.c1)
                paint(r, b.c0 + step);
            if (b.c1 - 1 - step >= b.c0)
                paint(r, b.c1 - 1 - step);
        }
    }
}

unsigned TimeColourSeed()
{
    return static_cast<unsigned>(std::time(nullptr));
}

std::array<std::uint8_t, 3> NextClassColour(ColourGenerator& colours)
{
    std::array<std::uint8_t, 3> rgb;
    for (std::uint8_t& channel : rgb)
        channel = static_cast<std::uint8_t>(colours() % 256);
    return rgb;
}

}  // namespace rarure
