// The tolerance class engine's whole Run and the nearness engine's whole
// comparison on 640 x 480 photograph-like images at subimage size 5 (128 x 96
// = 12,288 objects per image), per search method and thread count, with time
// and peak memory.
//
// The thread count is used both for describing the objects and for the class
// search. Counters: describe_s is the describing and normalising, tune_s the
// automatic parameter selection, classes_s the rest (the class search and,
// for a comparison, the measures); lists_s the part of it spent on the
// neighbour lists; neighbours the mean list length (the object itself included);
// peak_MB the resident peak of the iteration and added_MB what it added to
// the memory held before it (peak_memory.h).

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>


#include "core/engines/tol_class_engine.h"
#include "core/util/log.h"
#include "core/search/search_tuning.h"
#include "core/engines/tol_ni_engine.h"
#include "peak_memory.h"
#include "photograph_like_image.h"

using namespace rarure;

namespace {

constexpr int kImageWidth = 640;
constexpr int kImageHeight = 480;
constexpr int kSize = 5;

// Average Grey, Shannon Entropy, Average U, GLCM Contrast.
constexpr FeatureMask kFourFeatures = 0x1 | 0x80 | 0x1000 | 0x20000;
// Those with the colour averages and normalised colours, Pal Entropy and Average V.
constexpr FeatureMask kTwelveFeatures = 0x7F | 0x180 | 0x3000 | 0x20000;

// Notes when the search phase begins and drops the log lines.
class PhaseClock : public LogSink {
public:
    using Clock = std::chrono::steady_clock;

    PhaseClock() : previous_(SetLogSink(this)) {}
    ~PhaseClock() override { SetLogSink(previous_); }

    void Start() { start_ = constructing_ = Clock::now(); }
    // From Start to "Constructing tolerance classes".
    double SecondsBeforeConstructing() const { return Seconds(start_, constructing_); }
    double SecondsSinceConstructing() const { return Seconds(constructing_, Clock::now()); }

    void Write(LogLevel, const std::string& message) override
    {
        if (message.rfind("Constructing tolerance classes", 0) == 0)
            constructing_ = Clock::now();
    }

private:
    static double Seconds(Clock::time_point from, Clock::time_point to)
    {
        return std::chrono::duration<double>(to - from).count();
    }

