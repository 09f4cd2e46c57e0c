/*
 * Turns a grey image into an edge map with a gradient angle per pixel, and reduces windows of it
 * to single numbers. ComputeEdgeMaps smooths repeatedly with a filter whose taps move twice as far
 * apart at each level, takes horizontal and vertical differences, and tests their modulus against
 * the threshold and two neighbours. The filters wrap round the image borders. CountEdges sums a
 * window once, and the functions after it derive their values from those sums without reading the
 * maps again.
 */
#include "core/edge_map.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kPi = 3.141592654;
// Equals the upper end of the last range in Neighbours, so a tiny negative angle raised by it
// still falls in the horizontal case.
constexpr double kTwoPi = 6.283184;

int Wrap(long long index, int size)
{
    long long wrapped = index % size;
    // The remainder takes the sign of index: -3 % 5 is -3, which becomes 2.
    if (wrapped < 0)
        wrapped += size;
    return static_cast<int>(wrapped);
}

// For every index i of [0, size): (i + offset) wrapped into [0, size).
std::vector<int> Shifted(int size, long long offset)
{
    std::vector<int> indices(static_cast<size_t>(size));
    for (int i = 0; i < size; ++i)
        indices[i] = Wrap(i + offset, size);
    return indices;
}

// One smoothing level with hole spacing d, shifting the result back by t:
// row pass A -> S, column pass S -> A.
void Smooth(std::vector<double>& a, std::vector<double>& s, int H, int W, long long d, long long t)
{
    // The taps c + d, c, c - d and c - 2d centre on c - d/2, and writing to c - t puts the result
    // there when t is d/2. With d = 2 and t = 1, column 5 reads columns 7, 5, 3 and 1 and writes
    // column 4. The weights add up to 1, so a flat area keeps its value.
    const std::vector<int> plus = Shifted(W, d), minus = Shifted(W, -d), minus2 = Shifted(W, -2 * d),
                           target = Shifted(W, -t);
    for (int r = 0; r < H; ++r) {
        const double* ar = a.data() + static_cast<size_t>(r) * W;
        double* sr = s.data() + static_cast<size_t>(r) * W;
        for (int c = 0; c < W; ++c)
            sr[target[c]] = 0.125 * ar[plus[c]] + 0.375 * ar[c] + 0.375 * ar[minus[c]] + 0.125 * ar[minus2[c]];
    }
    // Must wait until the row pass has filled s, since it overwrites a.
    for (int r = 0; r < H; ++r) {
        const double* below = s.data() + static_cast<size_t>(Wrap(r + d, H)) * W;
        const double* here = s.data() + static_cast<size_t>(r) * W;
        const double* above = s.data() + static_cast<size_t>(Wrap(r - d, H)) * W;
        const double* above2 = s.data() + static_cast<size_t>(Wrap(r - 2 * d, H)) * W;
        double* out = a.data() + static_cast<size_t>(Wrap(r - t, H)) * W;
        for (int c = 0; c < W; ++c)
            out[c] = 0.125 * below[c] + 0.375 * here[c] + 0.375 * above[c] + 0.125 * above2[c];
    }
}

// The two neighbours an edge pixel at angle a (in [0, 2 pi]) is compared with,
// as row and column steps of the first one (the second is the opposite step).
void Neighbours(double a, int& dr, int& dc)
{
    if ((a >= 0 && a <= 0.392699) || (a > 2.748893 && a <= 3.534291) || (a > 5.890485 && a <= 6.283184)) {
        dr = 0, dc = 1;    // (r, c + 1) and (r, c - 1)
    } else if ((a > 0.392699 && a <= 1.178097) || (a > 3.534291 && a <= 4.319689)) {
        dr = -1, dc = 1;   // (r - 1, c + 1) and (r + 1, c - 1)
    } else if ((a > 1.178097 && a <= 1.963495) || (a > 4.319689 && a <= 5.105087)) {
        dr = 1, dc = 0;    // (r + 1, c) and (r - 1, c)
    } else {
        dr = 1, dc = 1;    // (r + 1, c + 1) and (r - 1, c - 1)
    }
}

} // namespace

