#pragma once

// Exact neighbour lists over a description table (N rows of F >= 1
// single-precision values; with F < 1 every list is empty). The list of
// object k holds every object at squared distance at most the radius by
// DescriptionDistance2, the object itself included, sorted by increasing
// distance and, at equal distance, by ascending index. Every
// search method here gives exactly these lists; they differ only in speed.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/search/search_parameters.h"
#include "core/util/progress.h"

namespace rarure {

struct FilterTileKernel;

// The exact search methods. The numbers are the algorithm codes of the
// parameter block that they serve.
enum class ExactSearch : int {
    Linear = kSearchLinear,  // blocked scan of all pairs: best with many features
    KdTree = kSearchKdTree,  // one kd-tree of the search library: best with few features and many objects
};

// "linear scan" or "single kd-tree".
const char* ExactSearchName(ExactSearch method);

// The exact method that serves the block's algorithm. The linear index and the
// kd-tree with one tree are exact and are used as chosen. The library's other
// index types only approximate a radius search, so they are replaced: several
// randomized kd-trees by a single kd-tree, the k-means and composite indices
// (and unknown codes) by the linear scan.
ExactSearch ExactSearchForAlgorithm(const SearchParameters& parameters);

// The log line that says so when the block's algorithm is replaced ("The
// k-means index only approximates the neighbour search; ...\n"); empty when
// it is used as chosen.
std::string SearchSubstitutionNote(const SearchParameters& parameters);

struct Neighbour {
    float distance2;
    int index;
    bool operator<(const Neighbour& other) const
    {
        return distance2 < other.distance2 || (distance2 == other.distance2 && index < other.index);
    }
};

// True when every value of the row is finite. A row that is not is at NaN
// distance from everything and has an empty neighbour list.
bool RowIsFinite(const float* row, int F);

// The list of one object by trying every row: the reference the fast methods
// are checked against, and the per-query search of the literal class growth.
void LinearNeighbours(const float* descriptions, int N, int F, float radius2, int query,
                      std::vector<Neighbour>& out);

// A single kd-tree of the search library over the finite rows, searched with a
// radius enlarged just enough to cover the library's rounding and strict
// comparison; every answer is then checked with DescriptionDistance2. The tree
// is read-only after construction, so any number of threads may search it.
class KdTreeSearch {
public:
    // Keeps `descriptions` only during construction. radius2 is the exact radius.
    KdTreeSearch(const float* descriptions, int N, int F, float radius2);
    ~KdTreeSearch();
    KdTreeSearch(const KdTreeSearch&) = delete;
    KdTreeSearch& operator=(const KdTreeSearch&) = delete;

    // Fills `out` with the exact, sorted neighbour list of `query`, a row of F
    // values (a row of the table or any other).
    void Search(const float* query, std::vector<Neighbour>& out) const;

    // Bytes held by the tree and its copy of the rows.
    std::size_t MemoryBytes() const;

private:
    struct Tree;
    std::unique_ptr<Tree> tree_;
};

// The neighbour lists of all objects, stored one after the other.
class NeighbourTable {
public:
    struct List {
        const int* first;
        const int* last;
        const int* begin() const { return first; }
        const int* end() const { return last; }
        int size() const { return static_cast<int>(last - first); }
        int operator[](int i) const { return first[i]; }
    };

    int ObjectCount() const { return offsets_.empty() ? 0 : static_cast<int>(offsets_.size()) - 1; }
    List Neighbours(int k) const { return {entries_.get() + offsets_[k], entries_.get() + offsets_[k + 1]}; }
    std::size_t EntryCount() const { return offsets_.empty() ? 0 : static_cast<std::size_t>(offsets_.back()); }
    std::size_t MemoryBytes() const
    {
        return offsets_.capacity() * sizeof(std::int64_t) + EntryCount() * sizeof(int);
    }

private:
    friend class NeighbourTableBuilder;
    std::vector<std::int64_t> offsets_;
    // Left uninitialised when allocated: the builder's workers fill it in
    // parallel, so its pages are first touched there, not in a serial step.
    std::unique_ptr<int[]> entries_;
};

// Builds a NeighbourTable on a team of threads that all call Work. The
// construction (transposed copy or tree) runs on the constructing thread; the
// searching and the sorting are shared out in small units, so the team
// finishes together whatever the density of the data.
class NeighbourTableBuilder {
public:
    // The rows must stay unchanged until the table is taken. workers >= 1.
    // `kernel` chooses the linear scan's inner loop (null: the fastest the
    // processor runs); tests pass each one in turn.
    NeighbourTableBuilder(ExactSearch method, const float* descriptions, int N, int F, float radius2,
                          int workers, const FilterTileKernel* kernel = nullptr);
    ~NeighbourTableBuilder();
    NeighbourTableBuilder(const NeighbourTableBuilder&) = delete;
    NeighbourTableBuilder& operator=(const NeighbourTableBuilder&) = delete;

    // Lowers the number of workers, when fewer threads could be started than
    // planned. Only before any Work call.
    void SetWorkers(int workers);

    // Each of the `workers` threads calls this once with its own number from 0.
    // Returns when the table is complete, or early once `cancel` is seen (the
    // other workers then also stop at their next unit).
    void Work(int worker, const std::atomic<bool>& cancel);

    // True when the work finished without a cancel.
    bool Complete() const;

    // True when the work stopped because the lists would take more memory
    // than the budget (a large epsilon on many objects). Complete() is then
    // false too.
    bool OutOfMemory() const;

    // The memory the lists and their construction may take, in bytes; by
    // default RunMemoryBudget(). Only before any Work call.
    void SetMemoryBudget(std::uint64_t bytes);

    // The table; complete once every Work call has returned without a
    // cancel. The workers read it after their own Work call returns.
    const NeighbourTable& Table() const;

    // After every Work call has returned: the table (empty after a cancel).
    NeighbourTable TakeTable();

    // Seconds the whole search would take on one thread, extrapolated from the
    // given rows alone; used to choose a method. Call before Work.
    double EstimateSearchSeconds(const std::vector<int>& sampleRows, double budgetSeconds) const;

    // Bytes held by the method's search structure (transposed copy or tree).
    std::size_t IndexMemoryBytes() const;

    // The instruction set of the linear scan's inner loop ("AVX-512", "AVX2",
    // "SSE2"), or "" for other methods.
    const char* KernelName() const;

    // The work of the whole search in units of about equal time: pairs of
    // rows tried by the scans (in 64s), rows searched in the tree; and the
    // units done so far (any thread).
    std::int64_t WorkTotal() const;
    std::int64_t WorkDone() const;
    // Adds each unit of work to `progress` as it is done (null: none); the
    // caller begins a stage of WorkTotal() units for it. Only before any
    // Work call.
    void SetProgress(Progress* progress);

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Builds the table on `threads` threads, the calling one among them (threads
// below 1 count as 1; when fewer can be started, on those that could). Returns false, with `out` empty, when cancelled or out
// of memory; `cancel` may be null; a memoryBudget of 0 keeps the default.
bool BuildNeighbourTable(ExactSearch method, const float* descriptions, int N, int F, float radius2,
                         int threads, const std::atomic<bool>* cancel, NeighbourTable& out,
                         const FilterTileKernel* kernel = nullptr, std::uint64_t memoryBudget = 0);

}  // namespace rarure
