#pragma once

// The equivalence class window: one image, its quotient set, and the class
// of a clicked object tinted over a grey copy of the image.

#include "core/engines/eq_class_engine.h"
#include "windows/analysis_child.h"

class FeatDialog;
class ImageClickEvent;
class ImWin;
class wxButton;

class MdiEqChild : public AnalysisChild {
public:
    MdiEqChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size, long style);

    ImWin* GetImagePane() const { return imagePane_; }
    ImWin* GetQuotientPane() const { return quotientPane_; }
    ImWin* GetClassPane() const { return classPane_; }
    FeatDialog* GetParameterDialog() const { return dialog_; }
    wxButton* GetLoadButton() const { return load_; }
    wxButton* GetSetParametersButton() const { return setParameters_; }
    // Only between calculations.
    const rarure::EqClassEngine& GetEngine() const { return engine_; }

protected:
    void SaveWindowResults() override;
    const char* SettingsGroup() const override;

private:
    void OnImageClick(ImageClickEvent& event);
    void Calculate();

    wxButton* load_ = nullptr;
    wxButton* setParameters_ = nullptr;
    ImWin* imagePane_ = nullptr;
    ImWin* quotientPane_ = nullptr;
    ImWin* classPane_ = nullptr;
    FeatDialog* dialog_ = nullptr;  // a child window, destroyed with this one
    rarure::EqClassEngine engine_;
};
