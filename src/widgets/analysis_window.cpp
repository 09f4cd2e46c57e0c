/*
 * Defines the two globals shared by main frame and analysis windows.
 */
#include "widgets/analysis_window.h"

int AnalysisWindowCount = 0;
bool ClosingWithProgram = false;
