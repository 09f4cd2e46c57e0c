#pragma once

// Description tables for the class search tests, and the brute-force answers
// they are checked against.

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/classes/class_growth.h"
#include "core/search/description_distance.h"
#include "core/classes/tolerance_class.h"
#include "reference_classes.h"

using namespace rarure;

namespace testdata {

enum class Shape {
    Uniform,    // values uniform in [0, 1)
    Grid,       // multiples of 1/8: ties everywhere, distances exactly on the radius
    Duplicates, // copies of a few rows
    Clusters,   // tight blobs, so classes are large
    NonFinite,  // uniform with NaN, infinite, negative and subnormal values mixed in
    Huge,       // uniform with values whose squares overflow single precision
};

struct Table {
    std::string name;
    int N;
    int F;
    double epsilon;
    std::vector<float> values;
};

// A table to search: its shape and size, and the radius.
struct TableCase {
    Shape shape;
    int N;
    int F;
    double epsilon;
};

// The case, the method searched with and the thread count, for failure messages.
inline std::string Describe(const TableCase& c, const std::string& method, int threads)
{
    return "shape " + std::to_string(static_cast<int>(c.shape)) + ", N " + std::to_string(c.N) + ", F " +
           std::to_string(c.F) + ", epsilon " + std::to_string(c.epsilon) + ", " + method + ", " +
           std::to_string(threads) + " threads";
}

inline Table MakeTable(Shape shape, int N, int F, double epsilon, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    Table t{"", N, F, epsilon, std::vector<float>(static_cast<std::size_t>(N) * F)};
    switch (shape) {
    case Shape::Uniform:
        for (float& v : t.values)
            v = unit(random);
        break;
    case Shape::Grid: {
        std::uniform_int_distribution<int> step(0, 8);
        for (float& v : t.values)
            v = step(random) / 8.0f;
        break;
    }
    case Shape::Duplicates: {
        const int bases = std::max(1, N / 5);
        std::vector<float> base(static_cast<std::size_t>(bases) * F);
        for (float& v : base)
            v = unit(random);
        std::uniform_int_distribution<int> pick(0, bases - 1);
        for (int k = 0; k < N; ++k) {
            const int b = pick(random);
            std::copy(base.begin() + b * F, base.begin() + (b + 1) * F, t.values.begin() + k * F);
        }
        break;
    }
    case Shape::Clusters: {
        const int centres = std::max(1, N / 40);
        std::vector<float> centre(static_cast<std::size_t>(centres) * F);
        for (float& v : centre)
            v = unit(random);
        std::uniform_int_distribution<int> pick(0, centres - 1);
        std::normal_distribution<float> spread(0.0f, 0.03f);
        for (int k = 0; k < N; ++k) {
            const int c = pick(random);
            for (int f = 0; f < F; ++f)
                t.values[k * F + f] = centre[c * F + f] + spread(random);
        }
        break;
    }
    case Shape::NonFinite:
    case Shape::Huge: {
        for (float& v : t.values)
            v = unit(random);
        const float inf = std::numeric_limits<float>::infinity();
        const std::vector<float> specials =
            shape == Shape::NonFinite
                ? std::vector<float>{std::numeric_limits<float>::quiet_NaN(), inf, -inf, -0.25f, -1.0f, 0x1p-140f}
                : std::vector<float>{0x1p70f, -0x1p70f, 1e30f};
        std::uniform_int_distribution<int> pickRow(0, N - 1);
        std::uniform_int_distribution<int> pickFeature(0, F - 1);
        for (float s : specials)
            for (int i = 0; i < 3; ++i)
                t.values[pickRow(random) * F + pickFeature(random)] = s;
        // Two equal rows: at distance 0 from each other however large they are.
        if (N >= 4)
            for (int f = 0; f < F; ++f)
                t.values[F + f] = t.values[f] = shape == Shape::Huge ? 0x1p80f : t.values[f];
        break;
    }
    }
    return t;
}

// The neighbour list of every object, by trying all pairs.
inline std::vector<std::vector<int>> BruteForceLists(const float* values, int N, int F, float radius2)
{
    std::vector<std::vector<int>> lists(N);
    for (int k = 0; k < N; ++k) {
        std::vector<std::pair<float, int>> found;
        for (int j = 0; j < N; ++j) {
            const float d = DescriptionDistance2(values + k * F, values + j * F, F);
            if (d <= radius2)
                found.push_back({d, j});
        }
        std::sort(found.begin(), found.end());
        for (const auto& p : found)
            lists[k].push_back(p.second);
    }
    return lists;
}

// The classes of the brute force that the fuzz targets check against too.
inline ClassCollection BruteForceClasses(const float* values, int N, int F, float radius2)
{
    return ClassCollection::FromClasses(reference::ToleranceClasses(values, N, F, radius2));
}

} // namespace testdata
