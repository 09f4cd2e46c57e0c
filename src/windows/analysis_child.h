#pragma once

// What every analysis window shares: the control panel and the image panes
// in their splitters, loading an image, running a calculation on a worker
// thread behind a cancellable progress dialog, "Save result" with its file
// naming, and the bookkeeping when the window closes.
//
// A window derives from AnalysisChild, builds its panel and panes in its
// constructor and binds its handlers with BindLoadImage, BindSetParameters
// or BindOutsideRuns:
//
//     AddPanelButton(ID_EQ_LOAD_IMAGE, "Load Image", true);
//     panes = CreatePanes({ID_PANE_EQ_TOP, ID_PANE_EQ_BOTTOM_LEFT, ID_PANE_EQ_BOTTOM_RIGHT});
//     BindLoadImage(ID_EQ_LOAD_IMAGE, panes[0], {panes[1], panes[2]}, setParameters, "Image ... loaded\n");
//     BindOutsideRuns(EVT_IMAGE_CLICK, &MdiEqChild::OnImageClick);
//     ... FinishRun(RunCalculation({"Title", "Message ...", [this] { engine.Run(); },
//                                   CancelVariant::kStopMessage, [this] { engine.Cancel(); }}),
//                   [this] { /* show the results */ });
//     SaveResultImages({{quotient, "_QUO", "Saving quotient set image to:\t'%s'.\n"}});

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>
#include <vector>

#include <wx/mdi.h>

#include "widgets/analysis_window.h"
#include "widgets/ids.h"
#include "core/image/image.h"
#include "core/util/progress.h"
#include "core/probes/edge_parameters.h"
#include "core/probes/feature_catalogue.h"

class FeatDialog;
class ImWin;
class wxBoxSizer;
class wxButton;
class wxPanel;
class wxProgressDialog;
class wxSplitterEvent;
class wxSplitterWindow;
class wxToolBar;

// The wildcard of every open-image dialog of the analysis windows.
extern const char kOpenImageWildcard[];

// How a window answers Cancel in its progress dialog.
enum class CancelVariant {
    // The calculation runs on the worker thread only: request the cancel and
    // log "User terminated calculations\n".
    kStopMessage,
    // The engine runs search threads of its own: stop and wait for them,
    // then, once the worker has returned, log "Terminating worker
    // threads ...\n" and "Done.\n" together.
    kTerminateThreads,
};

// One calculation, as a window hands it to RunCalculation.
struct Calculation {
    wxString progressTitle;
    wxString progressMessage;
    // Runs on the worker thread. It must not touch windows; it finishes
    // RunProgress() once its results are stored (SetSharedProgress(100);
    // some engines do this themselves) and should poll the window's
    // CancelFlag between steps. The stages its engines report are shown.
    std::function<void()> body;
    CancelVariant cancelVariant = CancelVariant::kStopMessage;
    // Runs on the GUI thread when the user cancels, after the window's
    // cancel flag is set: the engine's Cancel for the stop-message variant,
    // the call that stops and waits for the engine's threads for the other.
    std::function<void()> cancel;
    // Optional; runs on the GUI thread on every round of the progress loop,
    // where the window may show how far a long run is (the image a query
    // has reached). A text that differs from the message's first line
    // replaces it; an empty one keeps it.
    std::function<wxString()> duringRun = {};
};

enum class RunOutcome {
    kCompleted,   // RunProgress() was finished: the results may be read
    kCancelled,   // the user cancelled; the cancel lines are logged
    // The body returned without reaching 100: it gave up, or an error
    // stopped it (its line is logged). Its engine was given new input.
    kUnfinished,
    // No body ran (another calculation was running, or no thread could be
    // started): nothing changed.
    kNotStarted,
    // The window was closed during the run (a close that cannot be vetoed).
    // The caller returns at once, touching nothing more, and a caller that
    // runs calculations in a loop stops it; the window is destroyed once the
    // handler that started the run has returned.
    kClosing,
};

// A pane "Save result" writes: its image goes under the chosen name with
// `suffix` inserted, and `savedMessage` (one "%s" for the name) is logged.
struct SavedPane {
    ImWin* pane;
    const char* suffix;
    const char* savedMessage;
};

