#pragma once

// Tolerance classes and their collection. A class is the ascending list of
// its object indices; its key is the indices in decimal, each followed by one
// blank ("3 7 12 "). The collection orders classes by plain byte-wise
// comparison of their keys, so {10, 11} comes before {2, 3}; that order is the
// one in which classes are counted, numbered and shown.
//
// The keys are never built: the collection compares the index arrays in the
// order their keys would have (ClassKeyLess), and keeps every member in a few
// large blocks with one small record per class.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace rarure {

using ClassKey = std::string;
using ToleranceClass = std::vector<int>;

// The key of a class whose members are in ascending order.
ClassKey MakeClassKey(const ToleranceClass& members);

// True when index a's decimal text, followed by a blank, sorts before b's:
// 1 < 10 < 100 < 11 < 2. Indices are never negative.
bool DecimalTextLess(int a, int b);

// The place of each of the numbers 0 .. N - 1 in DecimalTextLess order.
std::vector<int> DecimalRanks(int N);

// True when the key of the class [a, aEnd) sorts before the key of [b, bEnd):
// the first differing members decide by DecimalTextLess, and a class whose
// members begin the other's comes first. `rank`, when given, is DecimalRanks
// of at least every member, and makes the comparison cheaper.
bool ClassKeyLess(const int* a, const int* aEnd, const int* b, const int* bEnd, const int* rank = nullptr);

// One class of a collection: its members, ascending.
class ClassView {
public:
    ClassView() = default;
    ClassView(const int* first, const int* last) : first_(first), last_(last) {}
    const int* begin() const { return first_; }
    const int* end() const { return last_; }
    const int* data() const { return first_; }
    std::size_t size() const { return static_cast<std::size_t>(last_ - first_); }
    bool empty() const { return first_ == last_; }
    int operator[](std::size_t i) const { return first_[i]; }
    int front() const { return *first_; }
    int back() const { return last_[-1]; }
    ToleranceClass ToVector() const { return ToleranceClass(first_, last_); }
    bool operator==(const ClassView& other) const;
    bool operator!=(const ClassView& other) const { return !(*this == other); }

private:
    const int* first_ = nullptr;
    const int* last_ = nullptr;
};

// The distinct classes of a calculation in key order.
class ClassCollection {
public:
    class Builder;

    ClassCollection() = default;
    ClassCollection(ClassCollection&&) noexcept = default;
    ClassCollection& operator=(ClassCollection&&) noexcept = default;
    ClassCollection(const ClassCollection& other);
    ClassCollection& operator=(const ClassCollection& other);

    // The classes, each given with ascending members, in key order and each
    // once (duplicates are dropped).
    static ClassCollection FromClasses(std::vector<ToleranceClass> classes);

    std::size_t size() const { return records_.size(); }
    bool empty() const { return records_.empty(); }
    void clear();
    ClassView operator[](std::size_t i) const { return {records_[i].first, records_[i].first + records_[i].size}; }

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = ClassView;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = ClassView;

        const_iterator(const ClassCollection* c, std::size_t i) : c_(c), i_(i) {}
        ClassView operator*() const { return (*c_)[i_]; }
        const_iterator& operator++()
        {
            ++i_;
            return *this;
        }
        bool operator!=(const const_iterator& o) const { return i_ != o.i_; }
        bool operator==(const const_iterator& o) const { return i_ == o.i_; }

    private:
        const ClassCollection* c_;
        std::size_t i_;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, records_.size()}; }

    // The members of all classes together, and the bytes the collection holds.
    std::size_t MemberCount() const { return members_; }
    std::size_t MemoryBytes() const;

    bool operator==(const ClassCollection& other) const;
    bool operator!=(const ClassCollection& other) const { return !(*this == other); }

private:
    struct Record {
        const int* first;
        std::uint32_t size;
    };
    std::vector<std::unique_ptr<int[]>> blocks_;
    std::vector<std::size_t> blockSizes_;
    std::vector<Record> records_;
    std::size_t members_ = 0;
};

// Builds a collection: classes are stored in blocks as they come, then put
// in key order by Finish.
class ClassCollection::Builder {
public:
    // Room for `count` more members; call before Store. Returns the place to
    // write them, which stays valid.
    int* Reserve(std::size_t count);
    // Ends the class written at the last Reserve (its first `count` places).
    void Store(const int* first, std::size_t count);
    // Bytes allocated so far.
    std::size_t MemoryBytes() const;
    // Sorts the classes into key order (rank: DecimalRanks of at least every
    // member, or empty), drops repeated classes, and hands them over.
    ClassCollection Finish(const std::vector<int>& rank);

private:
    static constexpr std::size_t kBlockInts = std::size_t{1} << 16;
    ClassCollection made_;
    int* next_ = nullptr;
    std::size_t left_ = 0;
};

// The classes of `collection` in its order, the order in which they are
// numbered, shown and written out.
std::vector<ToleranceClass> ClassesInOrder(const ClassCollection& collection);

// Which classes contain each object, in collection order. Built once after a
// run, so that counting the classes of a clicked object and finding the n-th
// of them take no walk over the collection.
class ClassMembership {
public:
    // Indexes `collection` for objects 0 .. N - 1. The collection must not
    // change while this index is used; Build again or Clear after it does.
    void Build(const ClassCollection& collection, int N);
    void Clear();

    // The number of classes containing object k; 0 for an object outside
    // 0 .. N - 1 or before Build.
    int CountAt(int k) const;

    // The n-th class (counting from 1, in collection order) containing object
    // k, or an empty view when there are fewer than n.
    ClassView NthAt(int k, int n) const;

private:
    const ClassCollection* collection_ = nullptr;
    std::vector<std::int64_t> offsets_;  // per object into positions_
    std::vector<std::uint32_t> positions_;  // class numbers
};

}  // namespace rarure