EdgeMaps ComputeEdgeMaps(const std::uint8_t* grey, int scale, double threshold, int H, int W)
{
    EdgeMaps maps;
    if (H <= 0 || W <= 0)
        return maps;
    maps.width = W;
    maps.height = H;
    const size_t total = static_cast<size_t>(W) * H;
    const int levels = std::clamp(scale, 0, kMaxEdgeScale);

    std::vector<double> a(grey, grey + total);
    std::vector<double> s(total);
    for (int l = 0; l < levels; ++l) {
        const long long d = 1LL << l;
        // At the first level d is 1 and half of it is no whole pixel, so nothing is shifted back.
        Smooth(a, s, H, W, d, l == 0 ? 0 : d / 2);
    }

    // Detail level: Wx into s, Wy into wy, then the modulus into a.
    const long long d = 1LL << levels;
    const long long t = levels == 0 ? 0 : d / 2;
    std::vector<double>& wx = s;
    std::vector<double> wy(total);
    {
        // A difference spans d and is stored at its midpoint: with levels = 2, d is 4 and t is 2,
        // so column 10 minus column 6 lands in column 8.
        const std::vector<int> minus = Shifted(W, -d), target = Shifted(W, -t);
        for (int r = 0; r < H; ++r) {
            const double* ar = a.data() + static_cast<size_t>(r) * W;
            double* out = wx.data() + static_cast<size_t>(r) * W;
            for (int c = 0; c < W; ++c)
                out[target[c]] = 2 * ar[c] - 2 * ar[minus[c]];
        }
        for (int r = 0; r < H; ++r) {
            const double* here = a.data() + static_cast<size_t>(r) * W;
            const double* above = a.data() + static_cast<size_t>(Wrap(r - d, H)) * W;
            double* out = wy.data() + static_cast<size_t>(Wrap(r - t, H)) * W;
            for (int c = 0; c < W; ++c)
                out[c] = 2 * here[c] - 2 * above[c];
        }
    }
    // Reuses the smoothed image's storage, so both differences must be finished first.
    std::vector<double>& modulus = a;
    for (size_t i = 0; i < total; ++i)
        modulus[i] = std::sqrt(wx[i] * wx[i] + wy[i] * wy[i]);

    maps.edge.assign(total, 255);
    maps.orientation.assign(total, 0.0);
    // Leaving out the outermost pixels keeps both neighbours inside the image; an image under 3
    // pixels wide or high gets no edges.
    for (int r = 1; r < H - 1; ++r) {
        for (int c = 1; c < W - 1; ++c) {
            const size_t p = static_cast<size_t>(r) * W + c;
            const double m = modulus[p];
            if (m < threshold)
                continue;
            // Only pixels that reach the test need their angle.
            double angle = std::atan2(wy[p], wx[p]);
            if (angle < 0)
                angle += kTwoPi;
            maps.orientation[p] = angle;
            int dr, dc;
            Neighbours(angle, dr, dc);
            const double first = modulus[p + static_cast<long>(dr) * W + dc];
            const double second = modulus[p - static_cast<long>(dr) * W - dc];
            if (first <= m || second <= m)
                maps.edge[p] = 0;
        }
    }
    return maps;
}

// The window is half-open and is not clipped, so it must lie within the maps.
EdgeCounts CountEdges(const EdgeMaps& maps, int r0, int r1, int c0, int c1)
{
    EdgeCounts counts;
    for (int r = r0; r < r1; ++r) {
        const size_t row = static_cast<size_t>(r) * maps.width;
        for (int c = c0; c < c1; ++c) {
            if (maps.edge[row + c] == 0) {
                ++counts.pixels;
                counts.angleSum += maps.orientation[row + c];
            }
        }
    }
    return counts;
}

double EdgePresentFrom(const EdgeCounts& counts)
{
    return counts.pixels > 0 ? 1 : 0;
}

double EdgePixelCountFrom(const EdgeCounts& counts)
{
    return counts.pixels;
}

double EdgeOrientationFrom(const EdgeCounts& counts)
{
    double mean = counts.angleSum;
    if (counts.pixels != 0)
        mean /= counts.pixels;
    // A mean of 1.5 radians is about 85.9 degrees and gives 85.
    return std::floor(mean * 180 / kPi);
}
