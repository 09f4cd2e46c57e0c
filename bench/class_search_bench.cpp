// Class search workloads: neighbour lists, whole class searches, growth and
// thread scaling, each with time and peak memory.
//
// Peak memory is the process's resident peak during one iteration
// (peak_memory.h), so it includes the workload's own table.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "core/classes/class_growth.h"
#include "core/classes/class_search.h"
#include "core/search/description_distance.h"
#include "core/probes/image_description.h"
#include "core/classes/nearness_measures.h"
#include "core/search/neighbour_table.h"
#include "core/search/search_tuning.h"
#include "peak_memory.h"

using namespace rarure;

namespace {

struct Workload {
    int N = 0;
    int F = 0;
    int NA = 0;  // objects of the first image in a pair
    double epsilon = 0.0;
    std::vector<float> values;
};

// Divides each column by its largest value with the engines' normalisation.
void Normalise(Workload& w)
{
    std::vector<float> maxima(w.F, kMaximaStart);
    for (int k = 0; k < w.N; ++k)
        for (int f = 0; f < w.F; ++f)
            maxima[f] = std::max(maxima[f], w.values[static_cast<std::size_t>(k) * w.F + f]);
    NormaliseDescriptions(w.values.data(), w.N, w.F, maxima.data());
}

// An epsilon that gives about `neighbours` other objects per object on
// average: among the distances from a sample of objects to all objects, the
// radius below which (neighbours + 1) per sampled object lie (the object
// itself is one of them).
double EpsilonForNeighbours(const Workload& w, int neighbours)
{
    std::mt19937 random(1);
    std::uniform_int_distribution<int> pick(0, w.N - 1);
    const int samples = 200;
    std::vector<float> d;
    d.reserve(static_cast<std::size_t>(samples) * w.N);
    for (int s = 0; s < samples; ++s) {
        const int q = pick(random);
        for (int j = 0; j < w.N; ++j)
            d.push_back(DescriptionDistance2(&w.values[q * w.F], &w.values[j * w.F], w.F));
    }
    const std::size_t at = static_cast<std::size_t>(samples) * (neighbours + 1);
    std::nth_element(d.begin(), d.begin() + at, d.end());
    return std::sqrt(d[at]);
}

Workload Uniform(int N, int F)
{
    Workload w;
    w.N = N;
    w.F = F;
    w.values.resize(static_cast<std::size_t>(N) * F);
    std::mt19937 random(42);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (float& v : w.values)
        v = unit(random);
    w.epsilon = EpsilonForNeighbours(w, 32);
    return w;
}

// Descriptions shaped like those of a photograph cut into 5 x 5 objects
// (640 x 480 gives C x R = 128 x 96 objects): each feature is a smooth field
// over the image (a few low-frequency waves) with regions of nearly constant
// value and a little texture noise, positive, normalised by the column maxima.
void AppendImageLike(Workload& w, int F, unsigned seed, int C = 128, int R = 96)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    struct Wave {
        float fx, fy, phase, amplitude;
    };
    std::vector<std::vector<Wave>> waves(F);
    for (auto& list : waves)
        for (int k = 0; k < 4; ++k)
            list.push_back({unit(random) * 3.0f, unit(random) * 3.0f, unit(random) * 6.283f, 0.1f + 0.2f * unit(random)});
    struct Region {
        float x0, y0, radius;
        std::vector<float> level;
    };
    std::vector<Region> regions(6);
    for (Region& r : regions) {
        r = {unit(random) * C, unit(random) * R, 8.0f + unit(random) * 25.0f, {}};
        for (int f = 0; f < F; ++f)
            r.level.push_back(0.3f + unit(random));
    }
    for (int y = 0; y < R; ++y)
        for (int x = 0; x < C; ++x) {
            const Region* inside = nullptr;
            for (const Region& r : regions)
                if (std::hypot(x - r.x0, y - r.y0) < r.radius)
                    inside = &r;
            for (int f = 0; f < F; ++f) {
                float v = 1.0f;
                for (const Wave& wv : waves[f])
                    v += wv.amplitude * std::sin(6.283f * (wv.fx * x / C + wv.fy * y / R) + wv.phase);
                if (inside)
                    v = 0.3f * v + 0.7f * inside->level[f];
                w.values.push_back(std::max(0.0f, v + noise(random)));
            }
        }
    w.N += C * R;
    w.F = F;
}

Workload ImageLike(int F, double epsilon, int C = 128, int R = 96)
{
    Workload w;
    AppendImageLike(w, F, 7, C, R);
    Normalise(w);
    w.epsilon = epsilon;
    return w;
}

Workload ImagePair(int F, double epsilon)
{
    Workload w;
    AppendImageLike(w, F, 7);
    w.NA = w.N;
    AppendImageLike(w, F, 8);
    Normalise(w);
    w.epsilon = epsilon;
    return w;
}

