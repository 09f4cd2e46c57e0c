#pragma once

// The results chart as a control: the chart of plot/plot_model.h, drawn by
// the shared routine of plot/plot_drawing.h at the control's size, and the
// mouse modes that zoom and pan it.

#include <wx/window.h>

#include "plot/plot_drawing.h"
#include "plot/plot_model.h"

enum class PlotMouseMode {
    ZoomIn,   // click: twice as large around the point; drag: the rectangle
    ZoomOut,  // click: half as large around the point
    Pan,      // drag: the data follow the pointer
};

class PlotCtrl : public wxWindow {
public:
    PlotCtrl(wxWindow* parent, wxWindowID id = wxID_ANY, const wxPoint& pos = wxDefaultPosition,
             const wxSize& size = wxDefaultSize);

    // The chart shown. After changing it through the non-const reference,
    // call Refresh.
    rarure::plot::PlotModel& Model() { return model_; }
    const rarure::plot::PlotModel& Model() const { return model_; }

    // Sets what a left button does; the cursor is the magnifier in the zoom
    // modes and the hand in pan. Starts as ZoomIn.
    void SetMouseMode(PlotMouseMode mode);
    PlotMouseMode GetMouseMode() const { return mode_; }

    // The layout and the picture of the chart at the control's present size,
    // as it is shown.
    rarure::plot::PlotLayout ChartLayout() const;
    wxImage ChartImage() const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnMotion(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnCaptureLost(wxMouseCaptureLostEvent& event);
    void EndDrag();

    rarure::plot::PlotModel model_;
    PlotMouseMode mode_ = PlotMouseMode::ZoomIn;

    // The drag under way: where it started, the plot area and the range shown
    // then, and where the pointer is now.
    bool dragging_ = false;
    wxPoint dragStart_;
    wxPoint dragNow_;
    rarure::plot::PlotRect dragArea_{0, 0, 1, 1};
    rarure::plot::PlotRange dragView_{0, 1, 0, 1};
};
