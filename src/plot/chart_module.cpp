// The chart module: the cairo renderers, for programs that draw no window.

#include "plot/chart_module.h"

#include "plot/plot_drawing.h"

namespace rarure::plot {
namespace {

const ChartModule kModule = {kChartModuleVersion, DrawPlotImage, DrawPlotDocument};

}  // namespace
}  // namespace rarure::plot

extern "C" __attribute__((visibility("default"))) const void* rarure_chart_module()
{
    return &rarure::plot::kModule;
}
