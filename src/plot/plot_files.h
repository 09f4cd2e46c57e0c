#pragma once

// Plot pictures and plot files for programs that draw no window: the chart is
// drawn by the chart module, loaded the first time one is needed, with the
// routine the plot window draws with (plot_drawing.h).

#include <string>

#include "core/image/image.h"
#include "plot/plot_model.h"

namespace rarure::plot {

// The size of the plot files written without a window: about that of the
// chart in a plot window as the analysis windows open it.
inline constexpr int kPlotFileWidth = 576;
inline constexpr int kPlotFileHeight = 440;

// The largest picture drawn, in pixels per side.
inline constexpr int kMaxPlotSide = 16000;

enum class PlotFileFormat { Bmp, Jpeg, Png, Svg, Pdf };

// The chart as a picture of `width` by `height` pixels; an invalid image when
// a side is below 1 or above kMaxPlotSide, or the chart module cannot be
// loaded.
Image RenderPlotImage(const PlotModel& model, int width, int height);

// The bytes of the file WritePlotFile writes; false with a sentence for the
// user in `reason` when the chart cannot be drawn. For a set of files that
// appear together (FileSet).
bool DrawPlotFile(const PlotModel& model, int width, int height, PlotFileFormat format, std::string& bytes,
                  std::string* reason = nullptr);

// Writes the chart drawn at `width` by `height` (pixels; points in SVG and
// PDF) to `path` (bytes as the operating system takes them): BMP, JPEG and
// PNG pixel for pixel as RenderPlotImage draws it, SVG and PDF as vector
// drawings of the same chart. The file is written whole or not at all, so a
// failure leaves an existing file as it was. Returns false with a sentence
// for the user in `reason` when the file could not be written.
bool WritePlotFile(const PlotModel& model, int width, int height, const std::string& path, PlotFileFormat format,
                   std::string* reason = nullptr);

}  // namespace rarure::plot
