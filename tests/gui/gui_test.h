#pragma once

// The GUI test harness: real windows of the program under Xvfb.
//
// gui_test_main.cpp starts the real application (MainApp: wxEntryStart,
// CallOnInit, so the program's own main frame exists as the top window), turns
// every wx assertion into a test failure, answers any modal dialog that a test
// did not expect with Cancel (and fails the test), then runs GoogleTest.
// Each test runs in a process of its own under ctest (label "gui"), on an
// Xvfb server of its own (with-own-display), so tests may run side by side:
// the pointer moves, key presses and focus of a test reach no other test.
//
// How to write a GUI test:
// - Derive the fixture from MainFrameTest: `frame` is a fresh main frame,
//   built as the program builds it; it is closed (forced) and gone after the
//   test, and AnalysisWindowCount is checked to be back at 0.
// - Drive windows with the events a user would cause: SendMenuCommand(window,
//   id) for menu and toolbar commands, SendButton(button) for buttons,
//   SpinTo(spin, n) and ChooseEntry(box, text) for spin controls and combo
//   boxes, mouse
//   events through ProcessWindowEvent for image panes. Call a window's focus
//   handler directly: Xvfb has no window manager to move the focus.
// - Read what the user sees: LogText() (the whole log window), NewLog() (what
//   was logged since the frame was built, without "Log window.\n").
// - Answer modal dialogs with wxTEST_DIALOG(code, expectations...):
//     wxExpectModal<wxMessageDialog>(wxNO)          any message box, answer No
//     ExpectMessageBox(wxYES, "text", "caption")    checks text and caption
//     ExpectFileDialog("/path/out.png", 2)          path and filter index
//     ExpectDirDialog("/path/dir")
//     ExpectModalDo<FeatDialog>([](FeatDialog* d) { ...; return wxID_OK; })
//     ExpectClosedByTitleBar<SelNI>()               close box: close event
//     ExpectModalDo<wxDialog>(...)                  whatever dialog comes
//   Message boxes (native on GTK) are answered by the hooks as they are.
//   File and directory dialogs must be the program's FileDialog and DirDialog
//   (app/file_dialogs.h): GTK's native ones forget a path set by the hook.
//   An expected dialog that does not appear fails the test. To show a dialog
//   for real (ShowModal really runs its loop) and end it from a CallAfter,
//   put a RealModalDialogs object in scope. wxProgressDialog is not shown
//   through ShowModal, so no hook sees it: it really appears, and the
//   progress loop runs as it does for the user.
// - Calculations: a window's RunCalculation returns only after its worker has
//   returned and its lines are in the log, so the results (or the cancel
//   lines) are there right after the command that started it. To cancel, put
//   a ProgressDialogWatch in scope: through the progress loop's one test
//   seam (SetProgressLoopHook in windows/analysis_child.h, empty in the
//   program) it records the progress dialog's title and message and presses
//   its real Cancel button in the first round its condition accepts
//   (AtProgress(p)). The seam runs before the round's update, so a cancel in
//   the first round wins even over a worker that has already finished, and
//   once more after the window has passed a cancel on. To cancel an engine
//   while it runs, whatever the machine's speed, hold its worker at its first
//   log line with HoldFirstWorkerLine (see there). The tolerance engines'
//   cancel (terminate-threads) logs on the GUI thread before the worker is
//   let go, so it cannot be held that way: there the search threads alone
//   raise the progress, and AtProgress(1) on a search far longer than its
//   first percent (LongRun in tolerance_test_helpers.h) cancels while they
//   work.
// - Wait for background work with WaitUntil(condition): it runs the event
//   loop (so CallAfter, idle and pending deletions happen) until the
//   condition holds, and fails the test after the timeout. Lines that worker
//   threads log reach the log window through the event loop, so
//   WaitUntil([&] { return NewLog().find("Done.\n") != std::string::npos; })
//   waits for them.
// - Open an analysis window the way the main frame does with
//   frame->OpenAnalysisWindow<Window>(titles); TestAnalysisWindow is a
//   minimal one for tests of the shell itself.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/mdi.h>
#include <wx/modalhook.h>
#include <wx/weakref.h>


// Our hook class for wxTEST_DIALOG: failures become GoogleTest failures at
// the line of the wxTEST_DIALOG, and a dialog nobody expected is cancelled
// instead of blocking the test.
class GuiTestModalHook;
#define wxTEST_DIALOG_HOOK_CLASS GuiTestModalHook
#include <wx/testing.h>

#include "widgets/analysis_window.h"
#include "widgets/file_dialogs.h"
#include "windows/browser_dialog.h"
#include "app/system_mdi.h"

class ImWin;
class wxButton;
class wxComboBox;
class wxSpinCtrl;

class GuiTestModalHook : public wxTestingModalHook {
public:
    GuiTestModalHook(const char* file, int line, const char* func)
        : wxTestingModalHook(file, line, func), file_(file), line_(line)
    {
    }

protected:
    int Enter(wxDialog* dialog) override
    {
        const int answer = wxTestingModalHook::Enter(dialog);
        return answer == wxID_NONE ? wxID_CANCEL : answer;
    }

    void ReportFailure(const wxString& message) override
    {
        ADD_FAILURE_AT(file_, line_) << message.utf8_string();
    }

private:
    const char* file_;
    int line_;
};

// A message box with exactly this text and caption, answered with `answer`
// (wxYES, wxNO, wxOK, wxCANCEL).
class ExpectMessageBox : public wxExpectModalBase<wxMessageDialog, ExpectMessageBox> {
public:
    ExpectMessageBox(int answer, std::string text, std::string caption)
        : answer_(answer), text_(std::move(text)), caption_(std::move(caption))
    {
    }

protected:
    int OnInvoked(wxMessageDialog* dialog) const override;

private:
    int answer_;
    std::string text_;
    std::string caption_;
};

// A FileDialog answered with `path` and, unless -1, the filter index chosen.
class ExpectFileDialog : public wxExpectModalBase<wxFileDialog, ExpectFileDialog> {
public:
    explicit ExpectFileDialog(std::string path, int filterIndex = -1, int answer = wxID_OK)
        : path_(std::move(path)), filterIndex_(filterIndex), answer_(answer)
    {
    }

protected:
    int OnInvoked(wxFileDialog* dialog) const override;

private:
    std::string path_;
    int filterIndex_;
    int answer_;
};

// A DirDialog answered with `path`.
class ExpectDirDialog : public wxExpectModalBase<wxDirDialog, ExpectDirDialog> {
public:
    explicit ExpectDirDialog(std::string path, int answer = wxID_OK) : path_(std::move(path)), answer_(answer) {}

protected:
    int OnInvoked(wxDirDialog* dialog) const override;

private:
    std::string path_;
    int answer_;
};

// A dialog of class T handled by `action`, which may inspect and fill it and
// returns what ShowModal returns (wxID_OK, wxID_CANCEL, ...).
template <class T>
class ExpectModalDo : public wxExpectModalBase<T, ExpectModalDo<T>> {
public:
    explicit ExpectModalDo(std::function<int(T*)> action) : action_(std::move(action)) {}

protected:
    int OnInvoked(T* dialog) const override { return action_(dialog); }

private:
    std::function<int(T*)> action_;
};

// A dialog of class T closed through its title bar's close box: it gets the
// close event a window manager would send; ShowModal returns wxID_CANCEL.
template <class T>
class ExpectClosedByTitleBar : public wxExpectModalBase<T, ExpectClosedByTitleBar<T>> {
protected:
    int OnInvoked(T* dialog) const override
    {
        dialog->Close();
        return wxID_CANCEL;
    }
};

// While one exists, modal dialogs that no wxTEST_DIALOG answers are shown for
// real instead of failing the test; end them from a CallAfter.
class RealModalDialogs {
public:
    RealModalDialogs();
    ~RealModalDialogs();
    RealModalDialogs(const RealModalDialogs&) = delete;
    RealModalDialogs& operator=(const RealModalDialogs&) = delete;
};

// Watches the progress dialogs of the calculations run while it exists (see
// the top of this file). `pressCancelWhen`, if given, runs in every round of
// the progress loop with the progress value, while the calculation is in
// progress; Cancel is pressed in the first round for which it returns true.
// `afterCancel`, if given, runs once the window has passed that cancel on to
// its calculation.
class ProgressDialogWatch {
public:
    explicit ProgressDialogWatch(std::function<bool(int progress)> pressCancelWhen = {},
                                 std::function<void()> afterCancel = {});
    ~ProgressDialogWatch();
    ProgressDialogWatch(const ProgressDialogWatch&) = delete;
    ProgressDialogWatch& operator=(const ProgressDialogWatch&) = delete;

    std::string title;     // of the last dialog seen
    std::string message;   // its first line: the window's message
    // The lines under it (the stage, the times), each text once, in the order shown.
    std::vector<std::string> statuses;
    std::vector<std::string> messages;  // each first line once, in the order shown
    std::vector<int> values;  // the progress values shown, each change once
    bool cancelled = false;
};

// For ProgressDialogWatch: Cancel once the progress has reached `percent`
// (0: in the first round).
std::function<bool(int progress)> AtProgress(int percent);

// A worker thread stopped once at a chosen point until Release (or 10
// seconds), so that a Cancel pressed meanwhile reaches the calculation there,
// whatever the speed of the machine:
//     HoldWorkerLine hold("Comparing query image with image b.png");
//     ProgressDialogWatch watch(hold.WhileHeld(), [&] { hold.Release(); });
class WorkerHold {
public:
    WorkerHold() = default;
    WorkerHold(const WorkerHold&) = delete;
    WorkerHold& operator=(const WorkerHold&) = delete;

    bool Holding() const;
    void Release();
    // For ProgressDialogWatch: true while a worker is held.
    std::function<bool(int progress)> WhileHeld();

protected:
    ~WorkerHold() = default;
    // The calling worker waits here for the release, the first time only.
    void HoldOnce();

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool used_ = false;
    bool holding_ = false;
    bool released_ = false;
};

