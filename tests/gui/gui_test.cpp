/*
 * Drives the program's windows by building the events a user would cause and processing them at
 * once, so that a handler has finished when the sending function returns. Modal dialogs are
 * answered by hooks, while progress dialogs are watched and cancelled through the progress loop's
 * hook. Worker threads can be stopped at a log line, with a mutex and a condition variable between
 * them and the GUI thread, to make a cancel arrive at a known point. Helpers that install a hook
 * remove it in their destructor, so they must be in scope before the action starts and until it
 * ends.
 */
#include "gui_test.h"

#include <atomic>
#include <fstream>
#include <thread>

#include <wx/bookctrl.h>
#include <wx/button.h>
#include <wx/combobox.h>
#include <wx/config.h>
#include <wx/filename.h>
#include <wx/progdlg.h>
#include <wx/spinctrl.h>
#include <wx/statbox.h>
#include <wx/textctrl.h>
#include <wx/toolbar.h>
#include <wx/weakref.h>

#include "widgets/control_sizes.h"
#include "widgets/ids.h"
#include "widgets/im_win.h"
#include "app/main_app.h"
#include "core/util/log.h"
#include "windows/analysis_child.h"

using namespace rarure;

namespace {

// An array, not a pointer: NewLog takes its length with sizeof, which counts the closing zero byte
// as well (13, so 12 characters are cut off).
const char kInitialLog[] = "Log window.\n";

// Consulted after the hooks of wxTEST_DIALOG (hooks registered later come
// first).
class UnexpectedDialogGuard : public wxModalDialogHook {
public:
    bool allowReal = false;

protected:
    // wxID_NONE lets the dialog be shown as usual; any other value becomes the result of ShowModal
    // without the dialog appearing.
    int Enter(wxDialog* dialog) override
    {
        if (allowReal)
            return wxID_NONE;
        ADD_FAILURE() << "unexpected modal dialog \"" << dialog->GetTitle().utf8_string() << "\"";
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

UnexpectedDialogGuard gGuard;

} // namespace

// To be called before any wxTEST_DIALOG runs: as the oldest hook, the guard gets just the dialogs
// that no expectation has answered.
void InstallUnexpectedDialogGuard()
{
    gGuard.Register();
}

void RemoveUnexpectedDialogGuard()
{
    gGuard.Unregister();
}

RealModalDialogs::RealModalDialogs()
{
    // A plain flag, not a count, so these objects are not meant to be nested.
    gGuard.allowReal = true;
}

RealModalDialogs::~RealModalDialogs()
{
    gGuard.allowReal = false;
}

int ExpectMessageBox::OnInvoked(wxMessageDialog* dialog) const
{
    EXPECT_EQ(dialog->GetMessage().utf8_string(), text_);
    EXPECT_EQ(dialog->GetTitle().utf8_string(), caption_);
    // Tests give the answer as a style flag such as wxYES, but ShowModal returns an id such as
    // wxID_YES. Other values pass unchanged, so an id can be given directly.
    switch (answer_) {
    case wxYES: return wxID_YES;
    case wxNO: return wxID_NO;
    case wxCANCEL: return wxID_CANCEL;
    case wxOK: return wxID_OK;
    default: return answer_;
    }
}

int ExpectFileDialog::OnInvoked(wxFileDialog* dialog) const
{
    // Not fatal: the failure is recorded, and the dialog is still answered so that the test can go
    // on.
    EXPECT_NE(dynamic_cast<FileDialog*>(dialog), nullptr)
        << "use FileDialog (app/file_dialogs.h): GTK's own dialog loses the answer";
    dialog->SetPath(wxString::FromUTF8(path_));
    if (filterIndex_ >= 0)
        dialog->SetFilterIndex(filterIndex_);
    return answer_;
}

int ExpectDirDialog::OnInvoked(wxDirDialog* dialog) const
{
    EXPECT_NE(dynamic_cast<DirDialog*>(dialog), nullptr)
        << "use DirDialog (app/file_dialogs.h): GTK's own dialog loses the answer";
    dialog->SetPath(wxString::FromUTF8(path_));
    return answer_;
}

ProgressDialogWatch::ProgressDialogWatch(std::function<bool(int)> pressCancelWhen, std::function<void()> afterCancel)
{
    // The two functions are captured by value because the parameters are gone when the constructor
    // returns. `this` is captured too, so the hook may not outlive the object.
    SetProgressLoopHook([this, pressCancelWhen, afterCancel](wxProgressDialog& dialog, int progress) {
        // This call carries a marker instead of a progress value; returning here keeps it out of
        // `values` and away from the cancel condition.
        if (progress == kCancelPassedOn) {
            if (afterCancel)
                afterCancel();
            return;
        }
        title = dialog.GetTitle().utf8_string();
        const std::string shown = dialog.GetMessage().utf8_string();
        // Without a line break `end` is npos: the whole text is then the message and the status is
        // empty.
        const std::size_t end = shown.find('\n');
        message = shown.substr(0, end);
        // Compares with the last entry alone, so changes are recorded: A, A, B, A is kept as A, B,
        // A. Progress 0, 0, 3, 3, 7 likewise becomes 0, 3, 7.
        if (messages.empty() || messages.back() != message)
            messages.push_back(message);
        const std::string status = end == std::string::npos ? "" : shown.substr(end + 1);
        if (statuses.empty() || statuses.back() != status)
            statuses.push_back(status);
        if (values.empty() || values.back() != progress)
            values.push_back(progress);
        if (!cancelled && pressCancelWhen && pressCancelWhen(progress)) {
            // Set before the event is sent, so a round that ran from within its handling would not
            // press again.
            cancelled = true;
            // What the user's press does: the dialog's own Cancel handler.
            wxCommandEvent press(wxEVT_BUTTON, wxID_CANCEL);
            press.SetEventObject(dialog.FindWindow(wxID_CANCEL));
            dialog.ProcessWindowEvent(press);
        }
    });
}

ProgressDialogWatch::~ProgressDialogWatch()
{
    SetProgressLoopHook({});
}

std::function<bool(int)> AtProgress(int percent)
{
    // Not an equality test, because the progress may jump: AtProgress(5) accepts 7 when the rounds
    // see 0, 7, 12.
    return [percent](int progress) { return progress >= percent; };
}

bool WorkerHold::Holding() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return holding_;
}

void WorkerHold::Release()
{
    {
        // The inner scope gives the mutex back before the notification, so the woken worker can
        // take it at once.
        std::lock_guard<std::mutex> lock(mutex_);
        released_ = true;
    }
    changed_.notify_all();
}

std::function<bool(int)> WorkerHold::WhileHeld()
{
    return [this](int) { return Holding(); };
}

void WorkerHold::HoldOnce()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // Later calls pass straight through, so a worker that logs many lines stops at one of them.
    if (used_)
        return;
    used_ = true;
    holding_ = true;
    // The wait gives up the mutex, so Holding and Release can take it meanwhile. The condition is
    // tested before waiting too, so a release that came first means no wait, and after 10 seconds
    // the worker goes on by itself.
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return released_; });
    holding_ = false;
}

