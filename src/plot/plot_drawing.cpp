/*
 * Lays out a chart and draws it with cairo, as an RGB picture or as the bytes of an SVG or PDF
 * file. LayoutPlot measures the labels on a scratch surface and settles the plot area and the
 * ticks; DrawPlot paints a model from that layout on the context it is given; DrawPlotImage and
 * DrawPlotDocument supply the surface and collect the result. Measuring and drawing both go
 * through SetFont, and must, or the labels would not fit the room kept for them. Painting runs
 * from background and grid through curve and frame to text, each over what came before.
 */
#include "plot/plot_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>


namespace rarure::plot {

namespace {

constexpr double kFontSize = 12.0;
constexpr double kPadding = 8.0;        // between the picture's edge and the axis labels
constexpr double kTickLabelGap = 4.0;   // between the plot area and the tick values
constexpr double kAxisLabelGap = 6.0;   // between the tick values and the axis label
constexpr double kTickLength = 5.0;
constexpr double kMinTickSpacing = 12.0;  // free pixels between two tick values on the x axis
// The tick spacing aimed at: a plot area 300 pixels high asks for 300 / 40 = 7 ticks.
constexpr double kPixelsPerYTick = 40.0;
constexpr double kPixelsPerXTick = 80.0;
constexpr double kMarkerRadius = 2.5;
constexpr double kMarkerSpacing = 8.0;  // points are marked while they are at least this far apart on average

struct Colour {
    double red, green, blue;
};
constexpr Colour kBackground{1.0, 1.0, 1.0};
constexpr Colour kGrid{0.88, 0.88, 0.88};
constexpr Colour kFrame{0.2, 0.2, 0.2};
constexpr Colour kText{0.13, 0.13, 0.13};
constexpr Colour kCurve{0.12, 0.31, 0.75};

void SetColour(cairo_t* cr, const Colour& colour)
{
    cairo_set_source_rgb(cr, colour.red, colour.green, colour.blue);
}

// The same font, with metrics that do not depend on the surface, wherever
// the chart is measured or drawn: the layout made on a scratch surface then
// fits every picture and file.
void SetFont(cairo_t* cr)
{
    cairo_select_font_face(cr, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, kFontSize);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_set_font_options(cr, options);
    cairo_font_options_destroy(options);
}

// The advance includes the blank space around the glyphs. The result depends on the font set in
// `cr`, so SetFont has to come first.
double TextWidth(cairo_t* cr, const std::string& text)
{
    cairo_text_extents_t extents;
    cairo_text_extents(cr, text.c_str(), &extents);
    return extents.x_advance;
}

struct CairoDeleter {
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;

// The step that places the ticks also formats their labels, so both must get the same one.
std::vector<PlotTick> Ticks(double min, double max, double step, bool xAxis, const PlotMapping& mapping)
{
    std::vector<PlotTick> ticks;
    for (const double value : TickValues(min, max, step))
        ticks.push_back({value, xAxis ? mapping.PixelX(value) : mapping.PixelY(value), FormatTickValue(value, step)});
    return ticks;
}

// Pixel centres, so that one-pixel lines are sharp.
double Sharp(double coordinate)
{
    // A line one pixel wide centred on 10.5 covers pixel 10 exactly; centred on 10.0 it would
    // smear over two. Both 10.0 and 10.7 give 10.5.
    return std::floor(coordinate) + 0.5;
}

// The part of the segment from (x0, y0) to (x1, y1) inside `box`
// (Liang-Barsky); false when none is.
bool ClipSegment(const PlotRect& box, double& x0, double& y0, double& x1, double& y1)
{
    const double dx = x1 - x0;
    const double dy = y1 - y0;
    double enter = 0.0;
    double leave = 1.0;
    // For the left, right, top and bottom sides in turn, p is the movement towards the outside
    // over the whole segment and q the distance left before that side; a negative q means the
    // start is already outside.
    const double p[4] = {-dx, dx, -dy, dy};
    const double q[4] = {x0 - box.left, box.left + box.width - x0, y0 - box.top, box.top + box.height - y0};
    for (int i = 0; i < 4; ++i) {
        // The segment runs parallel to this side, so it is either wholly beyond it or not cut by
        // it. A segment of zero length comes here for all four sides.
        if (p[i] == 0.0) {
            if (q[i] < 0.0)
                return false;
            continue;
        }
        // The fraction of the segment at which it crosses this side. For a box from x = 0 to 100
        // and a level segment from -50 to 150, the left side gives -50 / -200 = 0.25 and the right
        // 150 / 200 = 0.75, which cuts it to 0 to 100.
        const double t = q[i] / p[i];
        if (p[i] < 0.0)
            enter = std::max(enter, t);
        else
            leave = std::min(leave, t);
    }
    if (enter > leave)
        return false;
    // The start is copied because x0 and y0 are overwritten before the end is worked out from
    // them.
    const double sx = x0;
    const double sy = y0;
    x0 = sx + enter * dx;
    y0 = sy + enter * dy;
    x1 = sx + leave * dx;
    y1 = sy + leave * dy;
    return true;
}

struct Pixel {
    double x, y;
    bool Drawable() const { return std::isfinite(x) && std::isfinite(y); }
};

// The curve in pixels; points that cannot be drawn keep their place, to break
// the line there. When there are far more points than columns of pixels,
// each run of points in one column is cut down to its first, lowest, highest
// and last point, which draws the same picture.
std::vector<Pixel> CurvePixels(const std::vector<PlotPoint>& curve, const PlotMapping& mapping)
{
    std::vector<Pixel> pixels;
    pixels.reserve(curve.size());
    for (const PlotPoint& point : curve)
        pixels.push_back({mapping.PixelX(point.x), mapping.PixelY(point.y)});
    // A run keeps up to four points, so with no more than four per column there is little to save.
    if (pixels.size() <= static_cast<size_t>(4 * mapping.area.width))
        return pixels;

    std::vector<Pixel> reduced;
    size_t start = 0;
    while (start < pixels.size()) {
        if (!pixels[start].Drawable()) {
            reduced.push_back(pixels[start++]);
            continue;
        }
        // A run ends where the column changes, so a curve that turns back makes several runs in
        // one column and keeps its order.
        const double column = std::floor(pixels[start].x);
        size_t end = start + 1;
        size_t lowest = start;
        size_t highest = start;
        while (end < pixels.size() && pixels[end].Drawable() && std::floor(pixels[end].x) == column) {
            // Pixel y grows downwards, so the lowest point has the largest y.
            if (pixels[end].y > pixels[lowest].y)
                lowest = end;
            if (pixels[end].y < pixels[highest].y)
                highest = end;
            ++end;
        }
        // Sorted by index, so the points stay in curve order and repeats stand side by side, where
        // comparing with the previous entry finds them. For a run 10 to 19 with its highest at 10
        // and lowest at 15, the list 10, 10, 15, 19 adds three points.
        size_t kept[4] = {start, std::min(lowest, highest), std::max(lowest, highest), end - 1};
        for (int i = 0; i < 4; ++i)
            if (i == 0 || kept[i] != kept[i - 1])
                reduced.push_back(pixels[kept[i]]);
        start = end;
    }
    return reduced;
}

void DrawCurve(cairo_t* cr, const std::vector<PlotPoint>& curve, const PlotLayout& layout, const PlotRange& view)
{
    const PlotRect& area = layout.area;
    const std::vector<Pixel> pixels = CurvePixels(curve, layout.Mapping(view));
    // Segments are cut a little outside the plot area (the clip does the
    // rest): cairo's fixed-point coordinates cannot hold the far-away pixels
    // of a deep zoom.
    const PlotRect box{area.left - 8, area.top - 8, area.width + 16, area.height + 16};

    cairo_save(cr);
    cairo_rectangle(cr, area.left, area.top, area.width, area.height);
    cairo_clip(cr);
    SetColour(cr, kCurve);
    cairo_set_line_width(cr, 1.5);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    bool penDown = false;
    Pixel pen{0, 0};
    // Walks over pairs of neighbours, so a single point makes no segment and shows only as a
    // marker.
    for (size_t i = 1; i < pixels.size(); ++i) {
        double x0 = pixels[i - 1].x, y0 = pixels[i - 1].y, x1 = pixels[i].x, y1 = pixels[i].y;
        if (!pixels[i - 1].Drawable() || !pixels[i].Drawable() || !ClipSegment(box, x0, y0, x1, y1)) {
            penDown = false;
            continue;
        }
        // A new subpath starts only where the line was broken or cut; otherwise segments share one
        // path and get round joins. ClipSegment can shift an end by a rounding error, which also
        // starts a new subpath; the round caps cover that joint.
        if (!penDown || x0 != pen.x || y0 != pen.y)
            cairo_move_to(cr, x0, y0);
        cairo_line_to(cr, x1, y1);
        penDown = true;
        pen = {x1, y1};
    }
    cairo_stroke(cr);

    size_t visible = 0;
    for (const Pixel& pixel : pixels)
        visible += pixel.Drawable() && area.Contains(pixel.x, pixel.y);
    // Counts the points left after CurvePixels. An area 600 pixels wide gets markers for up to 75
    // visible points.
    if (visible * kMarkerSpacing <= area.width) {
        // Tested against the wider box, so a marker centred just outside the area still shows the
        // part that reaches in. The margin of 8 exceeds the radius.
        for (const Pixel& pixel : pixels)
            if (pixel.Drawable() && box.Contains(pixel.x, pixel.y)) {
                // Without a new subpath, cairo would join each circle to the one before by a line.
                cairo_new_sub_path(cr);
                cairo_arc(cr, pixel.x, pixel.y, kMarkerRadius, 0.0, 2.0 * M_PI);
            }
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void ShowText(cairo_t* cr, double x, double baseline, const std::string& text)
{
    cairo_move_to(cr, x, baseline);
    cairo_show_text(cr, text.c_str());
}

} // namespace

PlotLayout LayoutPlot(const PlotModel& model, int width, int height)
{
    PlotLayout layout;
    layout.width = width;
    layout.height = height;
    // Only text is measured here, so one pixel is enough.
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 1, 1));
    CairoPtr cr(cairo_create(surface.get()));
    SetFont(cr.get());
    cairo_font_extents_t font;
    cairo_font_extents(cr.get(), &font);
    const double textHeight = font.ascent + font.descent;
    const PlotRange& view = model.View();

