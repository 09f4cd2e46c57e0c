/*
 * Ties the integer codes of the algorithms and centre initialisations to text: two ordered name
 * lists for input and a switch for the display spellings.
 */
#include "core/search/search_parameters.h"

namespace rarure {

const SearchChoices& SearchAlgorithmChoices()
{
    // Built once, on the first call, even when threads race for it, and kept so that the returned
    // reference stays valid.
    static const SearchChoices choices = {
        {"linear", kSearchLinear}, {"kdtree", kSearchKdTree}, {"kmeans", kSearchKMeans}, {"composite", kSearchComposite}};
    return choices;
}

const SearchChoices& CentresInitChoices()
{
    static const SearchChoices choices = {
        {"random", kCentresRandom}, {"gonzales", kCentresGonzales}, {"kmeans++", kCentresKMeansPP}};
    return choices;
}

const char* SearchAlgorithmName(int algorithm)
{
    switch (algorithm) {
    case kSearchLinear:
        return "Linear";
    case kSearchKdTree:
        return "kd-tree";
    case kSearchKMeans:
        return "k-means";
    case kSearchComposite:
        return "Composite";
    default:
        return "unknown";
    }
}

}  // namespace rarure
