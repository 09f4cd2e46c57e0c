/*
 * Turns the text of a values file into a chart and draws it in memory, either for a FileSet or as
 * PNG bytes for the caller. Both ways build the chart with the same helper and use the same size,
 * so they show the same picture for the same text and labels. Drawing touches no file: the picture
 * goes to the set or to the caller only once it is complete.
 */
#include "cli/values_plot.h"

#include <sstream>
#include <utility>
#include <vector>

#include "core/util/log.h"
#include "plot/curve_file.h"

namespace rarure::cli {

using namespace rarure::plot;

namespace {

// The chart of a values file's points, as the plot window shows it.
PlotModel ValuesChart(std::vector<PlotPoint> points, const std::string& xLabel, const std::string& yLabel)
{
    PlotModel model;
    model.SetCurve(std::move(points));
    // Lines of the file or steps of a series.
    model.SetXWholeSteps(true);
    model.SetXLabel(xLabel);
    model.SetYLabel(yLabel);
    return model;
}

// The chart of a values file's text; an empty text gives an empty chart.
PlotModel ValuesTextChart(const std::string& valuesText, const std::string& xLabel, const std::string& yLabel)
{
    std::vector<PlotPoint> points;
    std::string reason;
    std::istringstream text(valuesText);
    ReadCurve(text, points, reason);
    return ValuesChart(std::move(points), xLabel, yLabel);
}

void LogNotWritten(const char* what, const std::string& plotPath, const std::string& reason)
{
    LogErrorPrintf("%s plot could not be written to file %s: %s\n", what, plotPath.c_str(), reason.c_str());
}

} // namespace

bool AddValuesPlot(FileSet& files, const std::string& valuesText, const std::string& plotPath, PlotFileFormat format,
                   const std::string& xLabel, const std::string& yLabel, const char* what)
{
    std::string bytes;
    std::string reason;
    // Drawing comes first, so a chart that cannot be drawn adds nothing to the set.
    if (!DrawPlotFile(ValuesTextChart(valuesText, xLabel, yLabel), kPlotFileWidth, kPlotFileHeight, format, bytes,
                      &reason)) {
        LogNotWritten(what, plotPath, reason);
        return false;
    }
    if (const Status added = files.Add(plotPath, bytes); !added) {
        LogNotWritten(what, plotPath, "The file could not be written: " + added.Reason() + ".");
        return false;
    }
    return true;
}

// Kept apart from AddValuesPlot because adding to the set is not yet writing: call it only after
// the commit succeeded.
void LogValuesPlotWritten(const char* what, const std::string& plotPath)
{
    LogPrintf("%s plot written to file %s\n", what, plotPath.c_str());
}

Status ValuesPlotPng(const std::string& valuesText, const std::string& xLabel, const std::string& yLabel,
                     std::vector<std::uint8_t>& bytes)
{
    std::string drawn;
    std::string reason;
    if (!DrawPlotFile(ValuesTextChart(valuesText, xLabel, yLabel), kPlotFileWidth, kPlotFileHeight,
                      PlotFileFormat::Png, drawn, &reason))
        return Status::Refused(reason.empty() ? "The plot could not be drawn" : reason);
    // Reached only on success, so a failed call leaves the caller's bytes as they were; otherwise
    // their old content is replaced. Each char becomes an unsigned byte of the same bits: where
    // char is signed, -119 becomes 137, the first byte of a PNG.
    bytes.assign(drawn.begin(), drawn.end());
    return Status();
}

}  // namespace rarure::cli
