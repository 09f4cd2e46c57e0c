#pragma once

// What the windows built on tolerance classes share when they start a run:
// the parameters read from their dialog and the line that opens the run in
// the log.

#include <wx/string.h>

#include "core/search/search_parameters.h"
#include "windows/feat_dialog.h"

struct ToleranceRunParameters {
    NearSetParameters nearSet;
    rarure::SearchParameters search;
};

// Reads the near-set page and the search page on the GUI thread (a value that
// does not convert shows its box here, never on the worker).
ToleranceRunParameters ReadToleranceRunParameters(FeatDialog& dialog);

// "Starting tolerance class calculations with window size %d, epsilon %f,
// and features:\n" with the run's numbers; the feature list follows it.
wxString ToleranceRunHeader(const NearSetParameters& parameters);