// Test seam: called on every round of the progress loop, before the dialog is
// updated, with the dialog and the progress value the round shows, and once
// more with kCancelPassedOn right after a cancel has reached the window (its
// cancel flag set and its cancel function called), before the cancel lines
// are logged. A GUI test presses the dialog's Cancel button from here.
// Empty (the default) in the program.
using ProgressLoopHook = std::function<void(wxProgressDialog& dialog, int progress)>;
inline constexpr int kCancelPassedOn = -1;
void SetProgressLoopHook(ProgressLoopHook hook);

// The progress dialog's message: the window's `message` on the first line,
// then the stage running with its percentage ("Class growth: 12.3%", or
// "Starting ..." before the first), then "Elapsed time: 0:41" with the time
// left when it can be told (", about 1:10 left in this stage").
wxString ProgressDialogText(const wxString& message, const rarure::ProgressSnapshot& progress);

class AnalysisChild : public wxMDIChildFrame, public AnalysisWindow {
public:
    ~AnalysisChild() override;

    // True while a calculation runs in any window. Only one runs at a time in
    // the whole program, and handlers bound with BindOutsideRuns ignore
    // their events until it has ended.
    static bool CalculationInProgress();

    // The value of AnalysisWindowCount when the window was made.
    int WindowNumber() const { return number_; }

    // "Save result": nothing while a calculation runs; the window's
    // NothingToSaveMessage when SaveAvailable does not hold; else the
    // window's SaveWindowResults.
    void SaveResults() final;

    // Results that "Save result" could write and that were not saved since
    // the run that made them. Closing the window then asks first.
    bool HasUnsavedResults() const override;

protected:
    // Places the control panel (as wide as its controls need, at least 150
    // pixels) and the panes in the client area.
    void LayOut();
    // Creates the frame with its window id and the name "frame", and the
    // empty control panel.
    AnalysisChild(wxMDIParentFrame* parent, WindowKindId id, const wxString& title, const wxPoint& pos,
                  const wxSize& size, long style);

    // --- Layout ---

    wxPanel* ControlPanel() const { return panel_; }
    // The panel's vertical box sizer, for controls other than buttons.
    wxBoxSizer* ControlSizer() const { return panelSizer_; }
    // Adds a centred button to the panel; the first one gets 10 pixels of
    // space above and below.
    wxButton* AddPanelButton(int id, const wxString& label, bool enabled);
    // Creates the image panes right of the panel, in layout order: two ids
    // give one splitter (left, right), three give two (top; bottom left,
    // bottom right). Call once, after the panel's controls.
    std::vector<ImWin*> CreatePanes(std::initializer_list<int> paneIds, bool dragEnabled = false);

    // The group of the settings store ("/Parameters/<group>/...") in which the
    // window kind keeps what it remembers between sessions (its edge
    // parameters, its dialog's entries); null: nothing is remembered.
    virtual const char* SettingsGroup() const { return nullptr; }

    // Closes the window's result browsers (its "Tolerance Class Display" and
    // the like): their results are about to be replaced, or the window goes.
    void CloseBrowsers();

    // --- Loading ---

    // Shows the open-image dialog with `message`, in the folder an image was
    // last opened from; the chosen path, or nothing when the user cancelled.
    std::optional<wxString> AskImageFile(const wxString& message);
    // Lets files and folders dropped onto `pane` be loaded: `load` gets the
    // first path dropped, outside runs, as a handler bound with
    // BindOutsideRuns would.
    void AcceptDrops(ImWin* pane, std::function<void(const wxString& path)> load);
    // Loads `path` into `pane` and logs `loadedMessage` (one "%s", the full
    // path) when it loaded. On failure the pane has logged its error and is
    // empty. Returns whether it loaded.
    bool LoadImageInto(ImWin* pane, const wxString& path, const char* loadedMessage);

    // "Load Image" of a window with one image to analyse: binds button `id`
    // (outside runs) to ask for a file. When the user cancels, the image
    // stays but Save waits for a new load and run. A file that does not load
    // changes nothing but the log. Otherwise the file is shown in
    // `imagePane` (logging `loadedMessage`, one "%s" for the path),
    // `resultPanes` are emptied, the results are no longer ready and
    // `setParameters` is enabled. A file dropped onto `imagePane` is loaded
    // the same way.
    void BindLoadImage(int id, ImWin* imagePane, std::vector<ImWin*> resultPanes, wxButton* setParameters,
                       const char* loadedMessage);

