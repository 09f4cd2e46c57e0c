// An analysis window's frame: its control panel and panes, and its life
// from construction to destruction. Running calculations, opening and saving,
// and the parameter dialog's flow have files of their own.
#include "windows/analysis_child.h"

#include <algorithm>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/panel.h>
#include <wx/richmsgdlg.h>
#include <wx/sizer.h>
#include <wx/splitter.h>
#include <wx/weakref.h>

#include "core/util/log.h"
#include "widgets/im_win.h"
#include "widgets/settings.h"
#include "windows/browser_dialog.h"

using namespace rarure;

namespace {

constexpr int kPanelWidth = 150;
constexpr int kPanelInitialHeight = 350;
// Until a pane shows an image it scrolls over 50 by 50 units of 20 pixels.
constexpr int kPaneScrollUnit = 20;
constexpr int kPaneScrollUnits = 50;
// Keeps a pane from being dragged or double-clicked away.
constexpr int kMinimumPaneSize = 20;

// Whether closing a window with unsaved results asks first ("Don't ask again"
// clears it).
const char kAskBeforeClosingKey[] = "/Questions/CloseWithUnsavedResults";

} // namespace

AnalysisChild::AnalysisChild(wxMDIParentFrame* parent, WindowKindId id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
    : wxMDIChildFrame(parent, id, title, pos, size, style, "frame"), number_(AnalysisWindowCount)
{
    toolbar_ = parent->GetToolBar();
    panel_ = new wxPanel(this, wxID_ANY, wxPoint(0, 0), wxSize(kPanelWidth, kPanelInitialHeight),
                         wxTAB_TRAVERSAL | wxNO_BORDER, "panel");
    panelSizer_ = new wxBoxSizer(wxVERTICAL);
    panel_->SetSizer(panelSizer_);

    Bind(wxEVT_SIZE, &AnalysisChild::OnSize, this);
    Bind(wxEVT_SPLITTER_SASH_POS_CHANGED, &AnalysisChild::OnSashMoved, this);
    Bind(wxEVT_SET_FOCUS, &AnalysisChild::OnFocus, this);
    Bind(wxEVT_ACTIVATE, &AnalysisChild::OnActivate, this);
    Bind(wxEVT_CLOSE_WINDOW, &AnalysisChild::OnClose, this);
    Bind(wxEVT_MENU, &AnalysisChild::OnCloseCommand, this, ID_CLOSE_WINDOW);
    Bind(wxEVT_MENU, &AnalysisChild::OnSaveCommand, this, ID_SAVE_RESULT);
}

AnalysisChild::~AnalysisChild()
{
    wxASSERT_MSG(!running_, "an analysis window was destroyed while its calculation ran");
}

wxButton* AnalysisChild::AddPanelButton(int id, const wxString& label, bool enabled)
{
    const bool first = panelSizer_->IsEmpty();
    auto* button = new wxButton(panel_, id, label);
    button->Enable(enabled);
    panelSizer_->Add(button, 0, wxALIGN_CENTER_HORIZONTAL | (first ? wxTOP | wxBOTTOM : 0), first ? 10 : 0);
    return button;
}

std::vector<ImWin*> AnalysisChild::CreatePanes(std::initializer_list<int> paneIds, bool dragEnabled)
{
    wxASSERT_MSG(paneIds.size() == 2 || paneIds.size() == 3, "an analysis window has two or three panes");
    wxASSERT_MSG(!outerSplitter_, "CreatePanes is called once");
    const auto newSplitter = [](wxWindow* parent) {
        auto* splitter = new wxSplitterWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxSP_3D,
                                              "splitter");
        splitter->SetMinimumPaneSize(kMinimumPaneSize);
        return splitter;
    };
    std::vector<ImWin*> panes;
    const auto newPane = [&](wxWindow* parent, int id) {
        auto* pane = new ImWin(parent, wxDefaultPosition, wxDefaultSize, id, dragEnabled);
        pane->SetScrollbars(kPaneScrollUnit, kPaneScrollUnit, kPaneScrollUnits, kPaneScrollUnits);
        panes.push_back(pane);
        return pane;
    };

    outerSplitter_ = newSplitter(this);
    const int* id = paneIds.begin();
    if (paneIds.size() == 2) {
        ImWin* left = newPane(outerSplitter_, id[0]);
        ImWin* right = newPane(outerSplitter_, id[1]);
        outerSplitter_->SplitVertically(left, right);
    } else {
        ImWin* top = newPane(outerSplitter_, id[0]);
        innerSplitter_ = newSplitter(outerSplitter_);
        ImWin* bottomLeft = newPane(innerSplitter_, id[1]);
        ImWin* bottomRight = newPane(innerSplitter_, id[2]);
        innerSplitter_->SplitVertically(bottomLeft, bottomRight);
        outerSplitter_->SplitHorizontally(top, innerSplitter_);
    }
    LayOut();
    return panes;
}

