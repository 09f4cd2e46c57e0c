#pragma once

// The results chart without drawing: one curve, the axis labels, the range of
// data shown, the tick steps, and how zooming and panning change that range.
// Pixel positions are those of the chart's picture (x to the right, y down);
// the plot area is the part of it inside the axes.

#include <string>
#include <vector>

#include "plot/curve_file.h"

namespace rarure::plot {

// A range of data: x from xMin to xMax, y from yMin to yMax (min < max).
struct PlotRange {
    double xMin;
    double xMax;
    double yMin;
    double yMax;
};

// A rectangle of the chart's picture, in pixels.
struct PlotRect {
    double left;
    double top;
    double width;
    double height;

    bool Contains(double x, double y) const
    {
        return x >= left && x <= left + width && y >= top && y <= top + height;
    }
};

// Maps data to pixels and back for one range shown in one plot area.
struct PlotMapping {
    PlotRange view;
    PlotRect area;

    double PixelX(double x) const { return area.left + (x - view.xMin) / (view.xMax - view.xMin) * area.width; }
    double PixelY(double y) const { return area.top + (view.yMax - y) / (view.yMax - view.yMin) * area.height; }
    double DataX(double px) const { return view.xMin + (px - area.left) / area.width * (view.xMax - view.xMin); }
    double DataY(double py) const { return view.yMax - (py - area.top) / area.height * (view.yMax - view.yMin); }
};

// The tick step for an axis showing `span` with at most `maxTicks` intervals:
// the smallest of 1, 2 and 5 times a power of ten that is at least
// span / maxTicks. `span` > 0, `maxTicks` >= 1.
double NiceTickStep(double span, int maxTicks);

// The multiples of `step` from `min` to `max`, both included; a value within
// a millionth of a step of 0 is exactly 0.
std::vector<double> TickValues(double min, double max, double step);

// A tick value as the axis shows it: as many decimals as `step` needs, in
// fixed notation ("0.25", "-3", "1500"), or with an exponent ("2.5e-07",
// "1.5e+12") for very small steps and very large values. "." is the decimal
// separator whatever the locale.
std::string FormatTickValue(double value, double step);

class PlotModel {
public:
    // Replaces the curve and shows all of it.
    void SetCurve(std::vector<PlotPoint> points);
    const std::vector<PlotPoint>& Curve() const { return curve_; }
    // Whether x counts whole steps (lines of a values file, iterations): the
    // x ticks then fall on whole numbers only, however far the view is
    // zoomed. False at first; a new curve keeps the setting.
    void SetXWholeSteps(bool whole) { xWholeSteps_ = whole; }
    bool XWholeSteps() const { return xWholeSteps_; }

    // Axis labels; an empty label shows as "X - Axis" or "Y - Axis".
    void SetXLabel(const std::string& label) { xLabel_ = label; }
    void SetYLabel(const std::string& label) { yLabel_ = label; }
    std::string XLabel() const;
    std::string YLabel() const;

    // The range shown.
    const PlotRange& View() const { return view_; }
    // Shows `range` when it is a usable one (finite, not empty, not too
    // small or too large to compute with); returns whether it was taken.
    bool SetView(const PlotRange& range);
    // The range that shows every drawable point with a margin of 5 % of the
    // data's extent on each side; 0 to 1 on both axes without any such point.
    PlotRange FullView() const;
    void ShowAll() { view_ = FullView(); }

    // Zooms by `factor` (2: twice as large, 0.5: half as large) keeping the
    // data under pixel (px, py) of `area` where it is. Returns false, leaving
    // the view, at the limits of what can be shown.
    bool ZoomAt(const PlotRect& area, double px, double py, double factor);
    // Shows the data inside the pixel rectangle from (x0, y0) to (x1, y1) of
    // `area` (clipped to it). A side of fewer than `minSide` pixels keeps that
    // axis' range, so a flat drag zooms in x only. Returns false when nothing
    // changed.
    bool ZoomToPixels(const PlotRect& area, double x0, double y0, double x1, double y1, double minSide);
    // Shows `from` moved by (dx, dy) pixels of `area`: the data follow the
    // pointer, so a drag to the right shows smaller x values.
    bool PanFrom(const PlotRange& from, const PlotRect& area, double dx, double dy);

private:
    std::vector<PlotPoint> curve_;
    bool xWholeSteps_ = false;
    std::string xLabel_;
    std::string yLabel_;
    PlotRange view_{0.0, 1.0, 0.0, 1.0};
};

}  // namespace rarure::plot
