#pragma once

// Drawing the results chart with cairo: the one routine behind the plot
// window's picture and every plot file, so both show the same pixels.
//
// The chart: a white picture; the plot area framed, with a light grid at the
// ticks, inward ticks on all four sides, the tick values below and left of
// it, the axis labels under and (turned) left of them; the curve in blue,
// clipped to the plot area, its points marked while they are few enough to
// be told apart, and broken where a point cannot be drawn (nan, inf).

#include <string>
#include <vector>

#include <wx/image.h>

#include "plot/plot_model.h"

typedef struct _cairo cairo_t;

// The size of the plot files written without a window: about that of the
// chart in a plot window as the analysis windows open it.
inline constexpr int kPlotFileWidth = 576;
inline constexpr int kPlotFileHeight = 440;

// The largest picture drawn, in pixels per side.
inline constexpr int kMaxPlotSide = 16000;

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
// a side is below 1 or above kMaxPlotSide.
wxImage RenderPlotImage(const PlotModel& model, int width, int height);

enum class PlotFileFormat { Bmp, Jpeg, Png, Svg, Pdf };

// Writes the chart drawn at `width` by `height` (pixels; points in SVG and
// PDF) to `path` (bytes as the operating system takes them): BMP, JPEG and
// PNG pixel for pixel as RenderPlotImage draws it, SVG and PDF as vector
// drawings of the same chart. The file is only opened once the drawing is
// complete, so a failure leaves an existing file as it was unless the write
// itself fails. Returns false with a sentence for the user in `reason`
// when the file could not be written.
bool WritePlotFile(const PlotModel& model, int width, int height, const std::string& path, PlotFileFormat format,
                   std::string* reason = nullptr);
