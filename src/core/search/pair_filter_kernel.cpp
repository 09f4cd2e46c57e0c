#include "core/search/pair_filter_kernel.h"

#include <immintrin.h>

namespace rarure {

// Each block compiles the same kernel for one instruction set; only the block
// matching the processor is ever called. Nothing from the standard library is
// instantiated inside a block, so no inline function compiled for a wider
// instruction set can be picked by the linker for the rest of the program.
// Clang (the fuzz builds) has its own form of GCC's target pragma.

#ifdef __clang__
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#else
#pragma GCC push_options
#pragma GCC target("avx512f")
#endif
namespace avx512 {
using Vec = __m512;
constexpr int kLanes = 16;
inline Vec Load(const float* p) { return _mm512_loadu_ps(p); }
inline Vec Set1(float v) { return _mm512_set1_ps(v); }
inline Vec Zero() { return _mm512_setzero_ps(); }
inline Vec MulAdd(Vec a, Vec b, Vec c) { return _mm512_fmadd_ps(a, b, c); }
inline Vec Add(Vec a, Vec b) { return _mm512_add_ps(a, b); }
inline Vec Sub(Vec a, Vec b) { return _mm512_sub_ps(a, b); }
inline unsigned LeMask(Vec a, Vec b) { return _mm512_cmp_ps_mask(a, b, _CMP_LE_OQ); }
#include "core/search/pair_filter_kernel.inc"
} // namespace avx512
#ifdef __clang__
#pragma clang attribute pop
#pragma clang attribute push(__attribute__((target("avx2,fma"))), apply_to = function)
#else
#pragma GCC pop_options
#pragma GCC push_options
#pragma GCC target("avx2,fma")
#endif
namespace avx2 {
using Vec = __m256;
constexpr int kLanes = 8;
inline Vec Load(const float* p) { return _mm256_loadu_ps(p); }
inline Vec Set1(float v) { return _mm256_set1_ps(v); }
inline Vec Zero() { return _mm256_setzero_ps(); }
inline Vec MulAdd(Vec a, Vec b, Vec c) { return _mm256_fmadd_ps(a, b, c); }
inline Vec Add(Vec a, Vec b) { return _mm256_add_ps(a, b); }
inline Vec Sub(Vec a, Vec b) { return _mm256_sub_ps(a, b); }
inline unsigned LeMask(Vec a, Vec b)
{
    return static_cast<unsigned>(_mm256_movemask_ps(_mm256_cmp_ps(a, b, _CMP_LE_OQ)));
}
#include "core/search/pair_filter_kernel.inc"
} // namespace avx2
#ifdef __clang__
#pragma clang attribute pop
#else
#pragma GCC pop_options
#endif

namespace sse2 {
using Vec = __m128;
constexpr int kLanes = 4;
inline Vec Load(const float* p) { return _mm_loadu_ps(p); }
inline Vec Set1(float v) { return _mm_set1_ps(v); }
inline Vec Zero() { return _mm_setzero_ps(); }
inline Vec MulAdd(Vec a, Vec b, Vec c) { return _mm_add_ps(_mm_mul_ps(a, b), c); }
inline Vec Add(Vec a, Vec b) { return _mm_add_ps(a, b); }
inline Vec Sub(Vec a, Vec b) { return _mm_sub_ps(a, b); }
inline unsigned LeMask(Vec a, Vec b) { return static_cast<unsigned>(_mm_movemask_ps(_mm_cmple_ps(a, b))); }
#include "core/search/pair_filter_kernel.inc"
} // namespace sse2

std::vector<FilterTileKernel> SupportedFilterTileKernels()
{
    __builtin_cpu_init();
    std::vector<FilterTileKernel> kernels;
    if (__builtin_cpu_supports("avx512f"))
        kernels.push_back({avx512::FilterTile, avx512::kLanes, "AVX-512"});
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma"))
        kernels.push_back({avx2::FilterTile, avx2::kLanes, "AVX2"});
    kernels.push_back({sse2::FilterTile, sse2::kLanes, "SSE2"});
    return kernels;
}

FilterTileKernel SelectFilterTileKernel()
{
    static const FilterTileKernel best = SupportedFilterTileKernels().front();
    return best;
}

}  // namespace rarure
