#pragma once

// Drawing the results chart with cairo: the one routine behind the plot
// window's picture and every plot file, so both show the same pixels. The
// windows call it directly; everything else reaches it through the chart
// module (plot_files.h), so that a program without windows needs neither
// cairo nor the display libraries it is linked with until it draws a chart.
//
// The chart: a white picture; the plot area framed, with a light grid at the
// ticks, inward ticks on all four sides, the tick values below and left of
// it, the axis labels under and (turned) left of them; the curve in blue,
// clipped to the plot area, its points marked while they are few enough to
// be told apart, and broken where a point cannot be drawn (nan, inf).

#include <string>
#include <vector>

#include "core/image/image.h"
#include "plot/plot_files.h"
#include "plot/plot_model.h"

typedef struct _cairo cairo_t;

namespace rarure::plot {

struct PlotTick {
    double value;
    double pixel;  // x for the x axis, y for the y axis
    std::string label;
};

// Where everything goes in a picture of `width` by `height` pixels.
struct PlotLayout {
    int width = 0;
    int height = 0;
    PlotRect area{0, 0, 1, 1};  // whole pixels, at least 1 by 1
    std::vector<PlotTick> xTicks;
    std::vector<PlotTick> yTicks;

    PlotMapping Mapping(const PlotRange& view) const { return {view, area}; }
};

// The layout of `model`'s chart in a picture of `width` by `height` pixels.
// The tick steps follow the range shown and the room there is for their
// values, so they adapt to zooming and to the size of the picture.
PlotLayout LayoutPlot(const PlotModel& model, int width, int height);

// Draws the chart, laid out by `layout`, onto `cr` in pixel units, from
// (0, 0) to (layout.width, layout.height).
void DrawPlot(cairo_t* cr, const PlotModel& model, const PlotLayout& layout);

// The chart as a picture of `width` by `height` pixels; an invalid image when
// a side is below 1 or above kMaxPlotSide. RenderPlotImage (plot_files.h)
// is the way to it for a program that draws no window.
Image DrawPlotImage(const PlotModel& model, int width, int height);

// The chart drawn at `width` by `height` points as an SVG or PDF document;
// empty when a side is out of range or cairo failed.
std::string DrawPlotDocument(const PlotModel& model, int width, int height, PlotFileFormat format);

}  // namespace rarure::plot