    LogSink* previous_;
    Clock::time_point start_, constructing_;
};

// The time the automatic parameter selection takes on these rows.
double TuneSeconds(const std::vector<float>& rows, int N, int F, double epsilon)
{
    SearchParameters p;
    const auto start = std::chrono::steady_clock::now();
    TuneSearchParameters(p, rows.data(), N, F, epsilon * epsilon);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

FeatureMask MaskOf(std::int64_t features)
{
    return features == 4 ? kFourFeatures : kTwelveFeatures;
}

// Algorithm -1 asks for the automatic parameter selection.
SearchParameters Method(std::int64_t algorithm)
{
    SearchParameters p;
    p.algorithm = algorithm < 0 ? kSearchKMeans : static_cast<int>(algorithm);
    p.trees = 1;
    return p;
}

std::string MethodLabel(std::int64_t algorithm, const ClassSearch::RunInfo& info)
{
    const std::string used = ExactSearchName(info.method);
    return algorithm < 0 ? "auto: " + used : used;
}

// With the automatic selection (tuneSeconds > 0), its time is measured again
// apart and taken out of the time before the search.
void SetCommonCounters(benchmark::State& state, const PhaseClock& clock, double tuneSeconds, double classesSeconds,
                       const ClassSearch::RunInfo& info, int objects, std::size_t classes, double peak, double base)
{
    state.counters["describe_s"] = clock.SecondsBeforeConstructing() - tuneSeconds;
    state.counters["tune_s"] = tuneSeconds;
    state.counters["classes_s"] = classesSeconds;
    state.counters["lists_s"] = info.searchSeconds;
    state.counters["neighbours"] = objects > 0 ? static_cast<double>(info.tableEntries) / objects : 0.0;
    state.counters["classes"] = static_cast<double>(classes);
    state.counters["peak_MB"] = peak;
    state.counters["added_MB"] = peak - base;
}

// What the last of the timed runs took: the time of Run and the peak of the
// process's memory, with the memory held before Run.
struct RunFigures {
    double classesSeconds = 0.0;
    double peak = 0.0;
    double base = 0.0;
};

// Runs the tolerance class window's calculation once per iteration; setting
// the image (pixel planes) is the window's step before Run and is not timed.
RunFigures TimeTolClassRuns(benchmark::State& state, TolClassEngine& engine, const Image& image, PhaseClock& clock,
                            std::int64_t algorithm, int threads)
{
    RunFigures figures;
    for (auto _ : state) {
        state.PauseTiming();
        engine.SetImage(image);
        ResetPeakMemory();
        figures.base = ResidentMemoryMB();
        state.ResumeTiming();
        clock.Start();
        if (engine.Run(algorithm < 0, Method(algorithm), threads) != TolClassEngine::kCompleted)
            state.SkipWithError("run not completed");
        figures.classesSeconds = clock.SecondsSinceConstructing();
        figures.peak = PeakMemoryMB();
    }
    return figures;
}

// Args: features (4 or 12), epsilon in thousandths, algorithm (0 linear,
// 1 kd-tree, -1 automatic selection), threads.
void BM_TolClassRun(benchmark::State& state)
{
    const FeatureMask mask = MaskOf(state.range(0));
    const double epsilon = state.range(1) / 1000.0;
    const std::int64_t algorithm = state.range(2);
    const int threads = static_cast<int>(state.range(3));
    const Image image = PhotographLikeImage(kImageWidth, kImageHeight);
    PhaseClock clock;
    TolClassEngine engine;
    engine.SetSubimageSize(kSize);
    engine.SetFeatures(mask, static_cast<int>(state.range(0)), epsilon);
    engine.SetThreads(threads);
    const RunFigures run = TimeTolClassRuns(state, engine, image, clock, algorithm, threads);
    const ClassSearch::RunInfo info = engine.LastSearchRun();
    state.SetLabel(std::to_string(state.range(0)) + " features, eps " + std::to_string(epsilon).substr(0, 5) + ", " +
                   MethodLabel(algorithm, info));
    const double tune = algorithm < 0 ? TuneSeconds(engine.Descriptions(), engine.Grid().Count(),
                                                    engine.Selection().Count(), epsilon)
                                      : 0.0;
    SetCommonCounters(state, clock, tune, run.classesSeconds, info, engine.Grid().Count(), engine.Classes().size(),
                      run.peak, run.base);
}

// The dense workloads, where most objects are tolerant of hundreds or
// thousands of others: the 512 x 512 portrait-like photograph at size 5 with
// Average Grey and Average R, G, B (features 0 to 3), and the grass-like
// texture at size 8 with the four GLCM features (16 to 19), on two threads,
// with the members of all classes and what the classes' own storage takes.
// Args: image (0 portrait, 1 grass), epsilon in thousandths.
void BM_DenseTolClassRun(benchmark::State& state)
{
    const bool grass = state.range(0) == 1;
    const double epsilon = state.range(1) / 1000.0;
    const Image image = grass ? GrassLikeImage() : PortraitLikeImage();
    PhaseClock clock;
    TolClassEngine engine;
    engine.SetSubimageSize(grass ? 8 : 5);
    engine.SetFeatures(grass ? 0xF0000 : 0xF, 4, epsilon);
    engine.SetThreads(2);
    const RunFigures run = TimeTolClassRuns(state, engine, image, clock, 0, 2);
    const ClassSearch::RunInfo info = engine.LastSearchRun();
    state.SetLabel(std::string(grass ? "grass size 8, GLCM" : "portrait size 5, grey and RGB") + ", eps " +
                   std::to_string(epsilon).substr(0, 5));
    SetCommonCounters(state, clock, 0.0, run.classesSeconds, info, engine.Grid().Count(), engine.Classes().size(),
                      run.peak, run.base);
    state.counters["members"] = static_cast<double>(engine.Classes().MemberCount());
    state.counters["classes_MB"] = engine.Classes().MemoryBytes() / 1048576.0;
}

// The near image window's calculation on two photographs of one scene, the
// second panned by a tenth of its width with other noise: SetImagePair and
// the three measures. Args as BM_TolClassRun.
void BM_NearnessComparison(benchmark::State& state)
{
    const FeatureMask mask = MaskOf(state.range(0));
    const double epsilon = state.range(1) / 1000.0;
    const std::int64_t algorithm = state.range(2);
    const int threads = static_cast<int>(state.range(3));
    const Image a = PhotographLikeImage(kImageWidth, kImageHeight);
    const Image b = PhotographLikeImage(kImageWidth, kImageHeight, 0.1, 777);
    PhaseClock clock;
    TolNIEngine engine;
    engine.SetSubimageSize(kSize);
    engine.SetFeatures(mask, static_cast<int>(state.range(0)), epsilon);
    engine.SetThreads(threads);
    double tNM = 0.0, tHD = 0.0, tHM = 0.0, classesSeconds = 0.0, measuresSeconds = 0.0, hdSeconds = 0.0, peak = 0.0, base = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        engine.SetImagePair(Image(), Image());  // frees the last comparison's tables and classes
        ResetPeakMemory();
        base = ResidentMemoryMB();
        state.ResumeTiming();
        clock.Start();
        engine.SetImagePair(a, b);
        tNM = engine.ComputeNearnessMeasure(algorithm < 0, Method(algorithm), threads);
        if (tNM < 0)
            state.SkipWithError("comparison not completed");
        const auto measuresStart = std::chrono::steady_clock::now();
        tHD = engine.ComputeHausdorffMeasure();
        hdSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - measuresStart).count();
        tHM = engine.ComputeHammingMeasure();
        measuresSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - measuresStart).count();
        classesSeconds = clock.SecondsSinceConstructing();
        peak = PeakMemoryMB();
    }
    const ClassSearch::RunInfo info = engine.LastSearchRun();
    state.SetLabel(std::to_string(state.range(0)) + " features, eps " + std::to_string(epsilon).substr(0, 5) + ", " +
                   MethodLabel(algorithm, info));
    const int N = engine.ObjectsA() + engine.ObjectsB();
    const double tune =
        algorithm < 0 ? TuneSeconds(engine.Descriptions(), N, engine.Selection().Count(), epsilon) : 0.0;
    SetCommonCounters(state, clock, tune, classesSeconds, info, N,
                      engine.Classes().size(), peak, base);
    state.counters["measures_s"] = measuresSeconds;
    state.counters["hd_s"] = hdSeconds;
    state.counters["tNM"] = tNM;
    state.counters["tHD"] = tHD;
    state.counters["tHM"] = tHM;
}

// Two epsilons per feature count; on this image they give about 11 and 230
// neighbours per object with 4 features, 76 and 410 with 12.
void RunArgs(benchmark::internal::Benchmark* b)
{
    for (const auto& [features, epsilon] : {std::pair{4, 10}, std::pair{4, 30}, std::pair{12, 30}, std::pair{12, 60}})
        for (int algorithm : {0, 1, -1})
            for (int threads : {1, 2})
                b->Args({features, epsilon, algorithm, threads});
}

void ComparisonArgs(benchmark::internal::Benchmark* b)
{
    for (const auto& [features, epsilon] : {std::pair{4, 20}, std::pair{12, 30}})
        for (int algorithm : {0, 1, -1})
            for (int threads : {1, 2})
                b->Args({features, epsilon, algorithm, threads});
}

} // namespace

BENCHMARK(BM_TolClassRun)->Apply(RunArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_DenseTolClassRun)
    ->Args({0, 50})
    ->Args({0, 100})
    ->Args({0, 200})
    ->Args({0, 400})
    ->Args({1, 200})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(1);
BENCHMARK(BM_NearnessComparison)->Apply(ComparisonArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
