#pragma once

// The tolerance class window: one image, the tolerance classes of its
// objects, and a click that opens the class display to step through the
// classes containing the clicked object.

#include "core/engines/tol_class_engine.h"
#include "windows/analysis_child.h"

class FeatDialog;
class ImageClickEvent;
class ImWin;
class wxButton;

class MdiTolChild : public AnalysisChild {
public:
    MdiTolChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style);

    ImWin* GetInputPane() const { return inputPane_; }
    ImWin* GetResultPane() const { return resultPane_; }
    FeatDialog* GetParameterDialog() const { return dialog_; }
    wxButton* GetLoadButton() const { return load_; }
    wxButton* GetSetParametersButton() const { return setParameters_; }
    // Only between calculations.
    const rarure::TolClassEngine& GetEngine() const { return engine_; }

protected:
    void SaveWindowResults() override;
    const char* SettingsGroup() const override;

private:
    void OnImageClick(ImageClickEvent& event);
    void Calculate();

    wxButton* load_ = nullptr;
    wxButton* setParameters_ = nullptr;
    ImWin* inputPane_ = nullptr;
    ImWin* resultPane_ = nullptr;
    FeatDialog* dialog_ = nullptr;  // a child window, destroyed with this one
    rarure::TolClassEngine engine_;
};
