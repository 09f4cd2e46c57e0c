#pragma once

// Growing the tolerance classes of one object from neighbour lists.
//
// For object x with list L(x): every member of L(x) gets the mark 1. A list of
// one entry records {x}. Then, for each y of L(x) in list order that is not x
// and still has the mark 1, a class V = {x, y} grows: the candidates start as
// L(x) and W as L(y); while W has two entries or more, U = the entries of W
// that are candidates and not in V; stop when U is empty; else add the first
// entry a of W that is in U (raising its mark), stop if U had one entry,
// otherwise the candidates become U and W becomes L(a). V is recorded.
//
// Each recorded set is pairwise within the radius and maximal among L(x), so
// it is a tolerance class, and every member of L(x) shares a class with x.
//
// Objects with equal descriptions are at the same distance from everything,
// so the growth runs over the distinct descriptions instead (DistinctRows):
// a class holds every object of each description it holds, and the growth
// from an object depends only on its description and on whether it is that
// description's first object (see ClassGrower::Grow).

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "core/search/neighbour_table.h"
#include "core/classes/tolerance_class.h"
#include "core/util/progress.h"

namespace rarure {

// The distinct finite rows of an N x F table. Description d stands for the
// objects Objects(d) (ascending); descriptions are numbered in the order of
// their first objects, so the order of their numbers is the order of their
// objects' indices. Rows holding NaN or an infinity have no description
// (they are tolerant to nothing).
//
// Rows are merged only when equal rows are exactly the rows at distance 0:
// when some value is so small (below 2^-48, but not 0) that two different
// rows could be at distance 0, every finite row is a description of its own.
class DistinctRows {
public:
    DistinctRows() = default;
    // Keeps `rows` for as long as every object is its own description.
    DistinctRows(const float* rows, int N, int F);

    int ObjectCount() const { return N_; }
    int Count() const { return D_; }
    int Width() const { return F_; }
    const float* Row(int d) const { return data_ + static_cast<std::size_t>(d) * F_; }
    const float* Rows() const { return data_; }
    int Size(int d) const { return static_cast<int>(offsets_[d + 1] - offsets_[d]); }
    const int* ObjectsBegin(int d) const { return objects_.data() + offsets_[d]; }
    const int* ObjectsEnd(int d) const { return objects_.data() + offsets_[d + 1]; }
    int First(int d) const { return objects_[offsets_[d]]; }
    // The description of object k, or -1 for a row that is not finite.
    int Of(int k) const { return of_[k]; }
    // True when description d is object d for every d.
    bool Identity() const { return identity_; }
    std::size_t MemoryBytes() const;

private:
    int N_ = 0;
    int F_ = 0;
    int D_ = 0;
    bool identity_ = true;
    const float* data_ = nullptr;
    std::vector<float> owned_;
    std::vector<std::int64_t> offsets_{0};
    std::vector<int> objects_;
    std::vector<int> of_;
};

// The classes grown from one object, as ascending lists of descriptions,
// stored one after another, so that growing allocates nothing per class.
class GrownClasses {
public:
    void Clear()
    {
        members_.clear();
        ends_.clear();
    }
    int Count() const { return static_cast<int>(ends_.size()); }
    const int* Begin(int i) const { return members_.data() + (i == 0 ? 0 : ends_[i - 1]); }
    const int* End(int i) const { return members_.data() + ends_[i]; }
    ToleranceClass Class(int i) const { return ToleranceClass(Begin(i), End(i)); }

