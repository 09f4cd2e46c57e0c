#include "cli/values_plot.h"

#include <utility>
#include <vector>

#include "core/util/log.h"
#include "plot/curve_file.h"

namespace rarure::cli {

using namespace rarure::plot;

bool WriteValuesPlot(const std::string& valuesPath, const std::string& plotPath, PlotFileFormat format,
                     const std::string& xLabel, const std::string& yLabel, const char* what)
{
    std::vector<PlotPoint> points;
    std::string reason;
    // Drawn from the file as written, as the window draws it.
    ReadCurveFile(valuesPath, points, reason);
    PlotModel model;
    model.SetCurve(std::move(points));
    // Lines of the file or steps of a series.
    model.SetXWholeSteps(true);
    model.SetXLabel(xLabel);
    model.SetYLabel(yLabel);
    if (!WritePlotFile(model, kPlotFileWidth, kPlotFileHeight, plotPath, format, &reason)) {
        LogErrorPrintf("%s plot could not be written to file %s: %s\n", what, plotPath.c_str(), reason.c_str());
        return false;
    }
    LogPrintf("%s plot written to file %s\n", what, plotPath.c_str());
    return true;
}

}  // namespace rarure::cli