void AnalysisChild::LayOut()
{
    const wxSize client = GetClientSize();
    const int w = client.x;
    const int h = client.y;
    // Wider only where a control's text needs more at the platform's font.
    const int panelWidth = std::max(kPanelWidth, panelSizer_->CalcMin().x);
    panel_->SetSize(0, 0, panelWidth, h);
    panel_->Layout();
    if (outerSplitter_) {
        outerSplitter_->SetSize(panelWidth, 0, w - panelWidth, h);
        if (innerSplitter_) {
            outerSplitter_->SetSashPosition(h / 2);
            innerSplitter_->SetSashPosition((w - panelWidth) / 2);
        } else {
            outerSplitter_->SetSashPosition((w - panelWidth) / 2);
        }
    }
    Refresh();
}

void AnalysisChild::OnSize(wxSizeEvent&)
{
    // Laid out by hand; the frame's own layout would give all the space to
    // one child.
    LayOut();
}

void AnalysisChild::OnSashMoved(wxSplitterEvent&)
{
    Refresh(true);
}

void AnalysisChild::OnFocus(wxFocusEvent& event)
{
    EnableSaveCommand(SaveAvailable());
    event.Skip();
}

void AnalysisChild::OnActivate(wxActivateEvent& event)
{
    // Switching between the main frame's window tabs activates a window
    // without giving the frame itself the keyboard focus.
    if (event.GetActive())
        EnableSaveCommand(SaveAvailable());
    event.Skip();
}

void AnalysisChild::OnClose(wxCloseEvent& event)
{
    if (closing_)
        return;  // already counted and on its way
    if (running_ || handlersRunning_ > 0) {
        // The worker, or a handler waiting on a dialog of its own, still
        // uses this window: stay until it has returned.
        if (event.CanVeto()) {
            event.Veto();
            return;
        }
        // A run ends as if cancelled, a dialog of the window's as if closed;
        // the window goes after the handler that started it has returned.
        closing_ = true;
        --AnalysisWindowCount;
        EndModalDialogs(this);
        CloseBrowsers();
        return;
    }
    if (event.CanVeto() && !ConfirmClose()) {
        event.Veto();
        return;
    }
    CloseBrowsers();
    --AnalysisWindowCount;
    event.Skip();
}

bool AnalysisChild::ConfirmClose()
{
    if (askingToClose_)
        return false;  // a second close while the question is up
    if (ClosingWithProgram || !HasUnsavedResults() || !RememberedFlag(kAskBeforeClosingKey, true))
        return true;
    askingToClose_ = true;
    bool close = false;
    bool askNoMore = false;
    {
        // A close that cannot be vetoed while the question is up ends it,
        // and the window goes once this handler has returned.
        const HandlerScope scope(*this);
        wxRichMessageDialog question(this,
                                     wxString::Format("\"%s\" has results that were not saved. Close it anyway?",
                                                      GetTitle()),
                                     "Please confirm", wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION);
        question.ShowCheckBox("Don't ask again");
        close = question.ShowModal() == wxID_YES;
        askNoMore = question.IsCheckBoxChecked();
    }
    askingToClose_ = false;
    if (closing_)
        return false;  // on its way already
    // "Don't ask again" with Yes: from now on such windows close at once.
    // With No it keeps nothing: a window that could never be closed without
    // saving is not what it asks for.
    if (close && askNoMore)
        RememberFlag(kAskBeforeClosingKey, false);
    return close;
}

bool AnalysisChild::HasUnsavedResults() const
{
    return SaveAvailable() && !resultsSaved_;
}

void AnalysisChild::CloseBrowsers()
{
    BrowserDialog::CloseAll(this);
}

void AnalysisChild::EndModalDialogs(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        EndModalDialogs(child);
        if (auto* dialog = dynamic_cast<wxDialog*>(child); dialog && dialog->IsModal())
            dialog->EndModal(wxID_CANCEL);
    }
}

AnalysisChild::HandlerScope::~HandlerScope()
{
    if (--window_.handlersRunning_ == 0 && window_.closing_)
        window_.DestroyOnceHandlersReturned();
}

void AnalysisChild::DestroyOnceHandlersReturned()
{
    if (handlersRunning_ > 0 || destructionScheduled_)
        return;
    destructionScheduled_ = true;
    // Through the application, not this window's own queue: the window is
    // deleted at once (an MDI child is not deleted later as a frame is).
    wxWeakRef<wxWindow> window(this);
    wxTheApp->CallAfter([window] {
        if (window)
            window->Destroy();
    });
}

void AnalysisChild::OnCloseCommand(wxCommandEvent&)
{
    Close(false);
}

void AnalysisChild::LogClassSummary(const char* kind, std::size_t classes, std::size_t largest)
{
    LogPrintf("%zu %s %s, the largest with %zu %s.\n", classes, kind, classes == 1 ? "class" : "classes", largest,
              largest == 1 ? "object" : "objects");
}

void AnalysisChild::ShowClassAt(ImWin* pane, int x, int y, const std::function<Image(int, int)>& highlight)
{
    LogPrintf("Colouring equivalence class for subimage located at (x,y): (%d,%d) ...\n", x, y);
    pane->ShowImage(highlight(x, y));
    LogPrintf("Done.\n");
}