HoldFirstWorkerLine::HoldFirstWorkerLine()
{
    // Construct this before the calculation starts: previousWake_ gets its value only when
    // SetWorkerLogWakeUp returns, and the wake-up function calls it.
    previousWake_ = SetWorkerLogWakeUp([this] {
        HoldOnce();
        // Only now: the GUI thread's delivery would wait for the log the
        // held thread keeps locked.
        previousWake_();
    });
}

HoldFirstWorkerLine::~HoldFirstWorkerLine()
{
    // Comes first because a worker still held is waiting on this object's mutex and condition
    // variable.
    Release();
    SetWorkerLogWakeUp(previousWake_);
}

namespace {
// The log watch is a plain function without an object, so it finds the current HoldWorkerLine
// here; atomic, because worker threads read it while the GUI thread sets it.
std::atomic<HoldWorkerLine*> gHeldLine{nullptr};
}

HoldWorkerLine::HoldWorkerLine(std::string line) : line_(std::move(line))
{
    gHeldLine = this;
    SetLogWatch(&HoldWorkerLine::Watch);
}

HoldWorkerLine::~HoldWorkerLine()
{
    Release();
    SetLogWatch(nullptr);
    gHeldLine = nullptr;
}

void HoldWorkerLine::Watch(const std::string& text)
{
    HoldWorkerLine* held = gHeldLine.load();
    // rfind from position 0 can match only at the start, so this tests for a prefix without
    // searching the rest of the text.
    if (held && text.rfind(held->line_, 0) == 0)
        held->HoldOnce();
}

