#include "core/classes/class_growth.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

#include "core/search/description_distance.h"

namespace rarure {

namespace {

// Up to this list length a grower that builds rows per list keeps every row
// it built (length^2 / 8 bytes); longer lists build a row whenever needed.
constexpr int kCachedRowsUpTo = 4096;

// A U of at most this many members is searched for its nearest member
// directly; a larger one has it near the head of W's list.
constexpr int kSearchUUpTo = 16;

// Below this magnitude two different values could differ by so little that
// the square of the difference is 0 in single precision.
constexpr float kTiny = 0x1p-48f;

// The loops below are built for several instruction sets and one is chosen
// by the dynamic loader before main. ThreadSanitizer's runtime is not ready
// that early (the chooser is instrumented and crashes), so its builds take
// the plain version.
#ifdef RARURE_TSAN
#define RARURE_TARGET_CLONES(...)
#else
#define RARURE_TARGET_CLONES(...) __attribute__((target_clones(__VA_ARGS__)))
#endif

// The squared distances from `query` to the members of a block stored feature
// by feature (block[f * stride + p]), each summed in feature order exactly as
// DescriptionDistance2 sums it; the loop runs across members, so it vectorises
// without reordering any sum.
RARURE_TARGET_CLONES("avx512f", "avx2", "default") void DistancesToBlock(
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

// candidates &= row over words [lo, hi); returns the bits left.
RARURE_TARGET_CLONES("avx512f", "avx2", "popcnt", "default") int AndCount(std::uint64_t* candidates,
                                                                        const std::uint64_t* row, int lo, int hi)
{
    int count = 0;
    for (int w = lo; w < hi; ++w) {
        candidates[w] &= row[w];
        count += __builtin_popcountll(candidates[w]);
    }
    return count;
}

bool RowLess(const float* a, const float* b, int F)
{
    for (int f = 0; f < F; ++f) {
        if (a[f] < b[f])
            return true;
        if (b[f] < a[f])
            return false;
    }
    return false;
}

} // namespace

DistinctRows::DistinctRows(const float* rows, int N, int F) : N_(N), F_(std::max(F, 0)), data_(rows)
{
    of_.assign(static_cast<std::size_t>(std::max(N, 0)), -1);
    if (N < 1 || F < 1) {
        identity_ = N < 1;
        return;
    }
    std::vector<int> finite;
    finite.reserve(static_cast<std::size_t>(N));
    bool tiny = false;
    for (int k = 0; k < N; ++k) {
        const float* row = rows + static_cast<std::size_t>(k) * F;
        bool ok = true;
        for (int f = 0; f < F; ++f) {
            if (!std::isfinite(row[f]))
                ok = false;
            else if (row[f] != 0.0f && std::fabs(row[f]) < kTiny)
                tiny = true;
        }
        if (ok)
            finite.push_back(k);
    }
    // Groups of equal rows, each listing its objects ascending.
    std::vector<int> sorted = finite;
    if (!tiny)
        std::stable_sort(sorted.begin(), sorted.end(), [&](int a, int b) {
            return RowLess(rows + static_cast<std::size_t>(a) * F, rows + static_cast<std::size_t>(b) * F, F);
        });
    std::vector<std::pair<int, std::size_t>> groups;  // first object, start in sorted
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        const bool same = !tiny && i > 0 &&
                          !RowLess(rows + static_cast<std::size_t>(sorted[i - 1]) * F,
                                   rows + static_cast<std::size_t>(sorted[i]) * F, F);
        if (!same)
            groups.push_back({sorted[i], i});
    }
    std::vector<std::size_t> ends(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        ends[g] = g + 1 < groups.size() ? groups[g + 1].second : sorted.size();
    std::vector<int> order(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g)
        order[g] = static_cast<int>(g);
    std::sort(order.begin(), order.end(), [&](int a, int b) { return groups[a].first < groups[b].first; });

    D_ = static_cast<int>(groups.size());
    identity_ = D_ == N;
    offsets_.assign(static_cast<std::size_t>(D_) + 1, 0);
    objects_.reserve(sorted.size());
    for (int d = 0; d < D_; ++d) {
        const auto& group = groups[order[d]];
        for (std::size_t i = group.second; i < ends[order[d]]; ++i) {
            objects_.push_back(sorted[i]);
            of_[sorted[i]] = d;
        }
        offsets_[d + 1] = static_cast<std::int64_t>(objects_.size());
    }
    if (!identity_) {
        owned_.resize(static_cast<std::size_t>(D_) * F);
        for (int d = 0; d < D_; ++d)
            std::copy(rows + static_cast<std::size_t>(First(d)) * F, rows + static_cast<std::size_t>(First(d) + 1) * F,
                      owned_.begin() + static_cast<std::size_t>(d) * F);
        data_ = owned_.data();
    }
}

std::size_t DistinctRows::MemoryBytes() const
{
    return owned_.capacity() * sizeof(float) + offsets_.capacity() * sizeof(std::int64_t) +
           (objects_.capacity() + of_.capacity()) * sizeof(int);
}

void GrownClasses::Close()
{
    const std::size_t begin = ends_.empty() ? 0 : ends_.back();
    std::sort(members_.begin() + begin, members_.end());
    ends_.push_back(members_.size());
}

GrowthSpace::GrowthSpace(const DistinctRows& rows, const NeighbourTable& table, float radius2, bool allowMatrix,
                         std::uint64_t matrixLimit)
    : rows_(rows), table_(table), radius2_(radius2)
{
    const int D = rows.Count();
    const int F = rows.Width();
    const std::uint64_t words = (static_cast<std::uint64_t>(D) + 63) / 64;
    const std::uint64_t bytes = static_cast<std::uint64_t>(D) * words * 8;
    // The whole relation is worth its memory when it is small, or no larger
    // than the lists it is made from, so that it never more than doubles
    // what the run holds; shorter lists build their rows quickly enough.
    const bool worth = bytes <= (std::uint64_t{1} << 20) || bytes <= std::uint64_t{table.MemoryBytes()};
    if (!allowMatrix || D < 1 || F < 1 || bytes > matrixLimit || !worth)
        return;
    matrixBytes_ = bytes;
    words_ = static_cast<int>(words);
    // Along the feature that spreads the descriptions most, the members of
    // a list lie within 2 epsilon of each other.
    int spread = 0;
    float widest = -1.0f;
    for (int f = 0; f < F; ++f) {
        float low = rows.Row(0)[f], high = low;
        for (int d = 1; d < D; ++d) {
            low = std::min(low, rows.Row(d)[f]);
            high = std::max(high, rows.Row(d)[f]);
        }
        if (high - low > widest) {
            widest = high - low;
            spread = f;
        }
    }
    at_.resize(static_cast<std::size_t>(D));
    for (int d = 0; d < D; ++d)
        at_[d] = d;
    std::stable_sort(at_.begin(), at_.end(),
                     [&](int a, int b) { return rows.Row(a)[spread] < rows.Row(b)[spread]; });
    place_.resize(static_cast<std::size_t>(D));
    for (int b = 0; b < D; ++b)
        place_[at_[b]] = b;
}

void GrowthSpace::AllocateMatrix()
{
    if (matrixBytes_ != 0)
        matrix_.assign(static_cast<std::size_t>(matrixBytes_ / 8), 0);
}

void GrowthSpace::FillMatrix(Progress* progress)
{
    if (matrix_.empty())
        return;
    const int D = rows_.Count();
    for (int d = nextRow_.fetch_add(1); d < D; d = nextRow_.fetch_add(1)) {
        std::uint64_t* row = matrix_.data() + static_cast<std::size_t>(d) * words_;
        for (int e : table_.Neighbours(d))
            row[place_[e] >> 6] |= std::uint64_t{1} << (place_[e] & 63);
        if (progress)
            progress->Advance();
    }
}

ClassGrower::ClassGrower(const GrowthSpace& space)
    : space_(space), rows_(space.Rows()), F_(space.Rows().Width()), radius2_(space.Radius2()),
      mark_(static_cast<std::size_t>(space.Rows().Count()), 0),
      markStamp_(static_cast<std::size_t>(space.Rows().Count()), 0)
{
    if (space_.matrix_.empty()) {
        position_.assign(static_cast<std::size_t>(rows_.Count()), 0);
        positionStamp_.assign(static_cast<std::size_t>(rows_.Count()), 0);
    } else {
        candidates_.assign(static_cast<std::size_t>(space_.words_), 0);
    }
}

int ClassGrower::BitOf(int d) const
{
    if (!space_.matrix_.empty())
        return space_.place_[d];
    return positionStamp_[d] == stamp_ ? position_[d] : -1;
}

int ClassGrower::TieIndex(int d) const
{
    // X's other objects follow x; from X's first object the first of them is
    // X's second object.
    if (d == X_ && fromFirst_ && rows_.Size(d) > 1)
        return rows_.ObjectsBegin(d)[1];
    return rows_.First(d);
}

void ClassGrower::Prepare(int X)
{
    list_ = space_.Table().Neighbours(X);
    const int m = list_.size();
    if (++stamp_ == 0) {
        // After 2^32 lists the old stamps would come back: start afresh.
        std::fill(markStamp_.begin(), markStamp_.end(), 0u);
        std::fill(positionStamp_.begin(), positionStamp_.end(), 0u);
        stamp_ = 1;
    }
    if (!space_.matrix_.empty()) {
        int low = space_.place_[X], high = low;
        for (int e : list_) {
            low = std::min(low, space_.place_[e]);
            high = std::max(high, space_.place_[e]);
        }
        lo_ = low >> 6;
        hi_ = (high >> 6) + 1;
        return;
    }
    const int words = (m + 63) / 64;
    localWords_ = words;
    lo_ = 0;
    hi_ = words;
    cacheRows_ = m <= kCachedRowsUpTo;
    bits_.resize(static_cast<std::size_t>(cacheRows_ ? m : 1) * words);
    rowReady_.assign(cacheRows_ ? m : 0, 0);
    distances_.resize(static_cast<std::size_t>(m));
    block_.resize(static_cast<std::size_t>(m) * F_);
    candidates_.resize(static_cast<std::size_t>(words));
    for (int p = 0; p < m; ++p) {
        const float* row = rows_.Row(list_[p]);
        for (int f = 0; f < F_; ++f)
            block_[static_cast<std::size_t>(f) * m + p] = row[f];
        position_[list_[p]] = p;
        positionStamp_[list_[p]] = stamp_;
    }
}

const std::uint64_t* ClassGrower::RowBits(int bit)
{
    if (!space_.matrix_.empty())
        return space_.matrix_.data() + static_cast<std::size_t>(space_.at_[bit]) * space_.words_;
    const int m = list_.size();
    const int words = localWords_;
    std::uint64_t* b = bits_.data() + static_cast<std::size_t>(cacheRows_ ? bit : 0) * words;
    if (cacheRows_ && rowReady_[bit])
        return b;
    DistancesToBlock(block_.data(), m, m, F_, rows_.Row(list_[bit]), distances_.data());
    for (int w = 0; w < words; ++w) {
        const int end = std::min(64, m - w * 64);
        std::uint64_t word = 0;
        for (int i = 0; i < end; ++i)
            word |= static_cast<std::uint64_t>(distances_[w * 64 + i] <= radius2_) << i;
        b[w] = word;
    }
    if (cacheRows_)
        rowReady_[bit] = 1;
    return b;
}

ClassGrower::Pick ClassGrower::Nearest(int last, int count)
{
    const float* q = rows_.Row(DescriptionAt(last));
    auto inU = [&](int bit) {
        return bit >= 0 && (bit >> 6) >= lo_ && (bit >> 6) < hi_ && (candidates_[bit >> 6] >> (bit & 63) & 1) != 0;
    };
    const bool xIn = xLeft_ && inU(xBit_);
    int best = -1;
    float bestDistance = 0.0f;
    int bestTie = 0;
    int atBest = 0;  // candidates at the best distance
    bool xAtBest = false;
    auto consider = [&](int bit, int d, float distance) {
        const int tie = TieIndex(d);
        if (best < 0 || distance < bestDistance) {
            best = bit;
            bestDistance = distance;
            bestTie = tie;
            atBest = 1;
            xAtBest = d == X_;
            return;
        }
        if (distance == bestDistance) {
            ++atBest;
            xAtBest = xAtBest || d == X_;
            if (tie < bestTie) {
                best = bit;
                bestTie = tie;
            }
        }
    };
    if (count > kSearchUUpTo) {
        // The first entries of W in U are the nearest; those at the same
        // distance follow them directly.
        const NeighbourTable::List w = space_.Table().Neighbours(DescriptionAt(last));
        const int limit = 4 * count + 256;
        int i = 0;
        for (; i < w.size() && i < limit; ++i)
            if (inU(BitOf(w[i])))
                break;
        if (i < w.size() && i < limit) {
            consider(BitOf(w[i]), w[i], DescriptionDistance2(q, rows_.Row(w[i]), F_));
            for (++i; i < w.size(); ++i) {
                const float distance = DescriptionDistance2(q, rows_.Row(w[i]), F_);
                if (distance != bestDistance)
                    break;
                if (inU(BitOf(w[i])))
                    consider(BitOf(w[i]), w[i], distance);
            }
            return {best, xIn && xAtBest && atBest > 1};
        }
    }
    for (int word = lo_; word < hi_; ++word)
        for (std::uint64_t bits = candidates_[word]; bits != 0; bits &= bits - 1) {
            const int bit = word * 64 + __builtin_ctzll(bits);
            const int d = DescriptionAt(bit);
            consider(bit, d, DescriptionDistance2(q, rows_.Row(d), F_));
        }
    return {best, xIn && xAtBest && atBest > 1};
}

bool ClassGrower::Grow(int X, bool fromFirst, GrownClasses& classes)
{
    Prepare(X);
    X_ = X;
    fromFirst_ = fromFirst;
    const int m = list_.size();
    if (m == 0)
        return false;
    const int g = rows_.Size(X);
    if (m == 1) {
        classes.Add(X);
        classes.Close();
        return false;
    }
    xBit_ = BitOf(X);
    const int listLo = lo_, listHi = hi_;
    auto mark = [&](int d) { return markStamp_[d] == stamp_ ? mark_[d] : 1; };
    auto raise = [&](int d) {
        if (markStamp_[d] != stamp_) {
            markStamp_[d] = stamp_;
            mark_[d] = 1;
        }
        ++mark_[d];
    };
    auto clear = [&](int bit) { candidates_[bit >> 6] &= ~(std::uint64_t{1} << (bit & 63)); };
    bool tied = false;
    for (int i = 0; i < m; ++i) {
        const int Y = list_[i];
        if ((Y == X && g < 2) || mark(Y) != 1)
            continue;
        raise(Y);
        // Candidates: all of L(X) but the members of V. From x, X's other
        // objects stay candidates unless y is one of them.
        lo_ = listLo;
        hi_ = listHi;
        const std::uint64_t* base = RowBits(xBit_);
        std::copy(base + lo_, base + hi_, candidates_.begin() + lo_);
        xLeft_ = Y != X && g > 1;
        if (!xLeft_)
            clear(xBit_);
        const int yBit = BitOf(Y);
        clear(yBit);
        classes.Add(X);
        if (Y != X)
            classes.Add(Y);
        int last = yBit;
        for (;;) {
            const int count = AndCount(candidates_.data(), RowBits(last), lo_, hi_);
            if (count == 0)
                break;
            while (candidates_[lo_] == 0)
                ++lo_;
            while (candidates_[hi_ - 1] == 0)
                --hi_;
            const Pick pick = Nearest(last, count);
            tied = tied || pick.tiedWithX;
            const int a = DescriptionAt(pick.bit);
            if (a == X) {
                xLeft_ = false;
            } else {
                classes.Add(a);
                raise(a);
            }
            if (count == 1)
                break;
            clear(pick.bit);
            last = pick.bit;
        }
        classes.Close();
    }
    lo_ = listLo;
    hi_ = listHi;
    return tied;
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

}  // namespace rarure
