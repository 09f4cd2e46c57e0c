#pragma once

// Tolerance classes and their collection. A class is the ascending list of
// its object indices; its key is the indices in decimal, each followed by one
// blank ("3 7 12 "). The collection orders classes by plain byte-wise
// comparison of their keys, so {10, 11} comes before {2, 3}; that order is the
// one in which classes are counted, numbered and shown.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

using ClassKey = std::string;
using ToleranceClass = std::vector<int>;
using ClassCollection = std::map<ClassKey, ToleranceClass>;

// The key of a class whose members are in ascending order.
ClassKey MakeClassKey(const ToleranceClass& members);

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
    // k, or null when there are fewer than n.
    const ToleranceClass* NthAt(int k, int n) const;

private:
    std::vector<const ToleranceClass*> classes_;  // collection order
    std::vector<std::int64_t> offsets_;           // per object into positions_
    std::vector<int> positions_;                  // indices into classes_
};
