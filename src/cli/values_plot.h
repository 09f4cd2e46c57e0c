#pragma once

// The plot of a result values file, written as a picture or drawing beside
// it: what the plot window shows of the file, for the commands that write
// values files.

#include <cstdint>
#include <string>
#include <vector>

#include "core/util/file_output.h"
#include "core/util/status.h"
#include "plot/plot_files.h"

namespace rarure::cli {

using plot::PlotFileFormat;

// The chart of a values file's text, as the plot window draws the file,
// kPlotFileWidth by kPlotFileHeight with the axis labels given (an empty
// text gives an empty chart), added to `files` under `plotPath` to appear
// with the values file. Logs an error line saying why it could
// not be drawn or written and returns false; the set then commits nothing.
bool AddValuesPlot(FileSet& files, const std::string& valuesText, const std::string& plotPath, PlotFileFormat format,
                   const std::string& xLabel, const std::string& yLabel, const char* what);

// Logs "<what> plot written to file <path>\n" (once the set is committed).
void LogValuesPlotWritten(const char* what, const std::string& plotPath);

// The chart AddValuesPlot draws of a values file holding `valuesText`,
// as the bytes of a PNG file, for a caller that writes it with other files
// as a set. Fails, with the reason, when the chart cannot be drawn.
Status ValuesPlotPng(const std::string& valuesText, const std::string& xLabel, const std::string& yLabel,
                     std::vector<std::uint8_t>& bytes);

}  // namespace rarure::cli
