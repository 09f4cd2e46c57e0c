#pragma once

#include <wx/mdi.h>

#include "widgets/analysis_window.h"
#include "core/util/log.h"

class SystemLogController;
class wxLog;
class wxSashEvent;
class wxSashLayoutWindow;
class wxTextCtrl;

// Builds the menu bar that the main frame and every analysis window carry, so
// the menus look the same whichever window is active. "Save result" starts
// disabled; a window enables it once it has results.
wxMenuBar* NewMainMenuBar();

// The main frame: menus, toolbar, status bar, the log window along the bottom
// and the analysis windows above it. It installs the program's log target for
// its lifetime and asks before closing while analysis windows are open.
class SystemMDI : public wxMDIParentFrame {
public:
    SystemMDI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
              long style);
    ~SystemMDI() override;

    // Opens an analysis window of class Window (see analysis_window.h): counts
    // it, constructs it 700 by 500 with titles.initial, then gives it its
    // numbered title, the "iconF" icon and its own menu bar, and shows it.
    template <class Window>
    Window* OpenAnalysisWindow(const AnalysisWindowTitles& titles)
    {
        ++AnalysisWindowCount;
        auto* window = new Window(this, titles.initial, wxDefaultPosition, wxSize(700, 500), wxDEFAULT_FRAME_STYLE);
        FinishOpening(window, titles);
        return window;
    }

    // The text control showing the log.
    wxTextCtrl* GetLogWindow() const { return logWindow_; }
    // The pane holding it along the bottom edge; dragging its top edge
    // resizes it (the height is remembered).
    wxSashLayoutWindow* GetLogPane() const { return logPane_; }
    // Gives the log pane `height` pixels (at least 40), as a drag does.
    void SetLogHeight(int height);

private:
    void FinishOpening(wxMDIChildFrame* window, const AnalysisWindowTitles& titles);
    void CreateMainToolBar();
    void RestorePreviousLogTarget();
    // Asks the analysis windows to close, the active one first; stops at the
    // first that refuses. Returns false if one refused.
    bool CloseAnalysisWindows();

    void OnNewAnalysisWindow(wxCommandEvent& event);
    void OnNewNearImageWindow(wxCommandEvent& event);
    void OnSaveResult(wxCommandEvent& event);
    void OnAbout(wxCommandEvent& event);
    void OnExit(wxCommandEvent& event);
    void OnSize(wxSizeEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnCloseWindowKey(wxCommandEvent& event);
    void OnLogEdgeDragged(wxSashEvent& event);
    // Places the log pane and the windows above it.
    void LayOutLog();
    // The size the frame had when the program last ended.
    void RestoreSize();
    void RememberSize();

    int logHeight_ = 100;
    wxSashLayoutWindow* logPane_ = nullptr;
    SystemLogController* logTarget_ = nullptr;
    wxLog* previousLogTarget_ = nullptr;
    rarure::LogSink* previousLogSink_ = nullptr;
    bool logTargetInstalled_ = false;
    wxTextCtrl* logWindow_ = nullptr;
};
