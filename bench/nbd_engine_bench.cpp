// The neighbourhood engine on two 1024 x 768 photograph-like images of one
// scene (the second panned by a tenth of its width, with other noise) at
// subimage size 5 (205 x 154 = 31,570 objects per image) with four probe
// functions: the objects step, and a series of 10 steps with a 200 x 200
// query region and a test region starting as large, as the window runs it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>


#include "core/probes/image_description.h"
#include "core/engines/nbd_engine.h"
#include "core/runs/nbd_series.h"
#include "photograph_like_image.h"
#include "core/util/log.h"

using namespace rarure;

namespace {

// Average Grey, Shannon Entropy, Average U, GLCM Contrast.
constexpr FeatureMask kFourFeatures = 0x1 | 0x80 | 0x1000 | 0x20000;
constexpr int kSize = 5;
constexpr int kSteps = 10;
// Both regions 200 x 200 pixels in the middle of the scene.
constexpr ROIRect kQueryRegion{400, 300, 599, 499};
constexpr ROIRect kTestRegion{380, 290, 579, 489};

void Configure(NbdEngine& engine, double epsilon)
{
    engine.SeedColours(1);
    engine.SetSubimageSize(kSize);
    engine.SetFeatures(kFourFeatures, 4, epsilon);
}

// CreateObjects: the pixel planes, describing and normalising both images.
// Arg: describing threads, 0 for one per core.
void BM_NbdCreateObjects(benchmark::State& state)
{
    const Image query = PhotographLikeImage();
    const Image test = PhotographLikeImage(kWidth, kHeight, 0.1, 777);
    NbdEngine engine;
    Configure(engine, 0.01);
    const int threads = state.range(0) > 0 ? static_cast<int>(state.range(0)) : DefaultDescribeThreads();
    engine.SetThreads(threads);
    for (auto _ : state) {
        if (!engine.CreateObjects(query, test))
            state.SkipWithError("objects not created");
    }
    state.counters["threads"] = threads;
    state.counters["objects"] = engine.ObjectCount(1) + engine.ObjectCount(2);
}

// A series: ResetIterations, then per step SetROIs, ComputeCechDistance,
// both marked images and the dilation. Args: epsilon in thousandths, the
// dilation amount in pixels. step_ms is the mean time of one step.
void BM_NbdSeries(benchmark::State& state)
{
    rarure::ScopedQuietLog quiet;  // three lines per step
    const double epsilon = state.range(0) / 1000.0;
    const int dilation = static_cast<int>(state.range(1));
    const Image query = PhotographLikeImage();
    const Image test = PhotographLikeImage(kWidth, kHeight, 0.1, 777);
    NbdEngine engine;
    Configure(engine, epsilon);
    if (!engine.CreateObjects(query, test)) {
        state.SkipWithError("objects not created");
        return;
    }
    double seconds = 0.0, firstStep = 0.0, lastStep = 0.0;
    int firstPairs = 0, lastPairs = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        engine.ResetIterations();
        ROIRect t = kTestRegion;
        for (int i = 1; i <= kSteps; ++i) {
            const auto stepStart = std::chrono::steady_clock::now();
            engine.SetROIs(kQueryRegion.x0, kQueryRegion.y0, kQueryRegion.x1, kQueryRegion.y1, t.x0, t.y0, t.x1, t.y1);
            if (engine.ComputeCechDistance(true) < 0)
                state.SkipWithError("step not completed");
            benchmark::DoNotOptimize(engine.MarkedImage(1));
            benchmark::DoNotOptimize(engine.MarkedImage(2));
            t = DilateROI(t, dilation, kWidth, kHeight);
            const double stepSeconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - stepStart).count();
            if (i == 1) {
                firstStep = stepSeconds;
                firstPairs = engine.LastPairCount();
            }
            lastStep = stepSeconds;
            lastPairs = engine.LastPairCount();
        }
        seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.SetLabel("eps " + std::to_string(epsilon).substr(0, 5) + ", dilation " + std::to_string(dilation));
    state.counters["step_ms"] = 1000.0 * seconds / kSteps;
    state.counters["first_ms"] = 1000.0 * firstStep;
    state.counters["last_ms"] = 1000.0 * lastStep;
    state.counters["first_pairs"] = firstPairs;
    state.counters["last_pairs"] = lastPairs;
    state.counters["overall"] = engine.OverallCechDistance(true);
}

BENCHMARK(BM_NbdCreateObjects)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_NbdSeries)
    ->Args({10, 1})
    ->Args({10, 5})
    ->Args({50, 5})
    ->Args({100, 5})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace
