#include "app/system_mdi.h"

#include <algorithm>
#include <vector>

#include <wx/accel.h>
#include <wx/laywin.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/spinctrl.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>

#include "widgets/dialog_style.h"
#include "app/gen_dialog.h"
#include "widgets/ids.h"
#include "widgets/resources.h"
#include "widgets/settings.h"
#include "app/sel_ni.h"
#include "app/system_log_controller.h"
#include "core/util/log.h"
#include "windows/mdi_dis_child.h"
#include "windows/mdi_eq_child.h"
#include "windows/mdi_nbd_child.h"
#include "windows/mdi_se_child.h"
#include "windows/mdi_tol_child.h"
#include "windows/mdi_tol_ni_child.h"
#include "windows/mdi_tol_ni_child_cbir.h"

using namespace rarure;

namespace {

// The log window's colour: a light blue that sets it apart from the panes.
const wxColour kLogWindowColour(173, 188, 249);

// The log pane's height until the user drags its top edge, and the least
// height it keeps, and leaves the windows above it.
constexpr int kLogHeight = 100;
constexpr int kLeastLogHeight = 40;
constexpr int kLeastWindowsHeight = 60;

const char kLogHeightKey[] = "/MainWindow/LogHeight";
const char kWidthKey[] = "/MainWindow/Width";
const char kHeightKey[] = "/MainWindow/Height";
const char kMaximizedKey[] = "/MainWindow/Maximized";

// Whether typed characters go to `window`: a text field (editable or not, the
// log too), a combo box or a spin control.
bool TakesTypedText(wxWindow* window)
{
    return dynamic_cast<wxTextEntry*>(window) != nullptr || dynamic_cast<wxSpinCtrlBase*>(window) != nullptr;
}

struct ToolEntry {
    int id;
    const char* bitmap;
    const char* tooltip;
};

// In toolbar order.
const ToolEntry kTools[] = {
    {ID_NEW_EQ_WINDOW, "iconEQ", "New equiv. class window"},
    {ID_NEW_TOL_WINDOW, "iconTOL", "New tol. class window"},
    {ID_NEW_SEG_EVAL_WINDOW, "iconSE", "New seg. eval. window"},
    {ID_NEW_NEAR_IMAGE_WINDOW, "iconNI", "New near image window"},
    {ID_NEW_NBD_WINDOW, "iconNBD", "New neigh. window"},
    {ID_NEW_FEATURE_DISPLAY_WINDOW, "iconDIS", "New feature display window"},
    {ID_SAVE_RESULT, "iconS", "Save result"},
};

} // namespace

wxMenuBar* NewMainMenuBar()
{
    auto* file = new wxMenu;
    file->Append(ID_NEW_EQ_WINDOW, "New &equiv. class window\tAlt-E",
                 "Create a new window for calculating image equivalence classes.");
    file->Append(ID_NEW_TOL_WINDOW, "New &tol. class window\tAlt-T",
                 "Create a new window for calculating image tolerance classes.");
    file->Append(ID_NEW_SEG_EVAL_WINDOW, "New seg. ev&al. window\tAlt-A",
                 "Create a new window for segmentation evaluation.");
    file->Append(ID_NEW_NEAR_IMAGE_WINDOW, "New &near image window\tAlt-N",
                 "Create a new window for measuring the nearness of images.");
    file->Append(ID_NEW_NBD_WINDOW, "New neigh&bourhood window\tAlt-B",
                 "Create a new neigh window for finding image neighbourhoods.");
    file->Append(ID_NEW_FEATURE_DISPLAY_WINDOW, "New feature &display window\tAlt-D",
                 "Create a new window for observing the results of a probe function.");
    file->Append(ID_SAVE_RESULT, "&Save result\tAlt-S", "");
    // Shift+C closes too, through the accelerator table, where it is not
    // typed; a menu label would make the toolkit take it even in a field.
    file->Append(ID_CLOSE_WINDOW, "Close window\tCtrl+W", "Close this window");
    file->Append(ID_EXIT, "E&xit\tAlt-X", "Quit program.");

    auto* help = new wxMenu;
    help->Append(ID_ABOUT, "&About", "");

    auto* bar = new wxMenuBar;
    bar->Append(file, "&File");
    bar->Append(help, "&Help");
    bar->Enable(ID_SAVE_RESULT, false);
    return bar;
}

SystemMDI::SystemMDI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                     const wxSize& size, long style)
    : wxMDIParentFrame(parent, id, title, pos, size, style, "frame")
{
    SetIcon(LoadIconResource("iconSys"));
    SetMenuBar(NewMainMenuBar());
    CreateMainToolBar();
    CreateStatusBar(1);

    // The log sits in a pane whose top edge the user drags to resize it.
    logPane_ = new wxSashLayoutWindow(this, ID_LOG_PANE, wxDefaultPosition, wxDefaultSize,
                                      wxSW_3DSASH | wxCLIP_CHILDREN, "logPane");
    logPane_->SetOrientation(wxLAYOUT_HORIZONTAL);
    logPane_->SetAlignment(wxLAYOUT_BOTTOM);
    logPane_->SetSashVisible(wxSASH_TOP, true);
    logPane_->SetMinimumSizeY(kLeastLogHeight);
    logWindow_ = new wxTextCtrl(logPane_, wxID_ANY, "Log window.\n", wxDefaultPosition, wxDefaultSize,
                                wxTE_MULTILINE | wxTE_READONLY | wxSUNKEN_BORDER, wxDefaultValidator, "text");
    logWindow_->SetBackgroundColour(kLogWindowColour);
    logTarget_ = new SystemLogController(logWindow_);
    previousLogTarget_ = wxLog::SetActiveTarget(logTarget_);
    previousLogSink_ = rarure::SetLogSink(logTarget_);
    logTargetInstalled_ = true;
    SetLogHeight(RememberedNumber(kLogHeightKey, kLogHeight));
    RestoreSize();

    wxAcceleratorEntry keys[] = {
        {wxACCEL_ALT, 'E', ID_NEW_EQ_WINDOW},
        {wxACCEL_ALT, 'T', ID_NEW_TOL_WINDOW},
        {wxACCEL_ALT, 'A', ID_NEW_SEG_EVAL_WINDOW},
        {wxACCEL_ALT, 'N', ID_NEW_NEAR_IMAGE_WINDOW},
        {wxACCEL_ALT, 'X', ID_EXIT},
        {wxACCEL_ALT, 'S', ID_SAVE_RESULT},
        {wxACCEL_SHIFT, 'C', ID_CLOSE_WINDOW_KEY},
        {wxACCEL_CTRL, 'W', ID_CLOSE_WINDOW},
        {wxACCEL_ALT, 'D', ID_NEW_FEATURE_DISPLAY_WINDOW},
        {wxACCEL_ALT, 'B', ID_NEW_NBD_WINDOW},
    };
    SetAcceleratorTable(wxAcceleratorTable(WXSIZEOF(keys), keys));

    Bind(wxEVT_MENU, &SystemMDI::OnExit, this, ID_EXIT);
    Bind(wxEVT_MENU, &SystemMDI::OnNewAnalysisWindow, this, ID_NEW_EQ_WINDOW);
    Bind(wxEVT_MENU, &SystemMDI::OnNewAnalysisWindow, this, ID_NEW_SEG_EVAL_WINDOW);
    Bind(wxEVT_MENU, &SystemMDI::OnNewAnalysisWindow, this, ID_NEW_TOL_WINDOW);
    Bind(wxEVT_MENU, &SystemMDI::OnNewNearImageWindow, this, ID_NEW_NEAR_IMAGE_WINDOW);
    Bind(wxEVT_MENU, &SystemMDI::OnNewAnalysisWindow, this, ID_NEW_NBD_WINDOW);
    Bind(wxEVT_MENU, &SystemMDI::OnNewAnalysisWindow, this, ID_NEW_FEATURE_DISPLAY_WINDOW);
    Bind(wxEVT_MENU, &SystemMDI::OnSaveResult, this, ID_SAVE_RESULT);
    Bind(wxEVT_MENU, &SystemMDI::OnAbout, this, ID_ABOUT);
    Bind(wxEVT_MENU, &SystemMDI::OnCloseWindowKey, this, ID_CLOSE_WINDOW_KEY);
    Bind(wxEVT_SASH_DRAGGED, &SystemMDI::OnLogEdgeDragged, this, ID_LOG_PANE);
    Bind(wxEVT_SIZE, &SystemMDI::OnSize, this);
    Bind(wxEVT_CLOSE_WINDOW, &SystemMDI::OnClose, this);
}