    // Half a text height is kept free because the topmost tick value may be centred on the area's
    // upper edge.
    const double top = std::round(kPadding + textHeight / 2);
    const double bottom = std::round(kTickLabelGap + textHeight + kAxisLabelGap + textHeight + kPadding);
    // At least 1, so a picture smaller than its margins still gets an area of positive size.
    const double areaHeight = std::max(1.0, height - top - bottom);
    // The y ticks first: their values decide the room on the left.
    const int yTickCount = std::max(1, static_cast<int>(areaHeight / kPixelsPerYTick));
    const double yStep = NiceTickStep(view.yMax - view.yMin, yTickCount);
    const PlotMapping yMapping{view, {0, top, 1, areaHeight}};
    layout.yTicks = Ticks(view.yMin, view.yMax, yStep, false, yMapping);
    double widest = 0.0;
    for (const PlotTick& tick : layout.yTicks)
        widest = std::max(widest, TextWidth(cr.get(), tick.label));

    // From the picture's edge inwards: padding, the y axis label, a gap, the widest tick value, a
    // gap. The label is drawn turned, so it takes its height here, not its width.
    const double left = std::round(kPadding + textHeight + kAxisLabelGap + widest + kTickLabelGap);
    const double right = 2 * kPadding;
    const double areaWidth = std::max(1.0, width - left - right);
    layout.area = {left, top, areaWidth, areaHeight};
    for (PlotTick& tick : layout.yTicks)
        tick.pixel = layout.Mapping(view).PixelY(tick.value);

