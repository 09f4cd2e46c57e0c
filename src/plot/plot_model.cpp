/*
 * Keeps the range of data a chart shows and computes its tick steps, values and labels. SetCurve
 * fits the view to the points through FullView, while zooming and panning turn pixel positions
 * into a new range and pass it to SetView. A range is taken only when both axes pass UsableAxis;
 * otherwise the view stays as it was. The tick functions use no model state: one step should serve
 * both TickValues and FormatTickValue, since the decimals follow from it.
 */
#include "plot/plot_model.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace rarure::plot {

namespace {

// Below this span relative to the values shown, neighbouring pixels would no
// longer get distinct doubles; above the largest, spans overflow.
constexpr double kRelativeSpanLimit = 1e-12;
constexpr double kSmallestSpan = 1e-300;
constexpr double kLargestSpan = 1e300;

bool UsableAxis(double min, double max)
{
    // Written as !(max > min) so that equal and reversed ends both fail.
    if (!std::isfinite(min) || !std::isfinite(max) || !(max > min))
        return false;
    const double span = max - min;
    const double magnitude = std::max(std::fabs(min), std::fabs(max));
    // The last test depends on the values: 1e6 to 1e6 + 1e-7 is refused, because its span is below
    // 1e6 * 1e-12 = 1e-6.
    return std::isfinite(span) && span >= kSmallestSpan && span <= kLargestSpan &&
           span >= magnitude * kRelativeSpanLimit;
}

// [min, max] with a margin of `share` of its extent on each side; a single
// value gets a range around it.
void Padded(double& min, double& max, double share)
{
    // A share of a zero extent would add nothing, so 50 becomes 45 to 55, and 0 becomes -1 to 1.
    if (max == min) {
        const double half = min == 0.0 ? 1.0 : std::fabs(min) * 0.1;
        min -= half;
        max += half;
        return;
    }
    const double margin = (max - min) * share;
    min -= margin;
    max += margin;
}

std::string Chars(double value, std::chars_format format, int precision)
{
    char text[64];
    const std::to_chars_result result = std::to_chars(text, text + sizeof text, value, format, precision);
    // to_chars writes no terminating zero, so the end comes from the returned pointer.
    return std::string(text, result.ptr);
}

} // namespace

double NiceTickStep(double span, int maxTicks)
{
    const double raw = span / std::max(1, maxTicks);
    const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
    // A span of 7 with 5 intervals gives raw 1.4 and magnitude 1, so the step is 2. The tolerance
    // keeps a raw value that rounding left just above 2 from jumping to 5.
    for (const double multiple : {1.0, 2.0, 5.0})
        if (multiple * magnitude >= raw * (1.0 - 1e-9))
            return multiple * magnitude;
    // Reached when raw lies between 5 and 10 magnitudes: 30 over 4 intervals is 7.5, giving 10.
    return 10.0 * magnitude;
}

std::vector<double> TickValues(double min, double max, double step)
{
    std::vector<double> values;
    if (!(step > 0.0) || !std::isfinite(min) || !std::isfinite(max))
        return values;
    // Ticks are counted as whole multiples of step, so no error builds up from repeated adding.
    // The 1e-9 keeps a tick lying on an end of the range despite rounding: 0.25 to 1.1 in steps of
    // 0.25 gives k from 1 to 4.
    const double first = std::ceil(min / step - 1e-9);
    const double last = std::floor(max / step + 1e-9);
    constexpr double kMostTicks = 10000;
    // Bounds the list when step is tiny against the range; the negated form also rejects a NaN
    // difference.
    if (!(last - first < kMostTicks))
        return values;
    for (double k = first; k <= last; ++k) {
        const double value = k * step;
        // Also turns a negative zero, which ceil gives for min = 0, into plain 0.
        values.push_back(std::fabs(value) < step * 1e-6 ? 0.0 : value);
    }
    return values;
}

std::string FormatTickValue(double value, double step)
{
    if (value == 0.0)
        return "0";
    // The exponent of the step gives the number of decimals, which suffices for steps of 1, 2 or 5
    // times a power of ten: 0.05 has exponent -2, so 0.15 shows two decimals.
    const int stepExponent = static_cast<int>(std::floor(std::log10(step) + 1e-9));
    if (stepExponent >= -5 && stepExponent < 7)
        return Chars(value, std::chars_format::fixed, std::max(0, -stepExponent));
    const int valueExponent = static_cast<int>(std::floor(std::log10(std::fabs(value)) + 1e-9));
    // Enough digits to tell neighbouring ticks apart: 1.5e12 with step 5e11 has exponents 12 and
    // 11, so one decimal.
    return Chars(value, std::chars_format::scientific, std::clamp(valueExponent - stepExponent, 0, 16));
}

void PlotModel::SetCurve(std::vector<PlotPoint> points)
{
    curve_ = std::move(points);
    ShowAll();
}

std::string PlotModel::XLabel() const
{
    return xLabel_.empty() ? "X - Axis" : xLabel_;
}

