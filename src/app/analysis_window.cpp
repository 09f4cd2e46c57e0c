/*
 * Holds the count of analysis windows that the main frame reads.
 */
#include "app/analysis_window.h"

int AnalysisWindowCount = 0;
