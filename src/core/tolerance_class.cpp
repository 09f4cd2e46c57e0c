/*
 * Turns classes into text keys and inverts a collection, so that an object's classes are found by
 * lookup. Build counts classes per object, sums the counts into offsets, then fills positions;
 * CountAt and NthAt read those arrays. The index points into the collection's map entries and
 * copies no class.
 */
#include "core/tolerance_class.h"

ClassKey MakeClassKey(const ToleranceClass& members)
{
    ClassKey key;
    key.reserve(members.size() * 7);
    char digits[12];
    for (int m : members) {
        // Indices are never negative; writing them by hand keeps key building
        // cheap, since every class found is keyed before it is stored.
        unsigned value = static_cast<unsigned>(m);
        int n = 0;
        // Digits come out last first: 120 is stored as 0, 2, 1 and read backwards below.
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

std::vector<ToleranceClass> ClassesInOrder(const ClassCollection& collection)
{
    std::vector<ToleranceClass> classes;
    classes.reserve(collection.size());
    for (const auto& entry : collection)
        classes.push_back(entry.second);
    return classes;
}

void ClassMembership::Build(const ClassCollection& collection, int N)
{
    Clear();
    if (N < 1)
        return;
    classes_.reserve(collection.size());
    std::vector<int> counts(N, 0);
    for (const auto& entry : collection) {
        classes_.push_back(&entry.second);
        for (int m : entry.second)
            if (m >= 0 && m < N)
                ++counts[m];
    }
    offsets_.assign(N + 1, 0);
    for (int k = 0; k < N; ++k)
        offsets_[k + 1] = offsets_[k] + counts[k];
    positions_.resize(static_cast<std::size_t>(offsets_[N]));
    // Filling by ascending c keeps each object's slots in collection order: classes {0, 1} and {1,
    // 2} with N = 3 give offsets 0, 1, 3, 4 and positions 0, 0, 1, 1.
    std::vector<std::int64_t> cursor(offsets_.begin(), offsets_.end() - 1);
    for (int c = 0; c < static_cast<int>(classes_.size()); ++c)
        for (int m : *classes_[c])
            if (m >= 0 && m < N)
                positions_[cursor[m]++] = c;
}

void ClassMembership::Clear()
{
    classes_.clear();
    offsets_.clear();
    positions_.clear();
}

int ClassMembership::CountAt(int k) const
{
    // While offsets_ is empty, every k stops here.
    if (k < 0 || k + 1 >= static_cast<int>(offsets_.size()))
        return 0;
    return static_cast<int>(offsets_[k + 1] - offsets_[k]);
}

const ToleranceClass* ClassMembership::NthAt(int k, int n) const
{
    if (n < 1 || n > CountAt(k))
        return nullptr;
    return classes_[positions_[offsets_[k] + n - 1]];
}