std::string PlotModel::YLabel() const
{
    return yLabel_.empty() ? "Y - Axis" : yLabel_;
}

bool PlotModel::SetView(const PlotRange& range)
{
    if (!UsableAxis(range.xMin, range.xMax) || !UsableAxis(range.yMin, range.yMax))
        return false;
    view_ = range;
    return true;
}

PlotRange PlotModel::FullView() const
{
    bool any = false;
    PlotRange range{0.0, 0.0, 0.0, 0.0};
    for (const PlotPoint& point : curve_) {
        // One bad coordinate drops the whole point, so its other coordinate does not stretch that
        // axis.
        if (!std::isfinite(point.x) || !std::isfinite(point.y))
            continue;
        if (!any) {
            range = {point.x, point.x, point.y, point.y};
            any = true;
            continue;
        }
        range.xMin = std::min(range.xMin, point.x);
        range.xMax = std::max(range.xMax, point.x);
        range.yMin = std::min(range.yMin, point.y);
        range.yMax = std::max(range.yMax, point.y);
    }
    const PlotRange unit{0.0, 1.0, 0.0, 1.0};
    if (!any)
        return unit;
    Padded(range.xMin, range.xMax, 0.05);
    Padded(range.yMin, range.yMax, 0.05);
    // Data too close together, or too far apart, to be shown as they are:
    // the nearest usable range around their middle.
    for (auto [min, max] : {std::pair{&range.xMin, &range.xMax}, std::pair{&range.yMin, &range.yMax}}) {
        if (UsableAxis(*min, *max))
            continue;
        // Halved before adding, since the sum of two very large ends could overflow.
        const double mid = *min / 2 + *max / 2;
        // Around 1e6 the half is 4e-6, giving a span eight times the smallest that UsableAxis
        // accepts there.
        const double half = std::isfinite(*max - *min) && *max - *min <= kLargestSpan
                                ? std::max(kSmallestSpan, std::fabs(mid) * kRelativeSpanLimit * 4)
                                : kLargestSpan / 2;
        *min = mid - half;
        *max = mid + half;
    }
    // Padding can overflow: data from -1e308 to 1e308 get infinite ends and a NaN middle, and both
    // axes then fall back to 0 to 1.
    if (!UsableAxis(range.xMin, range.xMax) || !UsableAxis(range.yMin, range.yMax))
        return unit;
    return range;
}

bool PlotModel::ZoomAt(const PlotRect& area, double px, double py, double factor)
{
    if (!(area.width > 0.0) || !(area.height > 0.0) || !(factor > 0.0))
        return false;
    const PlotMapping mapping{view_, area};
    const double x = mapping.DataX(px);
    const double y = mapping.DataY(py);
    // Dividing the distances to both edges by factor keeps the anchor at the same share of the
    // view: 0 to 10 zoomed by 2 at x = 2 becomes 1 to 6, with 2 still a fifth of the way along.
    return SetView({x - (x - view_.xMin) / factor, x + (view_.xMax - x) / factor, y - (y - view_.yMin) / factor,
                    y + (view_.yMax - y) / factor});
}

bool PlotModel::ZoomToPixels(const PlotRect& area, double x0, double y0, double x1, double y1, double minSide)
{
    if (!(area.width > 0.0) || !(area.height > 0.0))
        return false;
    // Sorting the corners lets the rectangle be dragged in any direction. The sides are measured
    // after clipping, so parts outside the area do not count towards minSide.
    const double left = std::clamp(std::min(x0, x1), area.left, area.left + area.width);
    const double right = std::clamp(std::max(x0, x1), area.left, area.left + area.width);
    const double top = std::clamp(std::min(y0, y1), area.top, area.top + area.height);
    const double bottom = std::clamp(std::max(y0, y1), area.top, area.top + area.height);
    const bool zoomX = right - left >= minSide;
    const bool zoomY = bottom - top >= minSide;
    if (!zoomX && !zoomY)
        return false;
    const PlotMapping mapping{view_, area};
    PlotRange range = view_;
    if (zoomX) {
        range.xMin = mapping.DataX(left);
        range.xMax = mapping.DataX(right);
    }
    if (zoomY) {
        // Pixel y grows downwards, so the bottom edge gives the smaller data value.
        range.yMin = mapping.DataY(bottom);
        range.yMax = mapping.DataY(top);
    }
    return SetView(range);
}

bool PlotModel::PanFrom(const PlotRange& from, const PlotRect& area, double dx, double dy)
{
    if (!(area.width > 0.0) || !(area.height > 0.0))
        return false;
    // The shift is taken from `from`, not from the current view, so repeated calls with the same
    // start do not add up. With 0 to 10 shown over 500 pixels, dx = 50 gives -1 to 9; dy has the
    // opposite sign because pixel y points down.
    const double shiftX = -dx / area.width * (from.xMax - from.xMin);
    const double shiftY = dy / area.height * (from.yMax - from.yMin);
    return SetView({from.xMin + shiftX, from.xMax + shiftX, from.yMin + shiftY, from.yMax + shiftY});
}

}  // namespace rarure::plot