    // As many x ticks as their values leave room for.
    int xTickCount = std::max(1, static_cast<int>(areaWidth / kPixelsPerXTick));
    // Halves the number of ticks until the labels fit, for example 8, 4, 2, 1. It stops at 1
    // whatever the width, so the loop ends even when a label is wider than the area.
    for (;;) {
        // Steps of a whole-numbered axis are at least 1: no tick between two lines or iterations.
        const double nice = NiceTickStep(view.xMax - view.xMin, xTickCount);
        const double xStep = model.XWholeSteps() ? std::max(1.0, nice) : nice;
        layout.xTicks = Ticks(view.xMin, view.xMax, xStep, true, layout.Mapping(view));
        double widestX = 0.0;
        for (const PlotTick& tick : layout.xTicks)
            widestX = std::max(widestX, TextWidth(cr.get(), tick.label));
        // Pixels between neighbouring ticks: a step of 10 in a view 50 wide over 500 pixels gives
        // 100.
        const double spacing = xStep / (view.xMax - view.xMin) * areaWidth;
        if (xTickCount == 1 || spacing >= widestX + kMinTickSpacing)
            break;
        xTickCount = std::max(1, xTickCount / 2);
    }
    return layout;
}

// Leaves the context's state as it was, through the outer save and restore. The layout must come
// from the same model and view, since the curve is mapped with the view at the time of drawing.
void DrawPlot(cairo_t* cr, const PlotModel& model, const PlotLayout& layout)
{
    const PlotRect& area = layout.area;
    const double right = area.left + area.width;
    const double bottom = area.top + area.height;
    cairo_save(cr);
    SetColour(cr, kBackground);
    cairo_paint(cr);
    SetFont(cr);
    cairo_font_extents_t font;
    cairo_font_extents(cr, &font);

    cairo_set_line_width(cr, 1.0);
    SetColour(cr, kGrid);
    for (const PlotTick& tick : layout.xTicks) {
        cairo_move_to(cr, Sharp(tick.pixel), area.top);
        cairo_line_to(cr, Sharp(tick.pixel), bottom);
    }
    for (const PlotTick& tick : layout.yTicks) {
        cairo_move_to(cr, area.left, Sharp(tick.pixel));
        cairo_line_to(cr, right, Sharp(tick.pixel));
    }
    cairo_stroke(cr);

    DrawCurve(cr, model.Curve(), layout, model.View());

    // Set again because DrawCurve restores the grid colour and line width on its way out.
    SetColour(cr, kFrame);
    cairo_set_line_width(cr, 1.0);
    // Inset by half a pixel, the outline fills the outermost pixels of the area: with left 50 and
    // width 400 it runs from 50.5 to 449.5 and covers columns 50 and 449.
    cairo_rectangle(cr, area.left + 0.5, area.top + 0.5, area.width - 1, area.height - 1);
    for (const PlotTick& tick : layout.xTicks) {
        cairo_move_to(cr, Sharp(tick.pixel), bottom);
        cairo_line_to(cr, Sharp(tick.pixel), bottom - kTickLength);
        cairo_move_to(cr, Sharp(tick.pixel), area.top);
        cairo_line_to(cr, Sharp(tick.pixel), area.top + kTickLength);
    }
    for (const PlotTick& tick : layout.yTicks) {
        cairo_move_to(cr, area.left, Sharp(tick.pixel));
        cairo_line_to(cr, area.left + kTickLength, Sharp(tick.pixel));
        cairo_move_to(cr, right, Sharp(tick.pixel));
        cairo_line_to(cr, right - kTickLength, Sharp(tick.pixel));
    }
    cairo_stroke(cr);

    // Tick values, kept inside the picture at its edges.
    SetColour(cr, kText);
    // cairo places text by its baseline, so the ascent is added to get from the top of the text to
    // it.
    const double xValueBaseline = bottom + kTickLabelGap + font.ascent;
    for (const PlotTick& tick : layout.xTicks) {
        const double textWidth = TextWidth(cr, tick.label);
        // The inner max keeps the upper bound from falling below 0, which std::clamp does not
        // allow, when a label is wider than the picture. In a picture 400 wide, a label of 30 at
        // tick 395 would start at 380 and is moved to 370.
        const double x = std::clamp(tick.pixel - textWidth / 2, 0.0, std::max(0.0, layout.width - textWidth));
        ShowText(cr, x, xValueBaseline, tick.label);
    }
    for (const PlotTick& tick : layout.yTicks) {
        // Puts the middle of the text on the tick: with ascent 11 and descent 3 the baseline lies
        // 4 below it, and the text reaches 7 to either side.
        const double baseline = std::clamp(tick.pixel + (font.ascent - font.descent) / 2, font.ascent,
                                           std::max(font.ascent, layout.height - font.descent));
        ShowText(cr, area.left - kTickLabelGap - TextWidth(cr, tick.label), baseline, tick.label);
    }

    const std::string xLabel = model.XLabel();
    const double xLabelWidth = TextWidth(cr, xLabel);
    // Centred under the area and moved left if it would run over the right edge. The max with 0
    // comes last, so a label wider than the picture loses its end, not its beginning.
    const double xLabelLeft = std::max(0.0, std::min(area.left + area.width / 2 - xLabelWidth / 2,
                                                     layout.width - xLabelWidth));
    ShowText(cr, xLabelLeft, xValueBaseline + font.descent + kAxisLabelGap + font.ascent, xLabel);

    const std::string yLabel = model.YLabel();
    const double yLabelWidth = TextWidth(cr, yLabel);
    cairo_save(cr);
    // After the quarter turn the text runs upwards from this point, which is therefore its lower
    // end: half the label below the middle of the area, at least a label's length from the top,
    // and not below the picture.
    cairo_translate(cr, kPadding + font.ascent,
                    std::min(std::max(yLabelWidth, area.top + area.height / 2 + yLabelWidth / 2),
                             static_cast<double>(layout.height)));
    cairo_rotate(cr, -M_PI / 2);
    ShowText(cr, 0.0, 0.0, yLabel);
    cairo_restore(cr);

    cairo_restore(cr);
}

Image DrawPlotImage(const PlotModel& model, int width, int height)
{
    if (width < 1 || height < 1 || width > kMaxPlotSide || height > kMaxPlotSide)
        return Image();
    SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height));
    // cairo reports failure through an error surface and not a null pointer, so the status has to
    // be asked.
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return Image();
    {
        // The inner block ends the context before the pixels are read.
        CairoPtr cr(cairo_create(surface.get()));
        DrawPlot(cr.get(), model, LayoutPlot(model, width, height));
    }
    // Completes pending drawing; cairo asks for this before its memory is read directly.
    cairo_surface_flush(surface.get());

