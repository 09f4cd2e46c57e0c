/*
 * Counts how often pairs of quantised grey levels occur at a fixed offset inside a square, then
 * derives four statistics from the counts. Compute marks each touched matrix entry in a bitmap,
 * and the second pass walks that bitmap, clearing counts and bits as it goes. Every call thus
 * relies on the previous one having left the scratch space all zero.
 */
#include "core/probes/texture_probes.h"

#include <algorithm>
#include <cstdlib>

namespace rarure {

bool GlcmKernel::Compute(const std::uint8_t* grey, int W, int r0, int r1, int c0, int c1, int rowOffset,
                         int columnOffset, int levels, GlcmStats& stats)
{
    stats = GlcmStats{};
    const int side = r1 - r0;
    if (side != c1 - c0 || side < 0)
        return false;

    levels = std::clamp(levels, 1, 256);
    if (levels != levels_) {
        // For 32 levels the divisor is 8 and grey 200 falls into level 25. For 100 levels it is 2,
        // which gives a matrix of side 128, so the side can exceed the requested count.
        const int divisor = 256 / levels;
        levels_ = levels;
        matrixSide_ = 255 / divisor + 1;  // levels itself when it divides 256
        for (int g = 0; g < 256; ++g)
            quantise_[g] = static_cast<std::uint8_t>(g / divisor);
        const size_t entries = static_cast<size_t>(matrixSide_) * matrixSide_;
        counts_.assign(entries, 0);
        used_.assign((entries + 63) / 64, 0);
    }

    // Pixels (i, j) of the square whose partner (i + dr, j + dc) is inside it too.
    const int iBegin = std::max(0, -rowOffset), iEnd = std::min(side, side - rowOffset);
    // With offsets (-1, 0) and side 4, i runs from 1 to 3 and j from 0 to 3: 12 pairs.
    const int jBegin = std::max(0, -columnOffset), jEnd = std::min(side, side - columnOffset);
    std::uint64_t pairs = 0;
    for (int i = iBegin; i < iEnd; ++i) {
        const std::uint8_t* row = grey + static_cast<size_t>(r0 + i) * W + c0;
        const std::uint8_t* partnerRow = grey + static_cast<size_t>(r0 + i + rowOffset) * W + c0 + columnOffset;
        for (int j = jBegin; j < jEnd; ++j) {
            const size_t entry = static_cast<size_t>(quantise_[row[j]]) * matrixSide_ + quantise_[partnerRow[j]];
            ++counts_[entry];
            // Entry 70 is bit 6 of word 1.
            used_[entry >> 6] |= std::uint64_t{1} << (entry & 63);
        }
        pairs += static_cast<std::uint64_t>(std::max(0, jEnd - jBegin));
    }
    // Nothing was counted, so there is nothing to clear, and the division by the total is avoided.
    if (pairs == 0)
        return true;

    const double total = static_cast<double>(pairs);
    for (size_t word = 0; word < used_.size(); ++word) {
        std::uint64_t bits = used_[word];
        while (bits != 0) {
            const size_t entry = word * 64 + static_cast<size_t>(__builtin_ctzll(bits));
            // Drops the lowest set bit, the one just read.
            bits &= bits - 1;
            const double p = counts_[entry] / total;
            counts_[entry] = 0;
            const int a = static_cast<int>(entry / matrixSide_);
            const int b = static_cast<int>(entry % matrixSide_);
            if (p > stats.maxProbability)
                stats.maxProbability = p;
            stats.contrast += static_cast<double>((a - b) * (a - b)) * p;
            stats.uniformity += p * p;
            stats.homogeneity += p / (1 + std::abs(a - b));
        }
        used_[word] = 0;
    }
    return true;
}

}  // namespace rarure