    // --- Running ---

    // "Set Parameters": binds button `id` (outside runs) to show `dialog`
    // modally and, when it was left with "Run", to take the request (so the
    // next showing starts afresh) and call `calculate`.
    void BindSetParameters(int id, FeatDialog* dialog, std::function<void()> calculate);
    // Shows `dialog` modally; true, taking the request, when it was left with
    // "Run" and the window was not closed for good meanwhile.
    bool RunAskedFor(FeatDialog* dialog);
    // False, after an "Error" box saying so, for a subimage size below 1:
    // such a size never reaches an engine.
    bool AcceptSubimageSize(int size);
    // When `mask` selects an edge probe function, asks for the window's edge
    // parameters for an image of the given size (starting from those the
    // window kind used last, which are remembered).
    void AskEdgeParameters(rarure::FeatureMask mask, int imageHeight, int imageWidth);
    const rarure::EdgeParameters& Edges() const { return edges_; }
    // Logs `header` (already formatted with the run's numbers) followed by
    // the list of the probe functions of `mask`; nothing once the window is
    // closing (RunCalculation then refuses too). The results of the run that
    // starts are not saved yet.
    void LogRunStart(const wxString& header, rarure::FeatureMask mask);

    // Runs a calculation: starts RunProgress() afresh, starts the body on a
    // WorkerThread and shows RunProgress() in an application-modal progress
    // dialog (its bar, and ProgressDialogText, which ticks every second)
    // until it is finished or the user presses Cancel (then the
    // cancel lines of the variant are logged, the closing one once the body
    // has returned, so that no line of the worker follows it). Returns only
    // after the body has returned, so the window is neither destroyed nor
    // runs again while its worker is still busy; the worker's copy of the
    // body is released here, on the GUI thread. An exception that leaves the
    // body is logged as an error line and ends the run as kUnfinished.
    // Refused (kNotStarted) while another calculation runs. A close that
    // cannot be vetoed ends the run as a cancel does, and gives kClosing.
    RunOutcome RunCalculation(const Calculation& calculation);
    // Set when the user cancels the running calculation; cleared when the
    // next one starts. Bodies poll it.
    const std::atomic<bool>& CancelFlag() const { return cancelRequested_; }

    // Ends a run on the window's engine. When `outcome` is kCompleted:
    // calls `showResults` (which puts the results in the panes), enables
    // "Save result", marks the results ready and redraws. After a run that
    // started but did not complete, the results stay ready only when
    // KeepsResultsAfter says so; the panes keep what they show. kNotStarted
    // and kClosing change nothing.
    void FinishRun(RunOutcome outcome, const std::function<void()>& showResults);
    // Whether the results ready before a run are still ready after it ended
    // with `outcome` (kCancelled or kUnfinished). By default they are not:
    // the engine was given the run's input and holds at most partial
    // results. A window whose engine keeps its results says so here.
    virtual bool KeepsResultsAfter(RunOutcome outcome) const;

    // --- Results ---

    // Saves with SaveResultImages; SaveResults calls it only when
    // SaveAvailable holds.
    virtual void SaveWindowResults() = 0;

    // Whether "Save result" has something to save; the window's focus
    // handler shows the command enabled exactly then. By default: an image
    // is loaded and the results of a run on it are ready.
    virtual bool SaveAvailable() const { return imageLoaded_ && resultsReady_; }
    // The line "Save result" logs when SaveAvailable does not hold.
    virtual const char* NothingToSaveMessage() const { return "No result to save. Run algorithm.\n"; }
    // Enables or disables item 107 of the window's own menu bar and tool 107
    // of the main toolbar.
    void EnableSaveCommand(bool enable);
    // Asks for a file name and type ("Save As", in the folder and format of
    // the last save) and writes every pane of `panes` under its suffixed
    // name, logging its line. Suffixed names of files that exist already are
    // asked about before anything is written. The images are written all or
    // none: a file that cannot be written gets the error line "Can't save
    // image ..." and nothing is saved.
    void SaveResultImages(const std::vector<SavedPane>& panes);

