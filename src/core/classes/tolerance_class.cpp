/*
 * Keeps tolerance classes in sorted order without duplicates and finds the classes that hold a
 * given object. A Builder takes members into large blocks through Reserve and Store; Finish then
 * sorts the records, drops repeats and hands over the collection. The order is that of the
 * classes' decimal key texts, reached by comparing numbers or ranks, so no text has to be built.
 * Records point into the blocks, so views last only as long as the blocks do. ClassMembership
 * indexes a finished collection by position and must be rebuilt when that collection changes.
 */
#include "core/classes/tolerance_class.h"

#include <algorithm>
#include <cstring>

namespace rarure {

namespace {

int DecimalDigits(unsigned value)
{
    int digits = 1;
    while (value >= 10) {
        value /= 10;
        ++digits;
    }
    return digits;
}

} // namespace

ClassKey MakeClassKey(const ToleranceClass& members)
{
    ClassKey key;
    // Room for six digits and a blank per member; longer numbers only make the string grow.
    key.reserve(members.size() * 7);
    char digits[12];
    for (int m : members) {
        unsigned value = static_cast<unsigned>(m);
        int n = 0;
        // The digits come out last first, so they are buffered and written backwards; do-while
        // gives 0 its one digit.
        do {
            digits[n++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (n > 0)
            key.push_back(digits[--n]);
        key.push_back(' ');
    }
    return key;
}

bool DecimalTextLess(int a, int b)
{
    if (a == b)
        return false;
    auto u = static_cast<unsigned>(a);
    auto v = static_cast<unsigned>(b);
    const int du = DecimalDigits(u);
    const int dv = DecimalDigits(v);
    // Compare the shorter text with as many leading digits of the longer; on
    // a tie the shorter one is a prefix, and its blank sorts before any digit.
    for (int i = du; i < dv; ++i)
        v /= 10;
    for (int i = dv; i < du; ++i)
        u /= 10;
    if (u != v)
        return u < v;
    return du < dv;
}

std::vector<int> DecimalRanks(int N)
{
    // The texts are visited in order without sorting: 0, 1, 10, 100, ...,
    // 101, ..., 11, ..., 2, ...
    std::vector<int> rank(static_cast<std::size_t>(std::max(0, N)), 0);
    // 64 bits, so that value * 10 cannot overflow for an N near the int limit.
    std::int64_t value = 1;
    for (int r = 1; r < N; ++r) {
        rank[static_cast<std::size_t>(value)] = r;
        if (value * 10 < N) {
            value *= 10;
        } else {
            // No longer number fits, so step to the next sibling, going up first at the end of the
            // range. With N = 12: 1, 10, 11, then 12 is too large, so back to 1 and on to 2.
            if (value + 1 >= N)
                value /= 10;
            ++value;
            // After 19 comes 20, whose prefix 2 has not been visited yet and must come first.
            while (value % 10 == 0)
                value /= 10;
        }
    }
    return rank;
}

// Orders classes as their key texts would be. A given rank table needs an entry for every member
// compared; null falls back to comparing digits. A class that is a prefix of another sorts first.
bool ClassKeyLess(const int* a, const int* aEnd, const int* b, const int* bEnd, const int* rank)
{
    for (; a != aEnd && b != bEnd; ++a, ++b) {
        if (*a == *b)
            continue;
        return rank ? rank[*a] < rank[*b] : DecimalTextLess(*a, *b);
    }
    return a == aEnd && b != bEnd;
}

bool ClassView::operator==(const ClassView& other) const
{
    return size() == other.size() && std::equal(first_, last_, other.first_);
}

ClassCollection::ClassCollection(const ClassCollection& other)
{
    *this = other;
}

ClassCollection& ClassCollection::operator=(const ClassCollection& other)
{
    // Without this check, clear() would free the very members about to be copied.
    if (this == &other)
        return *this;
    clear();
    if (other.members_ != 0) {
        blocks_.emplace_back(new int[other.members_]);
        blockSizes_.push_back(other.members_);
    }
    int* next = blocks_.empty() ? nullptr : blocks_.back().get();
    records_.reserve(other.records_.size());
    for (const Record& r : other.records_) {
        std::copy(r.first, r.first + r.size, next);
        // The copy needs its own addresses, as the other collection's blocks may be freed first.
        records_.push_back({next, r.size});
        next += r.size;
    }
    members_ = other.members_;
    return *this;
}

ClassCollection ClassCollection::FromClasses(std::vector<ToleranceClass> classes)
{
    Builder builder;
    for (const ToleranceClass& c : classes) {
        int* to = builder.Reserve(c.size());
        std::copy(c.begin(), c.end(), to);
        builder.Store(to, c.size());
    }
    // The empty rank makes Finish compare by digits.
    return builder.Finish({});
}

void ClassCollection::clear()
{
    blocks_.clear();
    blockSizes_.clear();
    records_.clear();
    records_.shrink_to_fit();
    members_ = 0;
}

std::size_t ClassCollection::MemoryBytes() const
{
    std::size_t bytes = records_.capacity() * sizeof(Record);
    for (std::size_t s : blockSizes_)
        bytes += s * sizeof(int);
    return bytes;
}

bool ClassCollection::operator==(const ClassCollection& other) const
{
    if (size() != other.size())
        return false;
    for (std::size_t i = 0; i < size(); ++i)
        if ((*this)[i] != other[i])
            return false;
    return true;
}

// Returns room for count members without claiming it: until Store is called, a second Reserve may
// return the same place. What is left of a block too small for the request stays unused.
int* ClassCollection::Builder::Reserve(std::size_t count)
{
    if (left_ < count) {
        const std::size_t length = std::max(kBlockInts, count);
        made_.blocks_.emplace_back(new int[length]);
        made_.blockSizes_.push_back(length);
        next_ = made_.blocks_.back().get();
        left_ = length;
    }
    return next_;
}

// Claims only the count members written, which may be fewer than were reserved but not more, or
// left_ would wrap around.
void ClassCollection::Builder::Store(const int* first, std::size_t count)
{
    made_.records_.push_back({first, static_cast<std::uint32_t>(count)});
    made_.members_ += count;
    next_ += count;
    left_ -= count;
}

std::size_t ClassCollection::Builder::MemoryBytes() const
{
    return made_.MemoryBytes();
}

ClassCollection ClassCollection::Builder::Finish(const std::vector<int>& rank)
{
    std::vector<Record>& records = made_.records_;
    const int* r = rank.empty() ? nullptr : rank.data();
    auto less = [r](const Record& x, const Record& y) {
        return ClassKeyLess(x.first, x.first + x.size, y.first, y.first + y.size, r);
    };
    // Equal classes must be neighbours for std::unique to find them; input already in order skips
    // the sort.
    if (!std::is_sorted(records.begin(), records.end(), less))
        std::sort(records.begin(), records.end(), less);
    auto same = [](const Record& x, const Record& y) {
        return x.size == y.size && std::equal(x.first, x.first + x.size, y.first);
    };
    const auto kept = std::unique(records.begin(), records.end(), same);
    for (auto it = kept; it != records.end(); ++it)
        made_.members_ -= it->size;
    records.erase(kept, records.end());
    records.shrink_to_fit();
    next_ = nullptr;
    left_ = 0;
    return std::move(made_);
}

std::vector<ToleranceClass> ClassesInOrder(const ClassCollection& collection)
{
    std::vector<ToleranceClass> classes;
    classes.reserve(collection.size());
    for (ClassView c : collection)
        classes.push_back(c.ToVector());
    return classes;
}

// A counting sort by object. For N = 3 and classes {0, 2} and {2}, offsets_ becomes 0, 1, 1, 3 and
// positions_ 0, 0, 1, so object 2 is in classes 0 and 1. The collection is kept by pointer and
// must outlive the index.
void ClassMembership::Build(const ClassCollection& collection, int N)
{
    Clear();
    if (N < 1)
        return;
    collection_ = &collection;
    std::vector<std::int64_t> counts(static_cast<std::size_t>(N) + 1, 0);
    // Counted one place up, so that the running sums give each object's start.
    for (ClassView c : collection)
        for (int m : c)
            if (m >= 0 && m < N)
                ++counts[m + 1];
    for (int k = 0; k < N; ++k)
        counts[k + 1] += counts[k];
    // offsets_ keeps the starts, while counts goes on as the write positions.
    offsets_ = counts;
    positions_.resize(static_cast<std::size_t>(offsets_[N]));
    std::uint32_t number = 0;
    for (ClassView c : collection) {
        for (int m : c)
            if (m >= 0 && m < N)
                positions_[counts[m]++] = number;
        ++number;
    }
}

void ClassMembership::Clear()
{
    collection_ = nullptr;
    offsets_.clear();
    offsets_.shrink_to_fit();
    positions_.clear();
    positions_.shrink_to_fit();
}

int ClassMembership::CountAt(int k) const
{
    // Also covers an index not built, whose offsets_ is empty.
    if (k < 0 || k + 1 >= static_cast<int>(offsets_.size()))
        return 0;
    return static_cast<int>(offsets_[k + 1] - offsets_[k]);
}

// n counts from 1, in collection order; outside 1 to CountAt(k) the view is empty.
ClassView ClassMembership::NthAt(int k, int n) const
{
    if (n < 1 || n > CountAt(k))
        return {};
    return (*collection_)[positions_[offsets_[k] + n - 1]];
}

}  // namespace rarure