// Holds the worker thread that logs the first worker line while this exists,
// right in its LogPrintf. An engine logs its first line as its run starts.
// The held thread keeps the log locked: the GUI thread must log nothing
// until the release, which fits the stop-message cancel (its line comes
// after the cancel is passed on) but not the terminate-threads one.
class HoldFirstWorkerLine : public WorkerHold {
public:
    HoldFirstWorkerLine();
    ~HoldFirstWorkerLine();

private:
    std::function<void()> previousWake_;
};

// Holds the worker thread that logs a message beginning with `line`, in its
// LogPrintf before the log takes the message; the log stays free meanwhile,
// so the GUI thread may log. One at a time.
class HoldWorkerLine : public WorkerHold {
public:
    explicit HoldWorkerLine(std::string line);
    ~HoldWorkerLine();

private:
    static void Watch(const std::string& text);

    std::string line_;
};

// Installed by the test main: from then on a modal dialog that no test
// expected fails the test and is cancelled instead of waiting for a user.
void InstallUnexpectedDialogGuard();
void RemoveUnexpectedDialogGuard();

// Runs the event loop once: pending events, CallAfter calls, idle handlers
// and the deletion of destroyed windows.
void PumpEvents();

// Runs the event loop until `condition` holds; returns false (and fails the
// test) when it still does not hold after `timeout`.
bool WaitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// Sends a menu (or toolbar) command to `target` as the user would.
void SendMenuCommand(wxWindow* target, int id);

// Presses a button: its wxEVT_BUTTON event.
void SendButton(wxButton* button);

// Sets a spin control to `value` as the user would, with its wxEVT_SPINCTRL
// event carrying the value the control took.
void SpinTo(wxSpinCtrl* spin, int value);

// Chooses `entry` of a combo box as the user would: its wxEVT_COMBOBOX event,
// with the selection and text the box then has.
void ChooseEntry(wxComboBox* box, const wxString& entry);

// A left-button press on pixel (x, y) of the image shown in `pane`, at the
// window position the user's pointer would have, scrolling included.
void ClickPane(ImWin* pane, int x, int y);

// What the window's focus handler sees when the user focuses it.
void FocusWindow(wxWindow* window);

// The Escape key pressed in `window` (a dialog), as the toolkit delivers it:
// a char hook event.
void PressEscape(wxWindow* window);

// Checks that `dialog` has the program's dialog style: a title bar with its
// system menu and close box, and no border style that makes GTK drop them.
void ExpectDialogStyle(wxDialog* dialog);

// Checks, for every shown control inside `window` at any depth, that it is at
// least as large as it needs to be (its best size; for a text field, the
// size that shows its text whole), lies inside its parent's client area and
// overlaps no sibling (frames aside). Lay the window out and show it first.
void ExpectControlsFit(wxWindow* window);

// A directory of its own for the files a test writes, removed with its
// contents at the end of the scope.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The full path of `name` in the directory.
    std::string Path(const std::string& name) const;

private:
    std::string dir_;
};

// The first bytes of a file (fewer when it is shorter), to tell its format.
std::string FileStart(const std::string& path, size_t count);

// The open result browser of class T (a BrowserDialog) of the analysis
// window holding `inside`, or null.
template <class T>
T* OpenBrowser(wxWindow* inside)
{
    for (wxWindow* window = inside; window != nullptr; window = window->GetParent()) {
        if (T* browser = BrowserDialog::Find<T>(window))
            return browser;
    }
    return nullptr;
}

// Runs `action` (a click, a button) and hands the browser of class T that it
// opened or updated beside the window of `inside` to `use`, failing the test
// when there is none. The browsers are not modal: they stay open until
// closed, and what `use` returns is not used.
template <class T>
void Browse(const std::function<void()>& action, wxWindow* inside, const std::function<int(T*)>& use)
{
    action();
    T* browser = OpenBrowser<T>(inside);
    EXPECT_NE(browser, nullptr) << "no browser opened";
    if (browser == nullptr)
        return;
    EXPECT_TRUE(browser->IsShown());
    EXPECT_FALSE(browser->IsModal());
    use(browser);
}

// A minimal analysis window for tests of the main frame: counts its saves and
// lowers AnalysisWindowCount when it closes. `refuseClose` makes it veto a
// close that can be vetoed.
class TestAnalysisWindow : public wxMDIChildFrame, public AnalysisWindow {
public:
    TestAnalysisWindow(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                       long style);

    void SaveResults() override { ++saves; }

    int number;           // AnalysisWindowCount when constructed
    int saves = 0;
    bool refuseClose = false;
};

inline constexpr AnalysisWindowTitles kTestWindowTitles{"Test Frame", "Test Frame %d"};

// A fresh main frame for each test; see the top of this file.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The whole text of the log window.
    std::string LogText() const;
    // What was logged since the frame was built.
    std::string NewLog() const;
    // Whether the main frame's "Save result" tool is enabled.
    bool SaveToolEnabled() const;

    SystemMDI* frame = nullptr;

private:
    wxWeakRef<wxWindow> frameAlive_;
};