void PumpEvents()
{
    wxTheApp->ProcessPendingEvents();
    wxYield();
    // Idle processing deletes destroyed windows; run it once more in case
    // the yield above was cut short.
    wxTheApp->ProcessIdle();
}

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Pumping comes before the test and the test before the deadline, so the condition is
        // tried at least once, and one that came true during a slow last round still counts.
        PumpEvents();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "condition still false after " << timeout.count() << " ms";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void SendMenuCommand(wxWindow* target, int id)
{
    // A command event goes on to the parents when `target` does not handle it, so one sent to a
    // child window can reach the main frame.
    wxCommandEvent event(wxEVT_MENU, id);
    event.SetEventObject(target);
    target->ProcessWindowEvent(event);
}

void SendButton(wxButton* button)
{
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    // Sent directly, the event is handled even when the button is disabled; tests have to check
    // IsEnabled themselves.
    button->ProcessWindowEvent(event);
}

void SpinTo(wxSpinCtrl* spin, int value)
{
    spin->SetValue(value);
    wxSpinEvent event(wxEVT_SPINCTRL, spin->GetId());
    event.SetEventObject(spin);
    // Read back because the control keeps to its range: with a range of 1 to 10, SpinTo(spin, 50)
    // reports 10.
    event.SetPosition(spin->GetValue());
    spin->ProcessWindowEvent(event);
}

