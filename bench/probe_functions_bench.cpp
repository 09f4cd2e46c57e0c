// Describing a 1024 x 768 photograph-like image: all probe functions, each
// family, the edge map, and the pixel-by-pixel Zernike form. The counter
// per_MP is the time per megapixel of image described.
#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>
#include "core/image/image.h"

#include "core/probes/image_description.h"
#include "core/image/pixel_planes.h"
#include "core/probes/zernike_probes.h"
#include "photograph_like_image.h"

using namespace rarure;

namespace {

// Builds the planes on the first call and hands the same object to every later caller. The
// benchmarks call this before their timing loop, so the build never counts towards a measured
// iteration.
const PixelPlanes& Planes()
{
    static const PixelPlanes planes = BuildPixelPlanes(PhotographLikeImage());
    return planes;
}

// Turns the timing into a time per megapixel: the rate flag gives megapixels per second over all
// iterations, and the invert flag flips that to seconds per megapixel. The default image is 1024 *
// 768 / 1e6 = 0.786 megapixels, so an iteration of about 14.1 ms shows as 17.9 ms. It holds only
// for benchmarks that process one image of kWidth x kHeight per iteration.
void SetPerMegapixel(benchmark::State& state)
{
    const double megapixels = kWidth * kHeight / 1e6;
    // Shown as a time, for example "per_MP=17.9ms".
    state.counters["per_MP"] = benchmark::Counter(megapixels, benchmark::Counter::kIsIterationInvariantRate |
                                                                  benchmark::Counter::kInvert);
}

// Shared body of the probe function benchmarks; the benchmark's argument is the subimage size. The
// grid, the selection, the buffers and the evaluator are set up once outside the loop, so their
// construction is not timed.
void DescribeWith(benchmark::State& state, FeatureMask mask)
{
    const PixelPlanes& planes = Planes();
    const SubimageGrid grid(planes.width, planes.height, static_cast<int>(state.range(0)));
    const FeatureSelection selection(mask);
    // One row per subimage, with one float for each selected feature.
    std::vector<float> rows(static_cast<size_t>(grid.Count()) * selection.Count());
    std::vector<float> maxima(selection.Count());
    FeatureEvaluator evaluator;
    for (auto _ : state) {
        // Refilled in each pass so that every iteration starts from the same maxima, whatever the
        // last one left in the buffer.
        std::fill(maxima.begin(), maxima.end(), kMaximaStart);
        DescribeImage(evaluator, planes, grid, selection, EdgeParameters{}, rows.data(), maxima.data());
        benchmark::DoNotOptimize(rows.data());
    }
    SetPerMegapixel(state);
}

// Edge map (scale 1) included whenever an edge probe function is selected.
void BM_AllProbeFunctions(benchmark::State& state) { DescribeWith(state, kAllFeatures); }
// 0xE sets bits 1 to 3, the R, G and B averages, and leaves out bit 0, the grey average.
void BM_RgbAverages(benchmark::State& state) { DescribeWith(state, 0xE); }
void BM_GreyAndColourAverages(benchmark::State& state) { DescribeWith(state, kIntensityFeatures); }
void BM_Entropies(benchmark::State& state) { DescribeWith(state, kEntropyFeatures); }
void BM_EdgeProbes(benchmark::State& state) { DescribeWith(state, kEdgeFeatures); }
void BM_ColourStats(benchmark::State& state) { DescribeWith(state, kColourStatFeatures); }
void BM_Texture(benchmark::State& state) { DescribeWith(state, kTextureFeatures); }
void BM_Zernike(benchmark::State& state) { DescribeWith(state, kZernikeFeatures); }

void BM_ZernikePixelByPixel(benchmark::State& state)
{
    const PixelPlanes& planes = Planes();
    const SubimageGrid grid(planes.width, planes.height, static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // Adding up every magnitude and handing over the sum keeps the compiler from discarding
        // the calls as unused.
        double sum = 0;
        for (int k = 0; k < grid.Count(); ++k) {
            const ObjectBounds b = grid.Bounds(k);
            for (const ZernikeOrder& order : kZernikeOrders)
                sum += ZernikeMagnitudeDirect(planes.grey.data(), planes.width, b.r0, b.r1, b.c0, b.c1, order.n, order.m);
        }
        benchmark::DoNotOptimize(sum);
    }
    SetPerMegapixel(state);
}

// The argument here is the edge map's scale, not a subimage size.
void BM_ComputeEdgeMap(benchmark::State& state)
{
    const PixelPlanes& planes = Planes();
    FeatureEvaluator evaluator;
    for (auto _ : state)
        evaluator.ComputeEdgeMap(planes.grey.data(), static_cast<int>(state.range(0)), 100, planes.height, planes.width);
    SetPerMegapixel(state);
}

// Calls BuildPixelPlanes directly, since Planes() would return its stored result and leave nothing
// to time.
void BM_BuildPixelPlanes(benchmark::State& state)
{
    const Image image = PhotographLikeImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(BuildPixelPlanes(image));
    SetPerMegapixel(state);
}

// The same planes through library images, the reference the fast grey plane
// reproduces.
void BM_LibraryPixelPlanes(benchmark::State& state)
{
    // The same image as in BM_BuildPixelPlanes, so the two per_MP figures compare directly.
    const Image image = PhotographLikeImage();
    for (auto _ : state)
        benchmark::DoNotOptimize(LibraryPixelPlanes(image));
    SetPerMegapixel(state);
}

} // namespace

BENCHMARK(BM_AllProbeFunctions)->Arg(5)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RgbAverages)->Arg(5)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GreyAndColourAverages)->Arg(5)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Entropies)->Arg(5)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EdgeProbes)->Arg(5)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ColourStats)->Arg(5)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Texture)->Arg(5)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zernike)->Arg(5)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
// Run at size 20 only, which pairs it with the size 20 run of BM_Zernike.
BENCHMARK(BM_ZernikePixelByPixel)->Arg(20)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComputeEdgeMap)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);
// Takes no Arg, because neither pixel plane benchmark reads state.range(0).
BENCHMARK(BM_LibraryPixelPlanes)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildPixelPlanes)->Unit(benchmark::kMillisecond);
