#pragma once

// The plot of a result values file, written as a picture or drawing beside
// it: what the plot window shows of the file, for the commands that write
// values files.

#include <string>

#include "plot/plot_files.h"

namespace rarure::cli {

using plot::PlotFileFormat;

// Reads the values file at `valuesPath` as the plot window does and writes
// its chart, kPlotFileWidth by kPlotFileHeight with the axis labels given, to
// `plotPath` in `format`. Logs "<what> plot written to file <path>\n", or an
// error line saying why it could not be written, and returns whether it was.
// An empty values file gives an empty chart.
bool WriteValuesPlot(const std::string& valuesPath, const std::string& plotPath, PlotFileFormat format,
                     const std::string& xLabel, const std::string& yLabel, const char* what);

}  // namespace rarure::cli
