#pragma once

// Tolerance classes and the three nearness measures computed by brute force,
// straight from their definitions and with nothing shared with the program's
// own search: every pair of objects is measured, every neighbour list sorted
// whole, every class grown with plain sets (the literal growth the core keeps
// as its reference, GrowClassesLiteral) and put in order by its key text.
// Slow (N^2 distances, N^3 growth at worst); meant for tables of a few dozen
// rows, against which the fuzz targets and the tests check the program.

#include <string>
#include <vector>

namespace reference {

using Class = std::vector<int>;  // object indices, ascending

// The squared distance deciding tolerance: the differences and their squares
// in single precision, summed in single precision in feature order.
float Distance2(const float* a, const float* b, int F);

// The neighbour list of object x: every object within `radius2` (squared
// distance at most radius2, so never one holding NaN or an infinity), nearest
// first and, at equal distances, in index order.
std::vector<int> NeighbourList(const float* rows, int N, int F, float radius2, int x);

// The key of a class: each index in decimal followed by one blank.
std::string ClassKey(const Class& members);

// The tolerance classes of the N x F table at squared radius epsilon2 in key
// order (byte-wise comparison of the key texts), each once. For epsilon2
// exactly 0 the groups of equal rows (NaN equal to NaN, 0 equal to -0), every
// row in one; otherwise the classes the growth from every object's
// neighbour list records.
std::vector<Class> ToleranceClasses(const float* rows, int N, int F, double epsilon2);

// The measures over classes of objects 0 .. NA - 1 (image A) and the rest
// (image B), taking only classes of two members or more.
double NearnessMeasure(const std::vector<Class>& classes, int NA);
double HausdorffMeasure(const std::vector<Class>& classes, const float* rows, int F, int NA);
double HammingMeasure(const std::vector<Class>& classes, const float* rows, int F, int NA, double epsilon2);

} // namespace reference