    // Appends a member to the class being built; Close ends that class and
    // puts its members in ascending order.
    void Add(int member) { members_.push_back(member); }
    void Close();

private:
    std::vector<int> members_;
    std::vector<std::size_t> ends_;
};

// What the growing threads share: the descriptions, their neighbour lists and
// the tolerance relation among descriptions as rows of bits. When it is small,
// or no larger than the lists, the whole relation is held, one row per
// description, with the descriptions laid out along the feature that spreads
// them most, so that a list's members lie in a short stretch of each row;
// otherwise each grower builds the rows of one list at a time from distances.
class GrowthSpace {
public:
    // `table` holds the lists of the descriptions at squared radius radius2.
    // With allowMatrix false (or when the relation would take more than
    // matrixLimit bytes) the rows are built per list.
    GrowthSpace(const DistinctRows& rows, const NeighbourTable& table, float radius2, bool allowMatrix = true,
                std::uint64_t matrixLimit = std::uint64_t{256} << 20);

    // Bytes the whole relation takes (0 when rows are built per list);
    // BuildMatrix allocates them.
    std::uint64_t MatrixBytes() const { return matrixBytes_; }
    // Allocates the relation; then each of the growing threads calls
    // FillMatrix, and all must have returned before any growing starts.
    // Each row filled is a unit done in `progress` (when given).
    void AllocateMatrix();
    void FillMatrix(Progress* progress = nullptr);

    const DistinctRows& Rows() const { return rows_; }
    const NeighbourTable& Table() const { return table_; }
    float Radius2() const { return radius2_; }

private:
    friend class ClassGrower;
    const DistinctRows& rows_;
    const NeighbourTable& table_;
    float radius2_;
    std::uint64_t matrixBytes_ = 0;
    int words_ = 0;                        // per row of the whole relation
    std::vector<std::uint64_t> matrix_;    // row d at d * words_, bit at place_[e]
    std::vector<int> place_;               // description -> bit
    std::vector<int> at_;                  // bit -> description
    std::atomic<int> nextRow_{0};
};

// The growth over the descriptions; one per thread.
class ClassGrower {
public:
    explicit ClassGrower(const GrowthSpace& space);

    // Appends the classes that object x grows (as ascending lists of
    // descriptions), where X is x's description and fromFirst says whether x
    // is X's first object. The classes of all of X's other objects are those
    // of fromFirst false. Returns true when the growth met X at the same
    // distance as another candidate, the one case where fromFirst true can
    // grow other classes; otherwise both give the same.
    bool Grow(int X, bool fromFirst, GrownClasses& classes);

private:
    struct Pick {
        int bit;
        bool tiedWithX;
    };
    void Prepare(int X);
    const std::uint64_t* RowBits(int bit);
    int BitOf(int d) const;
    int DescriptionAt(int bit) const { return space_.matrix_.empty() ? list_[bit] : space_.at_[bit]; }
    int TieIndex(int d) const;
    Pick Nearest(int last, int count);

    const GrowthSpace& space_;
    const DistinctRows& rows_;
    int F_;
    float radius2_;
    // The object being grown.
    int X_ = -1;
    int xBit_ = -1;
    bool fromFirst_ = false;
    bool xLeft_ = false;  // X's other objects are candidates
    NeighbourTable::List list_;
    int lo_ = 0;  // words of the rows in use
    int hi_ = 0;
    std::vector<std::uint64_t> candidates_;
    std::vector<int> mark_;            // per description ...
    std::vector<unsigned> markStamp_;  // ... valid when equal to stamp_
    unsigned stamp_ = 0;
    // Rows built per list: positions in L(X).
    std::vector<int> position_;
    std::vector<unsigned> positionStamp_;
    std::vector<float> block_;
    std::vector<float> distances_;
    std::vector<std::uint64_t> bits_;
    std::vector<char> rowReady_;
    bool cacheRows_ = false;
    int localWords_ = 0;
};

// The same growth written as literally as possible: sets as ordered sets and a
// fresh search for every list it needs, as the search library was once used.
// Kept as the reference the fast growth is checked and measured against.
// `search(k, list)` fills `list` with the neighbour list of object k.
void GrowClassesLiteral(int x, const std::function<void(int, std::vector<int>&)>& search,
                        std::vector<ToleranceClass>& classes);

}  // namespace rarure
