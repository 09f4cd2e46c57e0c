#pragma once

// The results plot window: a frame with one chart and a toolbar to zoom in,
// zoom out, pan and save. An analysis window creates it hidden, loads a
// result file into it and shows it.

#include <wx/frame.h>

class PlotCtrl;

// The size the analysis windows give their plot windows.
inline const wxSize kPlotFrameSize(576, 504);

// The "Save As" filters of the plot window, in the order of the formats
// ChoosePlotSaveTarget knows.
extern const char kSavePlotWildcard[];

class PlotDialog : public wxFrame {
public:
    PlotDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos = wxDefaultPosition,
               const wxSize& size = kPlotFrameSize, long style = wxDEFAULT_FRAME_STYLE,
               const wxString& name = "Plot_frame");

    // Reads `file` (see plot/curve_file.h) as the chart's curve, shows all of
    // it, and sets the axis labels (empty: "Y - Axis", "X - Axis"). A file
    // that cannot be read gives a message box, caption "Error", saying
    // "Error loading " with the file name and what is wrong with which line;
    // the chart is then empty. Returns whether the file was read.
    bool LoadCurveFile(const wxString& file, const wxString& yLabel, const wxString& xLabel);

    // The x axis counts whole steps (lines of a values file, iterations):
    // its ticks stay on whole numbers.
    void SetXWholeSteps(bool whole);

    PlotCtrl* GetPlotCtrl() const { return plot_; }

private:
    void OnMouseModeTool(wxCommandEvent& event);
    void OnSaveTool(wxCommandEvent& event);

    PlotCtrl* plot_;
};
