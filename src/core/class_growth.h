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

#include <cstdint>
#include <functional>
#include <vector>

#include "core/neighbour_table.h"
#include "core/tolerance_class.h"

// The classes grown from one object, stored one after another, so that
// growing allocates nothing per class.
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

// The growth over a neighbour table. Every set it handles lies within L(x),
// so it works on positions in L(x): only L(x) is read from the table, and the
// part of a member's list that lies in L(x) is the set of positions within
// the radius of it, by the same distance the table was built with. Distances
// from a member to all of L(x) are computed once per object (vectorised
// across members, each sum still in feature order) and shared by every class
// grown from x; candidates and U are bit sets. The first entry of W in U is
// looked for at the head of W's list in the table, where it usually is, and
// otherwise taken as the member of U nearest to W's owner, ties going to the
// lower index. One grower per thread.
class ClassGrower {
public:
    // The N x F rows and the radius the table was built with.
    ClassGrower(const float* descriptions, int N, int F, float radius2);

    // Appends the classes grown from object x, each in ascending order.
    void Grow(int x, const NeighbourTable& table, GrownClasses& classes);

private:
    // Distances from L(x)[position] to every position, and the bit row of
    // those within the radius; cached per position for short lists.
    void Row(int position, const float*& distances, const std::uint64_t*& bits);

    const float* descriptions_;
    int F_;
    float radius2_;
    NeighbourTable::List list_;            // L(x) of the object being grown
    int words_ = 0;                        // 64-bit words per bit row
    bool cacheRows_ = false;
    std::vector<float> block_;             // L(x)'s rows, feature by feature
    std::vector<float> distances_;         // per position: m distances
    std::vector<std::uint64_t> bits_;      // per position: a bit row
    std::vector<char> rowReady_;
    std::vector<int> mark_;                // per position
    std::vector<std::uint64_t> candidates_;
    std::vector<int> position_;            // object -> position in L(x) ...
    std::vector<unsigned> positionStamp_;  // ... valid when equal to stamp_
    unsigned stamp_ = 0;
};

// The same growth written as literally as possible: sets as ordered sets and a
// fresh search for every list it needs, as the search library was once used.
// Kept as the reference the fast growth is checked and measured against.
// `search(k, list)` fills `list` with the neighbour list of object k.
void GrowClassesLiteral(int x, const std::function<void(int, std::vector<int>&)>& search,
                        std::vector<ToleranceClass>& classes);
