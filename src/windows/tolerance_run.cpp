/*
 * Gathers both dialog pages into one returned struct, so a run can start from that alone, and
 * formats the log's opening line from the near-set half.
 */
#include "windows/tolerance_run.h"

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
    return wxString::Format("Starting tolerance class calculations with window size %d, epsilon %f, and features:\n",
                            parameters.subimageSize, parameters.epsilon);
}
