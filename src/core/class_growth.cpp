#include "core/class_growth.h"

#include <algorithm>
#include <map>
#include <set>

namespace {

// Up to this list length the rows of one object are kept (length^2 * 4.125
// bytes); longer lists recompute a row whenever it is needed.
constexpr int kCachedRowsUpTo = 2048;

// A U of more members than this is first looked for among the head of W's
// list (this many entries) before it is searched for its nearest member.
constexpr int kSearchUUpTo = 16;
constexpr int kHeadOfList = 24;

// The squared distances from `query` to the members of a block stored feature
// by feature (block[f * stride + p]), each summed in feature order exactly as
// DescriptionDistance2 sums it; the loop runs across members, so it vectorises
// without reordering any sum.
__attribute__((target_clones("avx512f", "avx2", "default"))) void DistancesToBlock(
    const float* block, int stride, int count, int F, const float* query, float* out)
{
    for (int p = 0; p < count; ++p)
        out[p] = 0.0f;
    for (int f = 0; f < F; ++f) {
        const float q = query[f];
        const float* column = block + static_cast<std::size_t>(f) * stride;
        for (int p = 0; p < count; ++p) {
            const float diff = q - column[p];
            out[p] += diff * diff;
        }
    }
}

} // namespace

void GrownClasses::Close()
{
    const std::size_t begin = ends_.empty() ? 0 : ends_.back();
    std::sort(members_.begin() + begin, members_.end());
    ends_.push_back(members_.size());
}

ClassGrower::ClassGrower(const float* descriptions, int N, int F, float radius2)
    : descriptions_(descriptions), F_(F), radius2_(radius2), position_(N, 0), positionStamp_(N, 0)
{
}

void ClassGrower::Row(int position, const float*& distances, const std::uint64_t*& bits)
{
    const int m = list_.size();
    const std::size_t row = cacheRows_ ? static_cast<std::size_t>(position) : 0;
    float* d = &distances_[row * m];
    std::uint64_t* b = &bits_[row * words_];
    distances = d;
    bits = b;
    if (cacheRows_ && rowReady_[position])
        return;
    DistancesToBlock(block_.data(), m, m, F_, descriptions_ + static_cast<std::size_t>(list_[position]) * F_, d);
    for (int w = 0; w < words_; ++w) {
        const int end = std::min(64, m - w * 64);
        std::uint64_t word = 0;
        for (int i = 0; i < end; ++i)
            word |= static_cast<std::uint64_t>(d[w * 64 + i] <= radius2_) << i;
        b[w] = word;
    }
    if (cacheRows_)
        rowReady_[position] = 1;
}

void ClassGrower::Grow(int x, const NeighbourTable& table, GrownClasses& classes)
{
    list_ = table.Neighbours(x);
    const int m = list_.size();
    if (m == 0)
        return;
    if (m == 1) {
        classes.Add(x);
        classes.Close();
        return;
    }
    words_ = (m + 63) / 64;
    cacheRows_ = m <= kCachedRowsUpTo;
    const std::size_t rows = cacheRows_ ? m : 1;
    distances_.resize(rows * m);
    bits_.resize(rows * words_);
    rowReady_.assign(cacheRows_ ? m : 0, 0);
    block_.resize(static_cast<std::size_t>(m) * F_);
    if (++stamp_ == 0) {
        // After 2^32 objects the old stamps would come back: start afresh.
        std::fill(positionStamp_.begin(), positionStamp_.end(), 0u);
        stamp_ = 1;
    }
    int xPosition = -1;
    for (int p = 0; p < m; ++p) {
        const float* row = descriptions_ + static_cast<std::size_t>(list_[p]) * F_;
        for (int f = 0; f < F_; ++f)
            block_[static_cast<std::size_t>(f) * m + p] = row[f];
        position_[list_[p]] = p;
        positionStamp_[list_[p]] = stamp_;
        if (list_[p] == x)
            xPosition = p;
    }
    mark_.assign(m, 1);
    candidates_.resize(words_);
    auto clear = [this](int p) { candidates_[p >> 6] &= ~(std::uint64_t{1} << (p & 63)); };

    // Every object of L(x) is finite and so in its own list and in that of
    // x: a list W of L(x)'s members always has two entries or more.
    for (int yPosition = 0; yPosition < m; ++yPosition) {
        const int y = list_[yPosition];
        if (y == x || mark_[yPosition] != 1)
            continue;
        classes.Add(x);  // V = {x, y}
        classes.Add(y);
        ++mark_[yPosition];
        // Candidates: all of L(x) but the members of V.
        std::fill(candidates_.begin(), candidates_.end(), ~std::uint64_t{0});
        if (m % 64 != 0)
            candidates_[words_ - 1] = (std::uint64_t{1} << (m % 64)) - 1;
        if (xPosition >= 0)
            clear(xPosition);
        clear(yPosition);
        int last = yPosition;  // W is the list of this member
        for (;;) {
            const float* distance = nullptr;
            const std::uint64_t* within = nullptr;
            Row(last, distance, within);
            // U = candidates in W.
            int count = 0;
            for (int w = 0; w < words_; ++w) {
                candidates_[w] &= within[w];
                count += __builtin_popcountll(candidates_[w]);
            }
            // a = the first entry of W in U. A large U has it near the head
            // of W's list; a small one is quicker to search directly.
            int a = -1;
            if (count > kSearchUUpTo) {
                int looked = 0;
                for (int w : table.Neighbours(list_[last])) {
                    if (++looked > kHeadOfList)
                        break;
                    if (positionStamp_[w] == stamp_ && (candidates_[position_[w] >> 6] >> (position_[w] & 63) & 1)) {
                        a = position_[w];
                        break;
                    }
                }
            }
            if (a < 0 && count > 0) {
                for (int w = 0; w < words_; ++w)
                    for (std::uint64_t word = candidates_[w]; word != 0; word &= word - 1) {
                        const int p = w * 64 + __builtin_ctzll(word);
                        if (a < 0 || distance[p] < distance[a] ||
                            (distance[p] == distance[a] && list_[p] < list_[a]))
                            a = p;
                    }
            }
            if (count == 0)
                break;
            classes.Add(list_[a]);
            ++mark_[a];
            if (count == 1)
                break;
            clear(a);
            last = a;
        }
        classes.Close();
    }
}

void GrowClassesLiteral(int x, const std::function<void(int, std::vector<int>&)>& search,
                        std::vector<ToleranceClass>& classes)
{
    std::vector<int> Lx;
    search(x, Lx);
    if (Lx.empty())
        return;
    if (Lx.size() == 1) {
        classes.push_back({x});
        return;
    }
    std::map<int, int> mark;
    for (int c : Lx)
        mark[c] = 1;
    std::vector<int> W;
    for (int y : Lx) {
        if (y == x || mark[y] != 1)
            continue;
        std::set<int> V{x, y};
        ++mark[y];
        std::set<int> candidates(Lx.begin(), Lx.end());
        search(y, W);
        while (W.size() >= 2) {
            std::vector<int> U;
            for (int w : W)
                if (candidates.count(w) != 0 && V.count(w) == 0)
                    U.push_back(w);
            if (U.empty())
                break;
            const int a = U.front();
            V.insert(a);
            ++mark[a];
            if (U.size() == 1)
                break;
            candidates = std::set<int>(U.begin(), U.end());
            search(a, W);
        }
        classes.emplace_back(V.begin(), V.end());
    }
}
