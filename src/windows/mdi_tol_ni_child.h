#pragma once

// The near image window for a pair of images: loads two images, measures how
// near they are (tNM, tHD, tHM over the tolerance classes of both images
// together) and lets a click on either image step through the classes
// containing the clicked object, drawn on both images.

#include <array>

#include "widgets/control_sizes.h"
#include "core/engines/tol_ni_engine.h"
#include "windows/analysis_child.h"

class FeatDialog;
class ImageClickEvent;
class ImWin;
class wxButton;
class wxTextCtrl;

class MdiTolNIChild : public AnalysisChild {
public:
    MdiTolNIChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                  long style);

    ImWin* GetPane1() const { return panes_[0]; }
    ImWin* GetPane2() const { return panes_[1]; }
    FeatDialog* GetParameterDialog() const { return dialog_; }
    wxButton* GetLoadButton() const { return load_; }
    wxButton* GetSetParametersButton() const { return setParameters_; }
    // The value fields of tNM, tHD and tHM, in that order.
    wxTextCtrl* GetValueField(int i) const { return valueFields_[i]; }
    // Only between calculations.
    const rarure::TolNIEngine& GetEngine() const { return engine_; }

protected:
    void SaveWindowResults() override;
    const char* SettingsGroup() const override;

private:
    void OnLoadImages(wxCommandEvent& event);
    // A file dropped onto pane 0 (image 1) or 1 (image 2).
    void LoadDropped(int pane, const wxString& path);
    void OnImageClick(ImageClickEvent& event);
    void Calculate();
    // Empties and disables the three value fields.
    void ClearValues();

    wxButton* load_ = nullptr;
    wxButton* setParameters_ = nullptr;
    std::array<wxTextCtrl*, 3> valueFields_{};
    ControlFitter fitter_;  // the value fields show a whole value
    std::array<ImWin*, 2> panes_{};  // image 1 (124), image 2 (127)
    FeatDialog* dialog_ = nullptr;   // a child window, destroyed with this one
    rarure::TolNIEngine engine_;
    // imageLoaded_ here: the last "Load Images" loaded image 1 and was not
    // cancelled for image 2 (one whose first file did not load counts for
    // nothing).
    // Per pane: it shows the engine's copy of its image, on which the class
    // display may have drawn, rather than an image as loaded. A run then
    // computes from the engine's unmarked copy.
    std::array<bool, 2> showsEngineImage_{};
};