// Workloads are made once, when first used.
const Workload& Get(int id)
{
    static std::vector<std::unique_ptr<Workload>> cache(16);
    if (!cache[id]) {
        switch (id) {
        case 0: cache[id] = std::make_unique<Workload>(Uniform(30000, 28)); break;
        case 1: cache[id] = std::make_unique<Workload>(Uniform(30000, 4)); break;
        case 2: cache[id] = std::make_unique<Workload>(ImageLike(4, 0.02)); break;
        case 3: cache[id] = std::make_unique<Workload>(ImageLike(4, 0.05)); break;
        case 4: cache[id] = std::make_unique<Workload>(ImageLike(12, 0.05)); break;
        case 5: cache[id] = std::make_unique<Workload>(ImageLike(12, 0.1)); break;
        case 6: cache[id] = std::make_unique<Workload>(ImagePair(4, 0.03)); break;
        case 7: cache[id] = std::make_unique<Workload>(ImagePair(12, 0.08)); break;
        case 8: cache[id] = std::make_unique<Workload>(ImageLike(4, 0.05, 64, 48)); break;
        case 9: cache[id] = std::make_unique<Workload>(ImageLike(4, 0.01, 640, 480)); break;
        case 10: cache[id] = std::make_unique<Workload>(ImageLike(12, 0.02, 640, 480)); break;
        }
    }
    return *cache[id];
}

const char* const kWorkloadNames[] = {"uniform 30000x28", "uniform 30000x4", "image 12288x4 eps 0.02",
                                      "image 12288x4 eps 0.05", "image 12288x12 eps 0.05",
                                      "image 12288x12 eps 0.1", "image pair 24576x4 eps 0.03",
                                      "image pair 24576x12 eps 0.08", "image 3072x4 eps 0.05",
                                      "image 307200x4 eps 0.01", "image 307200x12 eps 0.02"};

SearchParameters Algorithm(int method)
{
    SearchParameters p;
    p.algorithm = method;
    p.trees = 1;
    return p;
}

// Args: workload, method (0 linear, 1 kd-tree), threads.
void BM_NeighbourLists(benchmark::State& state)
{
    const Workload& w = Get(static_cast<int>(state.range(0)));
    const auto method = static_cast<ExactSearch>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    const float radius2 = static_cast<float>(w.epsilon * w.epsilon);
    double peak = 0.0;
    std::size_t entries = 0;
    for (auto _ : state) {
        ResetPeakMemory();
        NeighbourTable table;
        BuildNeighbourTable(method, w.values.data(), w.N, w.F, radius2, threads, nullptr, table);
        entries = table.EntryCount();
        peak = PeakMemoryMB();
    }
    state.SetLabel(std::string(kWorkloadNames[state.range(0)]) + ", " + ExactSearchName(method));
    state.counters["neighbours"] = static_cast<double>(entries) / w.N;
    state.counters["peak_MB"] = peak;
}

// The whole class search as the engines run it. Args: workload, algorithm
// (0 linear, 1 kd-tree, -1 automatic selection), threads.
void BM_ClassSearch(benchmark::State& state)
{
    const Workload& w = Get(static_cast<int>(state.range(0)));
    const int algorithm = static_cast<int>(state.range(1));
    const int threads = static_cast<int>(state.range(2));
    double peak = 0.0;
    ClassSearch::RunInfo info;
    std::size_t classes = 0;
    double tNM = 0.0, tHD = 0.0, tHM = 0.0;
    ClassCollection collection;
    for (auto _ : state) {
        // Freeing the last iteration's classes is not part of the search.
        state.PauseTiming();
        collection.clear();
        state.ResumeTiming();
        ResetPeakMemory();
        SearchParameters p = Algorithm(std::max(0, algorithm));
        if (algorithm < 0)
            TuneSearchParameters(p, w.values.data(), w.N, w.F, w.epsilon * w.epsilon);
        ClassSearch search;
        // Reporting progress as the engines do.
        search.BuildClasses(w.values.data(), w.N, w.F, w.epsilon * w.epsilon, p, threads, WholeOf(), collection);
        if (w.NA > 0) {
            tNM = ToleranceNearnessMeasure(collection, w.NA);
            tHD = ToleranceHausdorffMeasure(collection, w.values.data(), w.F, w.NA, DefaultDescribeThreads());
            tHM = ToleranceHammingMeasure(collection, w.values.data(), w.F, w.NA, w.epsilon * w.epsilon);
        }
        info = search.LastRun();
        classes = collection.size();
        peak = PeakMemoryMB();
    }
    state.SetLabel(std::string(kWorkloadNames[state.range(0)]) + ", " +
                   (algorithm < 0 ? std::string("tuned: ") : std::string()) + ExactSearchName(info.method) +
                   (*info.kernel ? std::string(" (") + info.kernel + ")" : std::string()));
    state.counters["classes"] = static_cast<double>(classes);
    state.counters["neighbours"] = static_cast<double>(info.tableEntries) / w.N;
    state.counters["lists_s"] = info.searchSeconds;
    state.counters["index_MB"] = info.indexBytes / 1048576.0;
    state.counters["table_MB"] = info.tableBytes / 1048576.0;
    state.counters["peak_MB"] = peak;
    if (w.NA > 0) {
        state.counters["tNM"] = tNM;
        state.counters["tHD"] = tHD;
        state.counters["tHM"] = tHM;
    }
}

