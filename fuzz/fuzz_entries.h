#pragma once

// What the fuzz targets run on each input, kept apart from libFuzzer so that
// the regression test (an ordinary test, built with any compiler) replays
// the saved inputs through exactly the same code.
//
// Each entry takes any bytes and returns "" when the program behaved, or a
// description of what it got wrong. Crashes, sanitizer reports, leaks and
// hangs are the fuzzer's own findings.

#include <cstddef>
#include <cstdint>
#include <string>

// Before the first input: the memory budget the image limits come from (set
// small, so a hostile header cannot make an input take gigabytes), the
// toolkit and the image handlers. Safe to call more than once.
void PrepareFuzzEntries();

// Bytes 0-3: the feature mask (little-endian; bits 28 to 31 ignored, no bit
// at all taken as bit 0); byte 4: the subimage size less 1; byte 5: the edge
// scale (modulo 31); byte 6: the edge threshold. The rest is an image file,
// decoded by the program's one image reader. A decoded image of at most
// kFuzzDescribePixels pixels is then described and normalised (larger ones
// run the same code, only slower).
inline constexpr std::size_t kFuzzDescribeHeader = 7;
inline constexpr long long kFuzzDescribePixels = 64 * 64;
std::string FuzzDescribeImage(const std::uint8_t* data, std::size_t size);

// Byte 0: N - 1 (N = 1 to 32 objects, modulo 32); byte 1: F - 1 (F = 1 to
// 4, modulo 4); byte 2: epsilon in 64ths (0 is the exact grouping); byte 3:
// bits 0-1 the search threads less 1, bits 2-3 the search algorithm, bit 4
// automatic parameter selection, bit 5 progress after the first claim, bit
// 6 raw values; byte 4: NA, the objects of image A (modulo N + 1). Then the
// N x F values: with raw values 4 bytes each, a float as it lies in memory
// (so NaN, infinities, huge and tiny values); otherwise one byte each, the
// multiple of 1/32 from -3.97 to 3.97 that bit 7 (sign) and bits 0-6 give,
// so that ties and equal rows are common. Missing bytes read as 0.
//
// The classes the program finds must be exactly the brute force's, in the
// same order, and the three measures equal to the brute force's on them.
std::string FuzzToleranceClasses(const std::uint8_t* data, std::size_t size);
