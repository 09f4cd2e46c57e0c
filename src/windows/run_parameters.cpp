/*
 * Turns the values of the dialog into the parameter structures the engines take. Only
 * ReadToleranceRunParameters touches the dialog; the other functions copy from plain values, with
 * the edge parameters supplied by the caller.
 */
#include "windows/run_parameters.h"

using namespace rarure;

ToleranceRunParameters ReadToleranceRunParameters(FeatDialog& dialog)
{
    ToleranceRunParameters run;
    run.nearSet = dialog.GetNearSetParameters();
    dialog.GetSearchParameters(run.search);
    return run;
}

wxString ToleranceRunHeader(const NearSetParameters& parameters)
{
    // %f prints six decimals, so an epsilon of 0.1 reads 0.100000 and one below 0.0000005 reads as
    // zero.
    return wxString::Format("Starting tolerance class calculations with subimage size %d, epsilon %f, and features:\n",
                            parameters.subimageSize, parameters.epsilon);
}

// Used by both conversions below, so a describing value added here reaches tolerance and
// neighbourhood runs alike.
DescribeParameters DescribeParametersOf(const NearSetParameters& parameters, const EdgeParameters& edges)
{
    DescribeParameters describe;
    describe.subimageSize = parameters.subimageSize;
    describe.features = parameters.featureMask;
    describe.featureCount = parameters.featureCount;
    describe.edges = edges;
    return describe;
}

ToleranceParameters ToleranceParametersOf(const ToleranceRunParameters& run, const EdgeParameters& edges)
{
    ToleranceParameters tolerance;
    tolerance.describe = DescribeParametersOf(run.nearSet, edges);
    tolerance.epsilon = run.nearSet.epsilon;
    tolerance.autoTune = run.nearSet.autoTune;
    tolerance.search = run.search;
    // The thread count comes from the near-set values, not from the search values copied above.
    tolerance.searchThreads = run.nearSet.threadCount;
    return tolerance;
}

// Carries over the describing values and epsilon only; the auto-tune choice and thread count are
// not passed on.
NeighbourhoodParameters NeighbourhoodParametersOf(const NearSetParameters& parameters, const EdgeParameters& edges)
{
    NeighbourhoodParameters neighbourhood;
    neighbourhood.describe = DescribeParametersOf(parameters, edges);
    neighbourhood.epsilon = parameters.epsilon;
    return neighbourhood;
}