    // A click's display in the windows built on equivalence classes: shows in
    // `pane` what `highlight` paints for the object under pixel (x, y),
    // between the two log lines of a click.
    static void ShowClassAt(ImWin* pane, int x, int y, const std::function<rarure::Image(int x, int y)>& highlight);
    // The line a run's classes close with: how many `kind` classes ("equivalence",
    // "tolerance") it found and how many objects the largest holds.
    static void LogClassSummary(const char* kind, std::size_t classes, std::size_t largest);
    // The same for a collection of classes, each a sequence of members.
    template <class Classes>
    static void LogClassSummary(const char* kind, const Classes& classes)
    {
        std::size_t largest = 0;
        for (const auto& members : classes)
            largest = std::max<std::size_t>(largest, members.size());
        LogClassSummary(kind, classes.size(), largest);
    }

    // Binds `handler` so that it does nothing while a calculation runs (the
    // progress dialog runs the event loop, so events can still arrive) or
    // once the window is closing. A window closed during the handler is
    // destroyed only after the handler has returned.
    template <class Event, class Window>
    void BindOutsideRuns(const wxEventTypeTag<Event>& type, void (Window::*handler)(Event&), int id = wxID_ANY)
    {
        Window* window = static_cast<Window*>(this);
        BindOutsideRuns(type, [window, handler](Event& event) { (window->*handler)(event); }, id);
    }
    // The same for a function object taking the event.
    template <class Event, class Handler>
    void BindOutsideRuns(const wxEventTypeTag<Event>& type, Handler handler, int id = wxID_ANY)
    {
        Bind(
            type,
            [this, handler = std::move(handler)](Event& event) {
                if (CalculationInProgress() || closing_)
                    return;
                const HandlerScope scope(*this);
                handler(event);
            },
            id);
    }

    // The window has its image (or images) to analyse: the last load
    // succeeded and was not cancelled.
    bool imageLoaded_ = false;
    // The engine holds the results of a run on the images shown.
    bool resultsReady_ = false;

private:
    // Counts the window's handlers on the stack (see BindOutsideRuns).
    class HandlerScope {
    public:
        explicit HandlerScope(AnalysisChild& window) : window_(window) { ++window_.handlersRunning_; }
        ~HandlerScope();
        HandlerScope(const HandlerScope&) = delete;
        HandlerScope& operator=(const HandlerScope&) = delete;

    private:
        AnalysisChild& window_;
    };

    // A window that is closing goes once none of its handlers runs: from the
    // event loop, never from within one of its own handlers.
    void DestroyOnceHandlersReturned();
    // Ends every modal dialog among the descendants of `window` as cancelled.
    static void EndModalDialogs(wxWindow* window);
    // The progress loop of RunCalculation; when it ends in a cancel (a close
    // during the run counts as one), passes the cancel on, logging the
    // terminate variant's first line. RunCalculation logs the closing line.
    RunOutcome PollProgress(const Calculation& calculation, wxProgressDialog& dialog,
                            const std::function<bool()>& workerFinished);
    void OnSize(wxSizeEvent& event);
    void OnSashMoved(wxSplitterEvent& event);
    void OnFocus(wxFocusEvent& event);
    void OnActivate(wxActivateEvent& event);
    void OnClose(wxCloseEvent& event);
    void OnCloseCommand(wxCommandEvent& event);
    void OnSaveCommand(wxCommandEvent& event);
    // Before a close the user asked for: whether to go on, asking when the
    // window has unsaved results (unless the user said not to ask again).
    bool ConfirmClose();
    // The window kind's remembered edge parameters, read once.
    void LoadRememberedEdges();

    const int number_;
    wxToolBar* toolbar_ = nullptr;  // the main frame's, not owned
    wxPanel* panel_ = nullptr;
    wxBoxSizer* panelSizer_ = nullptr;
    wxSplitterWindow* outerSplitter_ = nullptr;
    wxSplitterWindow* innerSplitter_ = nullptr;
    rarure::EdgeParameters edges_;
    std::atomic<bool> cancelRequested_{false};
    bool running_ = false;           // this window's calculation is running
    bool closing_ = false;           // closed during a run or a handler; destroyed once its handlers have returned
    int handlersRunning_ = 0;        // handlers bound with BindOutsideRuns now on the stack
    bool destructionScheduled_ = false;
    bool resultsSaved_ = false;      // "Save result" wrote the results of the last run
    bool askingToClose_ = false;     // the unsaved-results question is up
    bool edgesLoaded_ = false;
};
