#pragma once

namespace rarure {

// The distance between two description rows that decides tolerance: the
// single-precision differences squared and summed in feature order, in single
// precision. Every search method checks its answers against this one function,
// so all of them agree to the last bit. The core library is built with
// -ffp-contract=off so that no compiler fuses the multiply and the add here.

// Returns the squared distance between rows a and b of F features. A row
// holding NaN or an infinity is at NaN distance from every row, itself
// included, so it is tolerant to nothing.
inline float DescriptionDistance2(const float* a, const float* b, int F)
{
    float sum = 0.0f;
    for (int f = 0; f < F; ++f) {
        const float diff = a[f] - b[f];
        sum += diff * diff;
    }
    return sum;
}

}  // namespace rarure