    Image image(width, height);
    const unsigned char* rows = cairo_image_surface_get_data(surface.get());
    // cairo may pad its rows, so each row is found by the stride, while `rgb` runs on without
    // gaps.
    const int stride = cairo_image_surface_get_stride(surface.get());
    unsigned char* rgb = image.Rgb();
    for (int y = 0; y < height; ++y) {
        const unsigned char* row = rows + static_cast<size_t>(y) * stride;
        for (int x = 0; x < width; ++x, rgb += 3) {
            std::uint32_t pixel;  // 0x00RRGGBB in the machine's byte order
            // Copied as a whole number, so the shifts below work in either byte order: 0x00204080
            // gives 32, 64, 128.
            std::memcpy(&pixel, row + 4 * x, sizeof pixel);
            rgb[0] = static_cast<unsigned char>(pixel >> 16);
            rgb[1] = static_cast<unsigned char>(pixel >> 8);
            rgb[2] = static_cast<unsigned char>(pixel);
        }
    }
    return image;
}

namespace {

// cairo calls this with each piece of output; `closure` is the string given when the surface was
// created.
cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length)
{
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::string DrawPlotDocument(const PlotModel& model, int width, int height, PlotFileFormat format)
{
    if (width < 1 || height < 1 || width > kMaxPlotSide || height > kMaxPlotSide ||
        (format != PlotFileFormat::Svg && format != PlotFileFormat::Pdf))
        return {};
    // Declared before the surface so that it is destroyed after it: on an early return, destroying
    // the surface can still write through AppendBytes.
    std::string bytes;
    SurfacePtr surface(format == PlotFileFormat::Svg
                           ? cairo_svg_surface_create_for_stream(AppendBytes, &bytes, width, height)
                           : cairo_pdf_surface_create_for_stream(AppendBytes, &bytes, width, height));
    {
        CairoPtr cr(cairo_create(surface.get()));
        DrawPlot(cr.get(), model, LayoutPlot(model, width, height));
        // Drawing errors are kept in the context, so they are asked for before it goes.
        if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS)
            return {};
    }
    // Writes out what the surface still holds, such as the end of a PDF, so `bytes` is complete
    // only after this call; errors in writing show in the status after it.
    cairo_surface_finish(surface.get());
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return {};
    return bytes;
}

}  // namespace rarure::plot
