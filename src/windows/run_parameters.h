#pragma once

// What the analysis windows read from their dialogs when they start a run,
// and the parameter values they hand their engines: each engine kind's one
// value, filled here from the dialog and the window's edge parameters.

#include <wx/string.h>

#include "core/engines/engine_parameters.h"
#include "core/probes/describe_parameters.h"
#include "core/search/search_parameters.h"
#include "windows/feat_dialog.h"

struct ToleranceRunParameters {
    NearSetParameters nearSet;
    rarure::SearchParameters search;
};

// Reads the near-set page and the search page on the GUI thread (a value that
// does not convert shows its box here, never on the worker).
ToleranceRunParameters ReadToleranceRunParameters(FeatDialog& dialog);

// "Starting tolerance class calculations with subimage size %d, epsilon %f,
// and features:\n" with the run's numbers; the feature list follows it.
wxString ToleranceRunHeader(const NearSetParameters& parameters);

// The describing parameters of the dialog's values, with the window's edge
// parameters.
rarure::DescribeParameters DescribeParametersOf(const NearSetParameters& parameters,
                                                const rarure::EdgeParameters& edges);
// The tolerance class and nearness parameters of a run.
rarure::ToleranceParameters ToleranceParametersOf(const ToleranceRunParameters& run,
                                                  const rarure::EdgeParameters& edges);
// The neighbourhood parameters of the dialog's values.
rarure::NeighbourhoodParameters NeighbourhoodParametersOf(const NearSetParameters& parameters,
                                                          const rarure::EdgeParameters& edges);
