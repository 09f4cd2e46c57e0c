#pragma once

// Zernike moment probe functions: magnitudes of the moments A(n, m) of orders
// 1 to 4 of a square subimage mapped onto the unit disc (its corners on the
// circle). The magnitude does not change when the square is rotated by 90 degrees.

#include <cstdint>
#include <vector>

namespace rarure {

struct ZernikeOrder {
    int n;
    int m;
};

// The eight moments of the catalogue, in bit order (bits 20 to 27).
inline constexpr int kZernikeMomentCount = 8;
inline constexpr ZernikeOrder kZernikeOrders[kZernikeMomentCount] = {
    {1, 1}, {2, 0}, {2, 2}, {3, 1}, {3, 3}, {4, 0}, {4, 2}, {4, 4}};

// The index of (n, m) in kZernikeOrders, or -1 when it is not one of them.
int ZernikeMomentIndex(int n, int m);

// The radial polynomial R(n, m, rho) of the eight moments; 0 for any other (n, m).
double RadialPolynomial(int n, int m, double rho);

// Every magnitude below is exactly 0 where sqrt(Re^2 + Im^2), before the scale
// factor (4n + 4) / ((N - 1)^2 pi), is at most 1e-10 times the square's grey
// sum: what is left there is rounding residue of a moment that is 0.

// The moment magnitude evaluated pixel by pixel (square root, angle, cosine and
// sine per pixel): the reference form, and the one used for squares too large
// to keep factors for. 0 for a rectangle that is not square and for a square
// of side 1 (a single pixel has no extent on the disc).
double ZernikeMagnitudeDirect(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1, int n, int m);

// The factors R(n, m, rho) cos(m theta) and R(n, m, rho) sin(m theta) of all
// eight moments at every pixel of a square of one side length. They depend only
// on the side and the pixel's place, so one table serves every object of that side.
class ZernikeTable {
public:
    explicit ZernikeTable(int side);

    // Sides above this use ZernikeMagnitudeDirect; a table of this side takes 8 MB.
    static constexpr int kMaxSide = 256;

    int Side() const { return side_; }

    // Magnitudes of the moments whose bit is set in `moments` (bit k for
    // kZernikeOrders[k]) over the square of this side at (r0, c0), written to
    // magnitudes[k]; entries of other moments are left as they were.
    void Magnitudes(const std::uint8_t* grey, int W, int r0, int c0, unsigned moments,
                    double magnitudes[kZernikeMomentCount]) const;

private:
    int side_;
    // Per pixel in row-major order: cos factor, sin factor of moment 0, then of moment 1, ...
    std::vector<double> factors_;
};

}  // namespace rarure
