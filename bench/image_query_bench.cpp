// An image query as the query window and `rarure query` run it: a directory
// of 40 photograph-like images of 320 x 240 (written by the benchmark as PNG
// files, each a different view of the scene), subimage size 10 (32 x 24 =
// 768 objects per image), four probe functions, epsilon 0.05; the directory
// listed, every image read and compared with the query image.
//
// BM_QueryDescribedOnce describes the query image with the first comparison
// only; BM_QuerySeparatePairs makes the same 40 comparisons as separate pairs
// (SetImagePair) in one process; BM_QueryOnePair is one such comparison;
// BM_DirectoryQueryRun/T is the run over 36 of the images on T threads,
// comparisons side by side.
// Counters: per_image_ms, the mean time of one directory image, and
// cpu_per_image_ms, the processor time of all the process's threads for it
// (steadier than the time on a busy machine);
// peak_MB the resident peak of the iteration and added_MB what it added to
// the memory held before it (peak_memory.h).

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/image/image_files.h"
#include "core/runs/image_query.h"
#include "core/search/search_parameters.h"
#include "core/engines/tol_ni_engine.h"
#include "peak_memory.h"
#include "photograph_like_image.h"
#include "core/util/log.h"

using namespace rarure;

namespace {

constexpr int kQueryWidth = 320;
constexpr int kQueryHeight = 240;
constexpr int kImages = 40;
constexpr int kSize = 10;
constexpr double kEpsilon = 0.05;
constexpr int kSearchThreads = 2;
// Average Grey, Shannon Entropy, Average U, GLCM Contrast.
constexpr FeatureMask kFourFeatures = 0x1 | 0x80 | 0x1000 | 0x20000;

// The query image and the directory, made once and removed at exit.
class QueryDirectory {
public:
    QueryDirectory()
    {
        path_ = (std::filesystem::temp_directory_path() / ("rarure_query_bench_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(path_);
        // Views panned across the scene, each with its own noise.
        for (int i = 0; i < kImages; ++i) {
            const std::string name = "view" + std::to_string(100 + i) + ".png";
            const Status written = WriteImageFile(
                QueryImagePath(path_, name), PhotographLikeImage(kQueryWidth, kQueryHeight, 0.01 * i, 1000 + i),
                ImageFormat::kPng);
            if (!written)
                throw std::runtime_error("cannot write the benchmark directory: " + written.Reason());
        }
        query_ = PhotographLikeImage(kQueryWidth, kQueryHeight, 0.2, 99);
    }
    ~QueryDirectory()
    {
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }

    const std::string& Path() const { return path_; }
    const Image& Query() const { return query_; }

private:
    std::string path_;
    Image query_;
};

const QueryDirectory& Directory()
{
    static const QueryDirectory directory;
    return directory;
}

void Configure(TolNIEngine& engine)
{
    engine.SetSubimageSize(kSize);
    engine.SetFeatures(kFourFeatures, 4, kEpsilon);
}

// The three measures of the pair the engine holds; false when not completed.
bool Measure(TolNIEngine& engine)
{
    const double tNM = engine.ComputeNearnessMeasure(false, SearchParameters(), kSearchThreads);
    benchmark::DoNotOptimize(engine.ComputeHausdorffMeasure());
    benchmark::DoNotOptimize(engine.ComputeHammingMeasure());
    return tNM >= 0;
}

// Lists the directory and compares every image with the query image,
// describing it once or with every pair.
void RunQuery(benchmark::State& state, bool describeOnce)
{
    rarure::ScopedQuietLog quiet;
    const QueryDirectory& directory = Directory();
    TolNIEngine engine;
    Configure(engine);
    double peak = 0.0, added = 0.0, seconds = 0.0, cpuSeconds = 0.0;
    int compared = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::clock_t cpuStart = std::clock();
        const double before = ResidentMemoryMB();
        ResetPeakMemory();
        std::vector<std::string> names;
        ListQueryImages(directory.Path(), names);
        if (describeOnce)
            engine.SetQueryImage(directory.Query());
        compared = 0;
        for (const std::string& name : names) {
            Image image;
            if (!ReadImageFile(QueryImagePath(directory.Path(), name), image))
                continue;
            if (describeOnce)
                engine.SetComparedImage(image);
            else
                engine.SetImagePair(directory.Query(), image);
            compared += Measure(engine) ? 1 : 0;
        }
        peak = PeakMemoryMB();
        added = peak - before;
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpuSeconds += static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    }
    if (compared != kImages)
        state.SkipWithError("not every image was compared");
    const double images = static_cast<double>(state.iterations()) * kImages;
    state.counters["per_image_ms"] = 1000.0 * seconds / images;
    state.counters["cpu_per_image_ms"] = 1000.0 * cpuSeconds / images;
    state.counters["peak_MB"] = peak;
    state.counters["added_MB"] = added;
}

void BM_QueryDescribedOnce(benchmark::State& state)
{
    RunQuery(state, true);
}

void BM_QuerySeparatePairs(benchmark::State& state)
{
    RunQuery(state, false);
}

// One comparison of the query image with one directory image, read from its file.
void BM_QueryOnePair(benchmark::State& state)
{
    rarure::ScopedQuietLog quiet;
    const QueryDirectory& directory = Directory();
    TolNIEngine engine;
    Configure(engine);
    double peak = 0.0, added = 0.0;
    for (auto _ : state) {
        const double before = ResidentMemoryMB();
        ResetPeakMemory();
        Image image;
        if (const Status read = ReadImageFile(QueryImagePath(directory.Path(), "view100.png"), image); !read) {
            state.SkipWithError(read.Reason().c_str());
            break;
        }
        engine.SetImagePair(directory.Query(), image);
        if (!Measure(engine))
            state.SkipWithError("not compared");
        peak = PeakMemoryMB();
        added = peak - before;
    }
    state.counters["peak_MB"] = peak;
    state.counters["added_MB"] = added;
}

// The directory run the window and `rarure query` use (DirectoryQueryRun)
// over the first 36 images, with state.range(0) threads for the whole
// directory: comparisons side by side. The figure to watch is the time with
// 2 threads against 1.
void BM_DirectoryQueryRun(benchmark::State& state)
{
    rarure::ScopedQuietLog quiet;
    const QueryDirectory& directory = Directory();
    std::vector<std::string> names;
    ListQueryImages(directory.Path(), names);
    names.resize(36);
    int compared = 0;
    for (auto _ : state) {
        DirectoryQuery query;
        query.directory = directory.Path();
        query.names = names;
        query.parameters.describe.subimageSize = kSize;
        query.parameters.describe.features = kFourFeatures;
        query.parameters.describe.featureCount = 4;
        query.parameters.epsilon = kEpsilon;
        query.parameters.searchThreads = static_cast<int>(state.range(0));
        compared = 0;
        query.release = [&compared](const QueryImageResult& result) { compared += result.compared ? 1 : 0; };
        DirectoryQueryRun run(std::move(query));
        if (run.Run(directory.Query()) != QueryRunEnd::kCompleted)
            state.SkipWithError("the run did not complete");
    }
    if (compared != 36)
        state.SkipWithError("not every image was compared");
}

BENCHMARK(BM_QueryOnePair)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DirectoryQueryRun)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QuerySeparatePairs)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_QueryDescribedOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