// Growth alone on one thread, on a workload with large classes (a 320 x 240
// image, so that the literal growth ends in seconds). Arg 0: the table growth
// (lists searched once, in the timing); arg 1: the literal growth searching a
// kd-tree again for every list it needs.
void BM_Growth(benchmark::State& state)
{
    const Workload& w = Get(8);
    const float radius2 = static_cast<float>(w.epsilon * w.epsilon);
    const bool literal = state.range(0) == 1;
    std::size_t found = 0;
    std::size_t largest = 0;
    double peak = 0.0;
    for (auto _ : state) {
        ResetPeakMemory();
        std::vector<ToleranceClass> classes;
        if (literal) {
            KdTreeSearch tree(w.values.data(), w.N, w.F, radius2);
            std::vector<Neighbour> list;
            auto search = [&](int k, std::vector<int>& out) {
                tree.Search(&w.values[static_cast<std::size_t>(k) * w.F], list);
                out.clear();
                for (const Neighbour& n : list)
                    out.push_back(n.index);
            };
            std::vector<ToleranceClass> grown;
            for (int x = 0; x < w.N; ++x) {
                grown.clear();
                GrowClassesLiteral(x, search, grown);
                classes.insert(classes.end(), grown.begin(), grown.end());
            }
        } else {
            const DistinctRows rows(w.values.data(), w.N, w.F);
            NeighbourTable table;
            BuildNeighbourTable(ExactSearch::KdTree, rows.Rows(), rows.Count(), w.F, radius2, 1, nullptr, table);
            GrowthSpace space(rows, table, radius2);
            space.AllocateMatrix();
            space.FillMatrix();
            ClassGrower grower(space);
            GrownClasses grown;
            for (int X = 0; X < rows.Count(); ++X) {
                grown.Clear();
                if (grower.Grow(X, rows.Size(X) == 1, grown) && rows.Size(X) > 1)
                    grower.Grow(X, true, grown);
                for (int i = 0; i < grown.Count(); ++i) {
                    ToleranceClass c;
                    for (const int* d = grown.Begin(i); d != grown.End(i); ++d)
                        c.insert(c.end(), rows.ObjectsBegin(*d), rows.ObjectsEnd(*d));
                    std::sort(c.begin(), c.end());
                    classes.push_back(std::move(c));
                }
            }
        }
        const ClassCollection collection = ClassCollection::FromClasses(std::move(classes));
        found = collection.size();
        largest = 0;
        for (const ClassView c : collection)
            largest = std::max(largest, c.size());
        peak = PeakMemoryMB();
    }
    state.SetLabel(std::string(kWorkloadNames[8]) + (literal ? ", literal growth" : ", table growth"));
    state.counters["classes"] = static_cast<double>(found);
    state.counters["largest"] = static_cast<double>(largest);
    state.counters["peak_MB"] = peak;
}

// The three nearness measures alone, on the classes of an image pair.
// Args: workload (an image pair).
void BM_NearnessMeasures(benchmark::State& state)
{
    const Workload& w = Get(static_cast<int>(state.range(0)));
    ClassSearch search;
    ClassCollection collection;
    search.BuildClasses(w.values.data(), w.N, w.F, w.epsilon * w.epsilon, Algorithm(0), 2, WholeOf(), collection);
    double tNM = 0.0, tHD = 0.0, tHM = 0.0;
    for (auto _ : state) {
        tNM = ToleranceNearnessMeasure(collection, w.NA);
        tHD = ToleranceHausdorffMeasure(collection, w.values.data(), w.F, w.NA, DefaultDescribeThreads());
        tHM = ToleranceHammingMeasure(collection, w.values.data(), w.F, w.NA, w.epsilon * w.epsilon);
    }
    state.SetLabel(kWorkloadNames[state.range(0)]);
    state.counters["classes"] = static_cast<double>(collection.size());
    state.counters["tNM"] = tNM;
    state.counters["tHD"] = tHD;
    state.counters["tHM"] = tHM;
}

void ListArgs(benchmark::internal::Benchmark* b)
{
    for (int workload : {0, 1, 2, 3, 4, 5})
        for (int method : {0, 1})
            for (int threads : {1, 2})
                b->Args({workload, method, threads});
}

// Objects of one pixel: where the kd-tree overtakes the linear scan.
void LargeListArgs(benchmark::internal::Benchmark* b)
{
    for (int workload : {9, 10})
        for (int method : {0, 1})
            b->Args({workload, method, 2});
}

void SearchArgs(benchmark::internal::Benchmark* b)
{
    for (int workload : {0, 1, 2, 3, 4, 5, 6, 7})
        for (int algorithm : {0, 1, -1})
            for (int threads : {1, 2})
                b->Args({workload, algorithm, threads});
    b->Args({9, -1, 2});
}

} // namespace

BENCHMARK(BM_NeighbourLists)->Apply(ListArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_NeighbourLists)->Apply(LargeListArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_ClassSearch)->Apply(SearchArgs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);
BENCHMARK(BM_NearnessMeasures)->Arg(6)->Arg(7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Growth)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