SystemMDI::~SystemMDI()
{
    // The log window goes first; nothing may be appended to it afterwards.
    RestorePreviousLogTarget();
    delete logTarget_;
    logWindow_->Destroy();
}

void SystemMDI::CreateMainToolBar()
{
    wxToolBar* toolbar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxNO_BORDER, wxID_ANY, "toolbar");
    for (const ToolEntry& tool : kTools)
        toolbar->AddTool(tool.id, "", LoadBitmapResource(tool.bitmap), tool.tooltip);
    toolbar->SetToolBitmapSize(wxSize(48, 48));
    toolbar->Realize();
    toolbar->SetToolDisabledBitmap(ID_SAVE_RESULT, LoadBitmapResource("iconSG"));
    toolbar->EnableTool(ID_SAVE_RESULT, false);
}

void SystemMDI::FinishOpening(wxMDIChildFrame* window, const AnalysisWindowTitles& titles)
{
    window->SetTitle(wxString::Format(titles.numbered, AnalysisWindowCount));
    window->SetIcon(LoadIconResource("iconF"));
    window->SetMenuBar(NewMainMenuBar());
    window->Show(true);
}

void SystemMDI::OnNewAnalysisWindow(wxCommandEvent& event)
{
    // Each analysis window is opened here with one line,
    // OpenAnalysisWindow<Class>(titles), as it joins the program.
    switch (event.GetId()) {
    case ID_NEW_EQ_WINDOW:
        OpenAnalysisWindow<MdiEqChild>(kEqClassWindowTitles);
        break;
    case ID_NEW_FEATURE_DISPLAY_WINDOW:
        OpenAnalysisWindow<MdiDisChild>(kFeatureDisplayWindowTitles);
        break;
    case ID_NEW_TOL_WINDOW:
        OpenAnalysisWindow<MdiTolChild>(kTolClassWindowTitles);
        break;
    case ID_NEW_SEG_EVAL_WINDOW:
        OpenAnalysisWindow<MdiSEChild>(kSegEvalWindowTitles);
        break;
    case ID_NEW_NBD_WINDOW:
        OpenAnalysisWindow<MdiNbdChild>(kNeighbourhoodWindowTitles);
        break;
    default:
        break;
    }
}

void SystemMDI::OnNewNearImageWindow(wxCommandEvent&)
{
    const wxPoint frame = GetPosition();
    const wxSize frameSize = GetSize();
    SelNI dialog(this, ID_SELNI_DIALOG, "Select type of Comparison",
                 wxPoint(frame.x + frameSize.x / 2 - 125, frame.y + frameSize.y / 2 - 65), wxSize(250, 130),
                 kDialogStyle, "Sel_Dialog");
    dialog.ShowModal();
    switch (dialog.GetChoice()) {
    case 1:   // a pair of images
        OpenAnalysisWindow<MdiTolNIChild>(kNearImagePairWindowTitles);
        break;
    case 0:   // a query image with a directory
        OpenAnalysisWindow<MdiTolNIChildCBIR>(kNearImageQueryWindowTitles);
        break;
    case -1:  // closed through the title bar: nothing opens
    default:
        break;
    }
}

void SystemMDI::OnSaveResult(wxCommandEvent&)
{
    // The toolbar belongs to this frame, so its "Save result" arrives here
    // and goes on to the active analysis window.
    if (auto* window = dynamic_cast<AnalysisWindow*>(GetActiveChild()))
        window->SaveResults();
}

void SystemMDI::OnAbout(wxCommandEvent&)
{
    GenDialog about(this, wxID_ANY, "About Rarure Ruduzi", wxDefaultPosition, wxSize(450, 380),
                    kDialogStyle, "aboutDialog");
    about.ShowModal();
}

void SystemMDI::OnExit(wxCommandEvent&)
{
    Close(false);
}

