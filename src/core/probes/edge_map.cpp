#include "core/probes/edge_map.h"

#include <algorithm>
#include <cmath>

#include "core/probes/feature_catalogue.h"
#include "core/util/large_buffer.h"

namespace rarure {

namespace {


int Wrap(long long index, int size)
{
    long long wrapped = index % size;
    if (wrapped < 0)
        wrapped += size;
    return static_cast<int>(wrapped);
}

// A row repeated twice, so that any wrapped offset in [0, W) reads a contiguous run.
class WrappedRow {
public:
    explicit WrappedRow(int width) : width_(width), values_(2 * static_cast<size_t>(width)) {}
    const double* Load(const double* row)
    {
        std::copy(row, row + width_, values_.begin());
        std::copy(row, row + width_, values_.begin() + width_);
        return values_.data();
    }

private:
    int width_;
    std::vector<double> values_;
};

// One smoothing level with hole spacing d, the result shifted back by t:
// S(r, c - t) = 1/8 A(r, c + d) + 3/8 A(r, c) + 3/8 A(r, c - d) + 1/8 A(r, c - 2d),
// then the same along the columns from S back into A. Writing the output at
// c' = c - t means reading the inputs at c' + t + offset, all wrapped.
void Smooth(double* a, double* s, int H, int W, long long d, long long t)
{
    const int e1 = Wrap(t + d, W), e2 = Wrap(t, W), e3 = Wrap(t - d, W), e4 = Wrap(t - 2 * d, W);
    WrappedRow wrapped(W);
    for (int r = 0; r < H; ++r) {
        const double* in = wrapped.Load(a + static_cast<size_t>(r) * W);
        double* out = s + static_cast<size_t>(r) * W;
        for (int c = 0; c < W; ++c)
            out[c] = 0.125 * in[c + e1] + 0.375 * in[c + e2] + 0.375 * in[c + e3] + 0.125 * in[c + e4];
    }
    for (int r = 0; r < H; ++r) {
        const double* below = s + static_cast<size_t>(Wrap(r + t + d, H)) * W;
        const double* here = s + static_cast<size_t>(Wrap(r + t, H)) * W;
        const double* above = s + static_cast<size_t>(Wrap(r + t - d, H)) * W;
        const double* above2 = s + static_cast<size_t>(Wrap(r + t - 2 * d, H)) * W;
        double* out = a + static_cast<size_t>(r) * W;
        for (int c = 0; c < W; ++c)
            out[c] = 0.125 * below[c] + 0.375 * here[c] + 0.375 * above[c] + 0.125 * above2[c];
    }
}

// The two neighbours an edge pixel at angle a (in [0, 2 pi]) is compared with,
// as row and column steps of the first one (the second is the opposite step).
void Neighbours(double a, int& dr, int& dc)
{
    if ((a >= 0 && a <= 0.392699) || (a > 2.748893 && a <= 3.534291) || (a > 5.890485 && a <= kProbeTwoPi)) {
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
    ComputeEdgeMapsInto(grey, scale, threshold, H, W, maps);
    return maps;
}

void ComputeEdgeMapsInto(const std::uint8_t* grey, int scale, double threshold, int H, int W, EdgeMaps& maps)
{
    maps.width = std::max(W, 0);
    maps.height = std::max(H, 0);
    const size_t total = static_cast<size_t>(maps.width) * maps.height;
    maps.edge.assign(total, 255);
    maps.orientation.assign(total, 0.0);
    if (total == 0)
        return;
    const int levels = std::clamp(scale, 0, kMaxEdgeScale);

    // Working planes; every entry is written before it is read.
    LargeBuffer<double> planes(3 * total);
    double* const a = planes.data();
    double* const s = a + total;
    double* const wy = s + total;
    std::copy(grey, grey + total, a);
    for (int l = 0; l < levels; ++l) {
        const long long d = 1LL << l;
        Smooth(a, s, H, W, d, l == 0 ? 0 : d / 2);
    }

    // Detail level, written at (r - t, c) and (r, c - t) like the smoothing:
    // Wx into s, Wy into wy, then the modulus into a.
    const long long d = 1LL << levels;
    const long long t = levels == 0 ? 0 : d / 2;
    double* const wx = s;
    const int e1 = Wrap(t, W), e2 = Wrap(t - d, W);
    WrappedRow wrapped(W);
    for (int r = 0; r < H; ++r) {
        const double* in = wrapped.Load(a + static_cast<size_t>(r) * W);
        double* out = wx + static_cast<size_t>(r) * W;
        for (int c = 0; c < W; ++c)
            out[c] = 2 * in[c + e1] - 2 * in[c + e2];
    }
    for (int r = 0; r < H; ++r) {
        const double* here = a + static_cast<size_t>(Wrap(r + t, H)) * W;
        const double* above = a + static_cast<size_t>(Wrap(r + t - d, H)) * W;
        double* out = wy + static_cast<size_t>(r) * W;
        for (int c = 0; c < W; ++c)
            out[c] = 2 * here[c] - 2 * above[c];
    }
    double* const modulus = a;
    for (size_t i = 0; i < total; ++i)
        modulus[i] = std::sqrt(wx[i] * wx[i] + wy[i] * wy[i]);

    for (int r = 1; r < H - 1; ++r) {
        for (int c = 1; c < W - 1; ++c) {
            const size_t p = static_cast<size_t>(r) * W + c;
            const double m = modulus[p];
            if (m < threshold)
                continue;
            // Only pixels that reach the test need their angle.
            double angle = std::atan2(wy[p], wx[p]);
            if (angle < 0)
                angle += kProbeTwoPi;
            maps.orientation[p] = angle;
            int dr, dc;
            Neighbours(angle, dr, dc);
            const double first = modulus[p + static_cast<long>(dr) * W + dc];
            const double second = modulus[p - static_cast<long>(dr) * W - dc];
            if (first <= m || second <= m)
                maps.edge[p] = 0;
        }
    }
}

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
    return std::floor(mean * 180 / kProbePi);
}

}  // namespace rarure