void ChooseEntry(wxComboBox* box, const wxString& entry)
{
    // Selecting from code sends no event, so it is built below from what the box then holds.
    box->SetStringSelection(entry);
    wxCommandEvent event(wxEVT_COMBOBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(box->GetSelection());
    event.SetString(box->GetValue());
    box->ProcessWindowEvent(event);
}

void ClickPane(ImWin* pane, int x, int y)
{
    // From image pixel to pane position: with the image at offset (5, 5), pixel (9, 6) is at (14,
    // 11), and after scrolling 10 pixels to the right at (4, 11).
    const wxPoint at = pane->CalcScrolledPosition(pane->ImageOffset() + wxPoint(x, y));
    wxMouseEvent press(wxEVT_LEFT_DOWN);
    press.SetPosition(at);
    press.SetEventObject(pane);
    pane->ProcessWindowEvent(press);
}

void FocusWindow(wxWindow* window)
{
    wxFocusEvent focus(wxEVT_SET_FOCUS, window->GetId());
    focus.SetEventObject(window);
    window->ProcessWindowEvent(focus);
}

void PressEscape(wxWindow* window)
{
    wxKeyEvent key(wxEVT_CHAR_HOOK);
    key.m_keyCode = WXK_ESCAPE;
    key.SetEventObject(window);
    window->ProcessWindowEvent(key);
}

void ExpectDialogStyle(wxDialog* dialog)
{
    const std::string name = dialog->GetName().utf8_string();
    const long style = dialog->GetWindowStyleFlag();
    EXPECT_TRUE(style & wxCAPTION) << name << ": no title bar";
    EXPECT_TRUE(style & wxSYSTEM_MENU) << name << ": no system menu";
    EXPECT_TRUE(style & wxCLOSE_BOX) << name << ": no close box";
    EXPECT_FALSE(style & (wxBORDER_SIMPLE | wxBORDER_NONE)) << name << ": a border style that strips the title bar";
#ifdef __WXGTK__
    // This member exists in the GTK port alone, hence the #ifdef.
    EXPECT_NE(dialog->m_gdkDecor, 0) << name << ": GTK shows it without decorations";
#endif
}

namespace {

std::string Describe(wxWindow* window)
{
    return wxString(window->GetClassInfo()->GetClassName()).utf8_string() + " \"" +
           window->GetLabel().utf8_string() + "\" at (" + std::to_string(window->GetPosition().x) + ", " +
           std::to_string(window->GetPosition().y) + ") " + std::to_string(window->GetSize().x) + "x" +
           std::to_string(window->GetSize().y);
}

// Frames drawn around other controls may overlap them.
bool IsFrame(wxWindow* window)
{
    return dynamic_cast<wxStaticBox*>(window) != nullptr;
}

} // namespace

void ExpectControlsFit(wxWindow* window)
{
    // A notebook's pages are placed by the notebook itself, below its tabs.
    const bool book = dynamic_cast<wxBookCtrlBase*>(window) != nullptr;
    // Starts at (0, 0), like the children's rectangles, which are relative to their parent's
    // client area.
    const wxRect client(window->GetClientSize());
    std::vector<wxWindow*> shown;
    for (wxWindow* child : window->GetChildren()) {
        // Dialogs and frames can be children too, but they are placed on the screen, not inside
        // this window.
        if (child->IsShown() && !child->IsTopLevel())
            shown.push_back(child);
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        wxWindow* child = shown[i];
        const wxRect rect = child->GetRect();
        wxSize needed = child->GetBestSize();
        if (auto* text = dynamic_cast<wxTextCtrl*>(child)) {
            // Its whole text, in width, and at least a line of it.
            needed = wxSize(TextFieldSizeFor(text, text->GetValue()).x, text->GetTextExtent("0").y);
        }
        if (!IsFrame(child)) {
            EXPECT_GE(rect.width, needed.x) << Describe(child) << " is narrower than its " << needed.x;
            EXPECT_GE(rect.height, needed.y) << Describe(child) << " is lower than its " << needed.y;
        }
        if (!book) {
            EXPECT_TRUE(client.Contains(rect)) << Describe(child) << " reaches out of " << Describe(window);
        }
        // Starting at i + 1 looks at each pair once, which is enough because overlapping is
        // mutual.
        for (size_t j = i + 1; j < shown.size(); ++j) {
            if (!IsFrame(child) && !IsFrame(shown[j])) {
                EXPECT_FALSE(rect.Intersects(shown[j]->GetRect()))
                    << Describe(child) << " overlaps " << Describe(shown[j]);
            }
        }
        // Goes on into frames and notebook pages as well; hidden children were left out above, and
        // with them all they contain.
        ExpectControlsFit(child);
    }
}

ScratchDir::ScratchDir()
{
    const wxString file = wxFileName::CreateTempFileName("rarure-test");
    // The call above creates an empty file to reserve the name, which has to go before a directory
    // can take its place.
    wxRemoveFile(file);
    wxFileName::Mkdir(file);
    dir_ = file.utf8_string();
}

ScratchDir::~ScratchDir()
{
    wxFileName::Rmdir(wxString::FromUTF8(dir_), wxPATH_RMDIR_RECURSIVE);
}

std::string ScratchDir::Path(const std::string& name) const
{
    return dir_ + "/" + name;
}

std::string FileStart(const std::string& path, size_t count)
{
    std::ifstream file(path, std::ios::binary);
    std::string bytes(count, '\0');
    file.read(bytes.data(), static_cast<std::streamsize>(count));
    // Cuts the buffer to what was read; a file that cannot be opened gives an empty string.
    bytes.resize(static_cast<size_t>(file.gcount()));
    return bytes;
}

TestAnalysisWindow::TestAnalysisWindow(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos,
                                       const wxSize& size, long style)
    : wxMDIChildFrame(parent, wxID_ANY, title, pos, size, style, "frame"), number(AnalysisWindowCount)
{
    Bind(wxEVT_CLOSE_WINDOW, [this](wxCloseEvent& event) {
        // A forced close, such as the one in TearDown, cannot be vetoed and goes through even with
        // refuseClose set. A refused close returns before the count is lowered.
        if (refuseClose && event.CanVeto()) {
            event.Veto();
            return;
        }
        --AnalysisWindowCount;
        // Lets the default handler destroy the window.
        event.Skip();
    });
}

void MainFrameTest::SetUp()
{
    // Every test starts as a first session: nothing remembered.
    if (wxConfigBase* store = wxConfigBase::Get(false))
        store->DeleteAll();
    frame = CreateMainFrame();
    // Becomes null when the frame is destroyed, whereas `frame` keeps its old address.
    frameAlive_ = frame;
    PumpEvents();
}

void MainFrameTest::TearDown()
{
    // A test may have closed the frame already.
    if (frameAlive_ && !wxPendingDelete.Member(frame))
        frame->Close(true);
    // Close merely schedules the deletion, which happens in the idle processing that WaitUntil
    // runs.
    WaitUntil([&] { return !frameAlive_; });
    EXPECT_EQ(AnalysisWindowCount, 0) << "an analysis window was left open or not counted down";
    // Set back so that one window left open does not fail the following tests in the same process.
    AnalysisWindowCount = 0;
}

std::string MainFrameTest::LogText() const
{
    return frame->GetLogWindow()->GetValue().utf8_string();
}

bool MainFrameTest::SaveToolEnabled() const
{
    return frame->GetToolBar()->GetToolEnabled(ID_SAVE_RESULT);
}

std::string MainFrameTest::NewLog() const
{
    const std::string text = LogText();
    EXPECT_EQ(text.rfind(kInitialLog, 0), 0u) << "the log window lost its first line";
    // The min keeps substr from throwing when the log is shorter than its first line.
    return text.substr(std::min(text.size(), sizeof kInitialLog - 1));
}
