#pragma once

// The dialog in which the user sets the wavelet scale and the edge threshold
// before a calculation that uses an edge probe function.

#include <wx/arrstr.h>
#include <wx/dialog.h>

#include "widgets/control_sizes.h"
#include "core/probes/edge_parameters.h"

class wxComboBox;
class wxTextCtrl;

// The return code of the dialog's modal loop, whatever was typed.
inline constexpr int kEdgeDialogReturnCode = 5100;

class EdgeDialog : public wxDialog {
public:
    // The scales offered follow the image's smaller side; the stored scale is
    // shown (the last choice when it is beyond them) and the stored threshold.
    EdgeDialog(wxWindow* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style,
               const wxString& name, int imageHeight, int imageWidth, int storedScale, int storedThreshold);

    // The values read when "OK" was pressed, or the stored ones when the dialog
    // was closed otherwise. After a text that does not convert, the value its
    // leading digits give (0 when there are none).
    int GetScale() const { return scale_; }
    int GetThreshold() const { return threshold_; }

    wxComboBox* GetScaleBox() const { return scaleBox_; }
    wxTextCtrl* GetThresholdText() const { return thresholdText_; }

private:
    void PlaceControls(int width, wxWindow* scaleLabel, wxWindow* thresholdLabel, wxWindow* frame, wxWindow* ok);
    void OnOk(wxCommandEvent& event);

    int scale_;
    int threshold_;
    wxComboBox* scaleBox_ = nullptr;
    wxTextCtrl* thresholdText_ = nullptr;
    wxArrayString scaleChoices_;
    ControlFitter fitter_;
};

// Shows the dialog modally as the analysis windows do (title "Edge Detection
// Parameters", 210 x 126, placed by the main frame's size `frameSize`) for an
// image of the given size, and stores what it returns in `parameters`.
void ShowEdgeDialog(wxWindow* window, const wxSize& frameSize, int imageHeight, int imageWidth,
                    rarure::EdgeParameters& parameters);
