#include "windows/plot_ctrl.h"

#include <cstdlib>

#include <wx/dcclient.h>

#include "widgets/image_conversion.h"

using namespace rarure::plot;

namespace {

// A press and release closer than this (in pixels, on both axes) is a click,
// not a drag; a zoom rectangle narrower than this zooms the other axis only.
constexpr int kClickSlop = 5;

} // namespace

PlotCtrl::PlotCtrl(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size)
    : wxWindow(parent, id, pos, size, wxFULL_REPAINT_ON_RESIZE, "wxPlotCtrl")
{
    // Every pixel is painted from the chart's picture.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    SetMouseMode(PlotMouseMode::ZoomIn);
    Bind(wxEVT_PAINT, &PlotCtrl::OnPaint, this);
    Bind(wxEVT_SIZE, &PlotCtrl::OnSize, this);
    Bind(wxEVT_LEFT_DOWN, &PlotCtrl::OnLeftDown, this);
    // Where the toolkit sends a double click instead of the second press,
    // that click zooms again too (a drag under way ignores it).
    Bind(wxEVT_LEFT_DCLICK, &PlotCtrl::OnLeftDown, this);
    Bind(wxEVT_MOTION, &PlotCtrl::OnMotion, this);
    Bind(wxEVT_LEFT_UP, &PlotCtrl::OnLeftUp, this);
    Bind(wxEVT_MOUSE_CAPTURE_LOST, &PlotCtrl::OnCaptureLost, this);
}

void PlotCtrl::SetMouseMode(PlotMouseMode mode)
{
    if (dragging_)
        EndDrag();
    mode_ = mode;
    SetCursor(wxCursor(mode == PlotMouseMode::Pan ? wxCURSOR_HAND : wxCURSOR_MAGNIFIER));
}

PlotLayout PlotCtrl::ChartLayout() const
{
    const wxSize size = GetClientSize();
    return LayoutPlot(model_, size.x, size.y);
}

wxImage PlotCtrl::ChartImage() const
{
    const wxSize size = GetClientSize();
    return ToWxImage(DrawPlotImage(model_, size.x, size.y));
}

void PlotCtrl::OnPaint(wxPaintEvent&)
{
    wxPaintDC dc(this);
    const wxImage image = ChartImage();
    if (!image.IsOk())
        return;
    dc.DrawBitmap(wxBitmap(image), 0, 0);
    if (dragging_ && mode_ == PlotMouseMode::ZoomIn) {
        dc.SetPen(wxPen(*wxBLACK, 1, wxPENSTYLE_SHORT_DASH));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.DrawRectangle(wxRect(dragStart_, dragNow_));
    }
}

void PlotCtrl::OnSize(wxSizeEvent& event)
{
    Refresh();
    event.Skip();
}

void PlotCtrl::OnLeftDown(wxMouseEvent& event)
{
    const PlotLayout layout = ChartLayout();
    if (dragging_ || !layout.area.Contains(event.GetX(), event.GetY())) {
        event.Skip();
        return;
    }
    dragging_ = true;
    dragStart_ = dragNow_ = event.GetPosition();
    dragArea_ = layout.area;
    dragView_ = model_.View();
    CaptureMouse();
}

void PlotCtrl::OnMotion(wxMouseEvent& event)
{
    if (!dragging_) {
        event.Skip();
        return;
    }
    dragNow_ = event.GetPosition();
    if (mode_ == PlotMouseMode::Pan)
        model_.PanFrom(dragView_, dragArea_, dragNow_.x - dragStart_.x, dragNow_.y - dragStart_.y);
    Refresh();
}

void PlotCtrl::OnLeftUp(wxMouseEvent& event)
{
    if (!dragging_) {
        event.Skip();
        return;
    }
    dragNow_ = event.GetPosition();
    const bool click =
        std::abs(dragNow_.x - dragStart_.x) < kClickSlop && std::abs(dragNow_.y - dragStart_.y) < kClickSlop;
    switch (mode_) {
    case PlotMouseMode::ZoomIn:
        if (click)
            model_.ZoomAt(dragArea_, dragStart_.x, dragStart_.y, 2.0);
        else
            model_.ZoomToPixels(dragArea_, dragStart_.x, dragStart_.y, dragNow_.x, dragNow_.y, kClickSlop);
        break;
    case PlotMouseMode::ZoomOut:
        model_.ZoomAt(dragArea_, dragStart_.x, dragStart_.y, 0.5);
        break;
    case PlotMouseMode::Pan:
        model_.PanFrom(dragView_, dragArea_, dragNow_.x - dragStart_.x, dragNow_.y - dragStart_.y);
        break;
    }
    EndDrag();
}

void PlotCtrl::OnCaptureLost(wxMouseCaptureLostEvent&)
{
    // The capture is gone already; the drag ends where it was.
    dragging_ = false;
    Refresh();
}

void PlotCtrl::EndDrag()
{
    dragging_ = false;
    if (HasCapture())
        ReleaseMouse();
    Refresh();
}