void SystemMDI::OnSize(wxSizeEvent&)
{
    LayOutLog();
}

void SystemMDI::LayOutLog()
{
    // The log pane along the bottom, the analysis windows above it; a log
    // taller than the frame leaves the windows their least height.
    const int height = std::max(kLeastLogHeight, std::min(logHeight_, GetClientSize().y - kLeastWindowsHeight));
    logPane_->SetDefaultSize(wxSize(GetClientSize().x, height));
    wxLayoutAlgorithm().LayoutMDIFrame(this);
}

void SystemMDI::SetLogHeight(int height)
{
    logHeight_ = std::max(kLeastLogHeight, height);
    LayOutLog();
}

void SystemMDI::OnLogEdgeDragged(wxSashEvent& event)
{
    if (event.GetDragStatus() == wxSASH_STATUS_OUT_OF_RANGE)
        return;
    SetLogHeight(std::min(event.GetDragRect().height, GetClientSize().y - kLeastWindowsHeight));
    RememberNumber(kLogHeightKey, logHeight_);
}

void SystemMDI::RestoreSize()
{
    const long width = RememberedNumber(kWidthKey, 0);
    const long height = RememberedNumber(kHeightKey, 0);
    // No larger than the screen it comes back on.
    const wxSize screen = wxGetDisplaySize();
    if (width >= 200 && height >= 150)
        SetSize(wxSize(std::min<int>(width, screen.x), std::min<int>(height, screen.y)));
    if (RememberedFlag(kMaximizedKey, false))
        Maximize();
}

void SystemMDI::RememberSize()
{
    RememberFlag(kMaximizedKey, IsMaximized());
    if (IsMaximized() || IsIconized())
        return;  // the size to come back to is the one before
    RememberNumber(kWidthKey, GetSize().x);
    RememberNumber(kHeightKey, GetSize().y);
}

void SystemMDI::OnCloseWindowKey(wxCommandEvent& event)
{
    // Where characters are typed, Shift+C is a capital C: it goes on to the
    // field and closes nothing.
    if (TakesTypedText(wxWindow::FindFocus())) {
        event.Skip();
        return;
    }
    if (wxMDIChildFrame* window = GetActiveChild())
        window->Close(false);
}

void SystemMDI::OnClose(wxCloseEvent& event)
{
    if (event.CanVeto() && AnalysisWindowCount > 0) {
        const wxString question =
            wxString::Format(AnalysisWindowCount == 1 ? "%d window still open, close anyway?"
                                                      : "%d windows still open, close anyway?",
                             AnalysisWindowCount);
        if (wxMessageBox(question, "Please confirm", wxYES_NO | wxICON_QUESTION, nullptr) != wxYES) {
            event.Veto();
            return;
        }
    }
    RememberSize();
    RestorePreviousLogTarget();
    // The question above was the one question: the windows ask none of their own.
    ClosingWithProgram = true;
    CloseAnalysisWindows();
    ClosingWithProgram = false;
    event.Skip();  // wx destroys the frame, which ends the program
}

void SystemMDI::RestorePreviousLogTarget()
{
    if (!logTargetInstalled_)
        return;
    logTargetInstalled_ = false;
    // Messages workers logged so far still belong in the log window.
    FlushWorkerLogMessages();
    wxLog::SetActiveTarget(previousLogTarget_);
    rarure::SetLogSink(previousLogSink_);
}

bool SystemMDI::CloseAnalysisWindows()
{
    // Closed windows stay alive until the next idle time, so work from a
    // list taken now rather than from the active window after each close.
    std::vector<wxMDIChildFrame*> windows;
    wxMDIChildFrame* active = GetActiveChild();
    if (dynamic_cast<AnalysisWindow*>(active))
        windows.push_back(active);
    for (wxWindow* child : GetClientWindow()->GetChildren()) {
        auto* frame = dynamic_cast<wxMDIChildFrame*>(child);
        if (frame && frame != active && dynamic_cast<AnalysisWindow*>(frame))
            windows.push_back(frame);
    }
    for (wxMDIChildFrame* window : windows) {
        if (!window->Close(false))
            return false;
    }
    return true;
}
