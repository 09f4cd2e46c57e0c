#pragma once

// What the chart module gives the program: the two chart renderers of
// plot_drawing.h behind a table of functions, found by plot_files.cpp under
// RARURE_CHART_MODULE_ENTRY.

#include <string>

#include "core/image/image.h"
#include "plot/plot_files.h"
#include "plot/plot_model.h"

namespace rarure::plot {

struct ChartModule {
    // Changes whenever the table does; the loader refuses a module of another.
    int version;
    Image (*drawImage)(const PlotModel& model, int width, int height);
    std::string (*drawDocument)(const PlotModel& model, int width, int height, PlotFileFormat format);
};

constexpr int kChartModuleVersion = 1;

}  // namespace rarure::plot

#define RARURE_CHART_MODULE_ENTRY "rarure_chart_module"
extern "C" const void* rarure_chart_module();
