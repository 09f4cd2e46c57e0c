#include "cli/values_plot.h"

#include <sstream>
#include <utility>
#include <vector>

#include "core/image/image_files.h"
#include "core/util/log.h"
#include "plot/curve_file.h"

namespace rarure::cli {

using namespace rarure::plot;

namespace {

PlotModel ValuesPlotModel(std::vector<PlotPoint> points, const std::string& xLabel, const std::string& yLabel)
{
    PlotModel model;
    model.SetCurve(std::move(points));
    model.SetXLabel(xLabel);
    model.SetYLabel(yLabel);
    return model;
}

}  // namespace

bool WriteValuesPlot(const std::string& valuesPath, const std::string& plotPath, PlotFileFormat format,
                     const std::string& xLabel, const std::string& yLabel, const char* what)
{
    std::vector<PlotPoint> points;
    std::string reason;
    // Drawn from the file as written, as the window draws it.
    ReadCurveFile(valuesPath, points, reason);
    const PlotModel model = ValuesPlotModel(std::move(points), xLabel, yLabel);
    if (!WritePlotFile(model, kPlotFileWidth, kPlotFileHeight, plotPath, format, &reason)) {
        LogErrorPrintf("%s plot could not be written to file %s: %s\n", what, plotPath.c_str(), reason.c_str());
        return false;
    }
    LogPrintf("%s plot written to file %s\n", what, plotPath.c_str());
    return true;
}

Status ValuesPlotPng(const std::string& valuesText, const std::string& xLabel, const std::string& yLabel,
                     std::vector<std::uint8_t>& bytes)
{
    std::vector<PlotPoint> points;
    std::string reason;
    // Read as the window reads the file; an empty one gives an empty chart.
    std::istringstream in(valuesText);
    ReadCurve(in, points, reason);
    const Image picture =
        RenderPlotImage(ValuesPlotModel(std::move(points), xLabel, yLabel), kPlotFileWidth, kPlotFileHeight);
    if (!picture.IsValid())
        return Status::Refused("The plot could not be drawn");
    return EncodeImage(picture, ImageFormat::kPng, bytes);
}

}  // namespace rarure::cli
