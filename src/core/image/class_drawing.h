#pragma once

// Drawing classes onto an image: the outline of every member's rectangle,
// the two diagonals of the clicked member, and the colours classes are
// painted in.

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "core/image/subimage_grid.h"

namespace rarure {

// The grey level a class is drawn in: 255 (white) for colour 0, 0 (black)
// for any other colour.
std::uint8_t ClassPen(int colour);

// Paints, in the RGB bytes of an image `width` pixels wide, every pixel of
// `bounds` that lies in its two outermost rows or columns on any side, so an
// object narrower or shorter than 4 pixels is painted whole. With `clicked`
// also paints the rectangle's two diagonals, both starting at its first row
// (column - c0 == row - r0, and column == c1 - 1 - (row - r0)).
void DrawClassMember(std::vector<std::uint8_t>& rgb, int width, const ObjectBounds& bounds, bool clicked,
                     std::uint8_t pen);

// The generator class colours are drawn from. Every engine that paints
// classes seeds its own, so the colours of one engine do not depend on another's.
using ColourGenerator = std::mt19937;

// The seed of the class colours when none is given: the current time in whole
// seconds, so runs differ in colour.
unsigned TimeColourSeed();

// The next class colour: three successive values of the generator, each
// modulo 256, as red, green and blue.
std::array<std::uint8_t, 3> NextClassColour(ColourGenerator& colours);

}  // namespace rarure
