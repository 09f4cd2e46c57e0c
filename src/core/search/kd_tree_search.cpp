// The single kd-tree of the search library behind KdTreeSearch: the only
// source that includes the library's headers.
#include "core/search/neighbour_table.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include <flann/algorithms/dist.h>
#include <flann/algorithms/kdtree_single_index.h>
#include <flann/util/logger.h>

#include "core/search/description_distance.h"
#include "core/search/neighbour_table_internal.h"

namespace rarure {

namespace {

// Gathers every point the tree offers; the radius the tree prunes with is the
// enlarged one, and the exact test comes afterwards.
class CollectingResultSet : public flann::ResultSet<float> {
public:
    CollectingResultSet(float radius, std::vector<Neighbour>& out) : radius_(radius), out_(out) {}
    bool full() const override { return true; }
    void addPoint(float dist, size_t index) override { out_.push_back({dist, static_cast<int>(index)}); }
    float worstDist() const override { return radius_; }

private:
    float radius_;
    std::vector<Neighbour>& out_;
};

} // namespace

// The tree, the rows it indexes and the radii it is searched with.
struct KdTreeSearch::Tree {
    using Index = flann::KDTreeSingleIndex<flann::L2_Simple<float>>;
    int F = 0;
    float radius2 = 0.0f;
    float searchRadius2 = 0.0f;
    std::vector<int> rowOfPoint;  // tree point -> table row
    std::vector<float> rows;      // the rows the tree indexes; exact checks read them
    std::unique_ptr<Index> index;
};

// Copies the finite rows and builds the tree over the copy.
KdTreeSearch::KdTreeSearch(const float* descriptions, int N, int F, float radius2) : tree_(new Tree)
{
    // The library's log is process-wide and writes to standard output; it is
    // silenced once, before any thread can use the library.
    static std::once_flag quiet;
    std::call_once(quiet, [] { flann::Logger::setLevel(flann::FLANN_LOG_NONE); });

    std::vector<char> finite;
    FiniteRowsMaxAbs(descriptions, N, F, finite);
    tree_->F = F;
    tree_->radius2 = radius2;
    // The tree compares with a strict '<' and prunes with lower bounds that
    // it updates level by level; each update rounds by at most a few units
    // in the last place of a value no larger than the search radius, so a
    // radius larger by a relative 2^-10 (room for hundreds of levels) makes
    // sure nothing within the exact radius is pruned or rejected.
    tree_->searchRadius2 = radius2 + radius2 * 0x1p-10f + std::numeric_limits<float>::min();
    for (int k = 0; k < N; ++k) {
        if (!finite[k])
            continue;
        tree_->rowOfPoint.push_back(k);
        const float* row = descriptions + static_cast<std::size_t>(k) * F;
        tree_->rows.insert(tree_->rows.end(), row, row + F);
    }
    if (tree_->rowOfPoint.empty() || F < 1)
        return;
    flann::Matrix<float> data(tree_->rows.data(), tree_->rowOfPoint.size(), F);
    // reorder = false: the tree points into our copy instead of making another.
    flann::KDTreeSingleIndexParams params(10, false);
    tree_->index = std::make_unique<Tree::Index>(data, params);
    tree_->index->buildIndex();
}

KdTreeSearch::~KdTreeSearch() = default;

// The tree's answers within the enlarged radius, kept when the exact
// distance is within the radius, as table rows.
void KdTreeSearch::Search(const float* query, std::vector<Neighbour>& out) const
{
    out.clear();
    if (!tree_->index || !RowIsFinite(query, tree_->F))
        return;
    CollectingResultSet results(tree_->searchRadius2, out);
    tree_->index->findNeighbors(results, query, flann::SearchParams(flann::FLANN_CHECKS_UNLIMITED, 0.0f, false));
    const int F = tree_->F;
    std::size_t kept = 0;
    for (const Neighbour& n : out) {
        const float d = DescriptionDistance2(query, tree_->rows.data() + static_cast<std::size_t>(n.index) * F, F);
        if (d <= tree_->radius2)
            out[kept++] = {d, tree_->rowOfPoint[n.index]};
    }
    out.resize(kept);
    std::sort(out.begin(), out.end());
}

// The copy of the rows, the row numbers and what the library reports for the tree.
std::size_t KdTreeSearch::MemoryBytes() const
{
    std::size_t bytes = tree_->rows.capacity() * sizeof(float) + tree_->rowOfPoint.capacity() * sizeof(int);
    if (tree_->index)
        bytes += static_cast<std::size_t>(tree_->index->usedMemory());
    return bytes;
}

}  // namespace rarure
