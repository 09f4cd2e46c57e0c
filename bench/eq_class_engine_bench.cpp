// The equivalence class engine's whole Run on the 1024 x 768 photograph-like
// image at subimage size 5 (31,570 objects) with five probe
// functions, describing on one thread and split over all cores; and the
// feature value image of one probe function.
#include <benchmark/benchmark.h>

#include "core/engines/eq_class_engine.h"
#include "core/probes/feature_values.h"
#include "core/probes/image_description.h"
#include "photograph_like_image.h"
#include "core/util/log.h"

using namespace rarure;

namespace {

// Average Grey, Shannon Entropy, Num. Edge Pixels (with the edge map),
// Average U and GLCM Contrast: one probe function of five families.
constexpr FeatureMask kFiveFeatures = 0x1 | 0x80 | 0x400 | 0x1000 | 0x20000;
constexpr int kSize = 5;

// Arg: describing threads, 0 for one per core.
void BM_EqClassRun(benchmark::State& state)
{
    rarure::ScopedQuietLog quiet;  // the engine logs every phase
    EqClassEngine engine;
    engine.SeedColours(1);
    engine.SetSubimageSize(kSize);
    engine.SetFeatures(kFiveFeatures, 5);
    engine.SetEdgeParameters(1, 100);
    engine.SetImage(PhotographLikeImage());
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : DefaultDescribeThreads();
    engine.SetThreads(threads);
    for (auto _ : state) {
        if (engine.Run() != EqClassEngine::kCompleted)
            state.SkipWithError("run not completed");
    }
    state.counters["threads"] = threads;
    state.counters["objects"] = engine.Grid().Count();
    state.counters["classes"] = static_cast<double>(engine.Classes().size());
}

// What the window's thread body adds before Run: the pixel planes of the image.
void BM_EqClassSetImage(benchmark::State& state)
{
    const Image image = PhotographLikeImage();
    EqClassEngine engine;
    for (auto _ : state)
        engine.SetImage(image);
}

void BM_FeatureValueImage(benchmark::State& state)
{
    const Image image = PhotographLikeImage();
    const FeatureMask bit = FeatureMask{1} << state.range(0);
    for (auto _ : state)
        benchmark::DoNotOptimize(ComputeFeatureValueImage(image, bit, kSize, EdgeParameters{}, false, nullptr));
}

} // namespace

BENCHMARK(BM_EqClassRun)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_EqClassSetImage)->Unit(benchmark::kMillisecond);
// Average Grey, Shannon Entropy, Zernike 4,4.
BENCHMARK(BM_FeatureValueImage)->Arg(0)->Arg(7)->Arg(27)->Unit(benchmark::kMillisecond)->UseRealTime();
