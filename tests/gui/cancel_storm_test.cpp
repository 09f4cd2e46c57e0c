// Cancel storms: in every kind of analysis window, runs started as the user
// starts them and cancelled at a random moment (in the first or second round
// of the progress loop, after a random pause, or never: the run completes),
// 200 times per window. After every run: the application is enabled again
// and no progress dialog is left, no thread of the run is left, the log ends
// with the cancel lines (or with the lines of a completed run), and the
// window shows, offers to save and answers clicks with exactly what the
// run's outcome leaves it.
//
// The seed is printed at the start of each window's storm; set
// RARURE_STORM_SEED to it to make the same choices again (the threads' timing
// still differs from one run to the next, so a fault may need a few replays).
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/combobox.h>
#include <wx/progdlg.h>
#include <wx/textctrl.h>

#include "widgets/im_win.h"
#include "gui_test.h"
#include "tolerance_test_helpers.h"
#include "window_test_dialogs.h"
#include "window_test_images.h"
#include "windows/cbir_display.h"
#include "windows/mdi_dis_child.h"
#include "windows/mdi_eq_child.h"
#include "windows/mdi_nbd_child.h"
#include "windows/mdi_se_child.h"
#include "windows/mdi_tol_child.h"
#include "windows/mdi_tol_ni_child.h"
#include "windows/mdi_tol_ni_child_cbir.h"
#include "windows/plot_dialog.h"
#include "windows/roi_display.h"
#include "windows/tc_display.h"

using namespace rarure;

namespace {

namespace fs = std::filesystem;

constexpr int kRunsPerWindow = 200;

const char kStopLine[] = "User terminated calculations\n";
const char kTerminateLines[] = "Terminating worker threads ...\nDone.\n";
const char kColouringDone[] = "Colouring equivalence class ... \nDone.\n";
const char kToleranceDone[] = "Done (Click on images to see tolerance classes).\n";

std::string FirstLine(const fs::path& path)
{
    std::ifstream file(path);
    std::string line;
    std::getline(file, line);
    return line;
}

// The threads that carry the process's own name: the GUI thread and every
// thread the program starts (a calculation's worker, the search threads, the
// imaging library's team). The toolkit names its own threads (gmain, gdbus,
// pool-...), which come and go as it pleases; they do not count.
int ProgramThreads()
{
    const std::string name = FirstLine("/proc/self/comm");
    int count = 0;
    std::error_code error;
    for (const fs::directory_entry& task : fs::directory_iterator("/proc/self/task", error)) {
        if (FirstLine(task.path() / "comm") == name)
            ++count;
    }
    return count;
}

// Whether `text` ends with `end`, the line with a run's numbers after it aside.
bool EndsWith(const std::string& fullText, const std::string& end)
{
    const std::string text = WithoutResultLine(fullText);
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

int Lines(const std::string& path)
{
    std::ifstream file(path);
    int lines = 0;
    for (std::string line; std::getline(file, line);)
        ++lines;
    return lines;
}

// What a pane shows, to tell whether a run changed it.
struct PaneShot {
    explicit PaneShot(ImWin* pane) : has(pane->HasImage()), image(has ? pane->GetImage().Copy() : wxImage()) {}
    bool SameAs(ImWin* pane) const { return has == pane->HasImage() && (!has || SameImages(image, pane->GetImage())); }
    bool has;
    wxImage image;
};

// Closes the browser of class T of `window`, if one is open; whether one was.
template <class T>
bool CloseOpenBrowser(wxWindow* window)
{
    T* browser = BrowserDialog::Find<T>(window);
    if (browser != nullptr)
        browser->Destroy();
    return browser != nullptr;
}

// When Cancel is pressed: in which round of the progress loop (or never),
// and after how long a pause in that round. A round lasts as long as the
// toolkit takes to draw the dialog, which may be longer than a whole run on
// a tiny image; the pause, from none to some tens of milliseconds, spread
// over orders of magnitude, makes the press fall before the worker starts,
// in every phase of its work, or after it finished, whatever the speed of
// the machine.
struct CancelMoment {
    std::optional<int> round;
    std::chrono::microseconds pause{0};

    std::string Describe() const
    {
        if (!round)
            return "Cancel never";
        return "Cancel in round " + std::to_string(*round) + " after " + std::to_string(pause.count()) + " us";
    }
};

CancelMoment RandomCancelMoment(std::mt19937& random)
{
    CancelMoment moment;
    if (std::uniform_int_distribution<int>(0, 4)(random) == 0)
        return moment;
    moment.round = std::uniform_int_distribution<int>(0, 3)(random) == 0 ? 1 : 0;
    const int scale = std::uniform_int_distribution<int>(0, 16)(random);
    if (scale > 0)
        moment.pause = std::chrono::microseconds(std::uniform_int_distribution<int>(0, (1 << scale) - 1)(random));
    return moment;
}

// What the storm needs of the test: the frame, a scratch directory that is
// also the working directory (the windows that write values files write
// there), and the log.
struct StormContext {
    SystemMDI* frame;
    const ScratchDir& dir;
    std::function<std::string()> newLog;
};

// One window kind under the storm.
class StormWindow {
public:
    explicit StormWindow(const StormContext& context) : context_(context) {}
    virtual ~StormWindow() = default;

    // Opens the window with its inputs loaded.
    virtual AnalysisChild* Open() = 0;
    // Starts one run as the user does, with the random choices of the kind,
    // and returns when its handler has.
    virtual void Run(std::mt19937& random) = 0;
    // After the run, whose log is `log`, in which Cancel was pressed or not:
    // checks the log's end, the panes and the clicks; updates what the window
    // has to save.
    virtual void Check(const std::string& log, bool cancelled) = 0;
    // Whether "Save result" has something to save.
    bool HasResults() const { return hasResults_; }

protected:
    std::string Path(const std::string& name) const { return context_.dir.Path(name); }
    // Logged by `action` on the GUI thread.
    std::string LoggedBy(const std::function<void()>& action) const
    {
        const std::string before = context_.newLog();
        action();
        return context_.newLog().substr(before.size());
    }
    // A click on pixel (1, 1) of `pane` in the windows built on equivalence
    // classes: the two lines of the class shown with results, `without` else.
    void ExpectClassClick(ImWin* pane, bool results, const std::string& without) const
    {
        const std::string logged = LoggedBy([&] { ClickPane(pane, 1, 1); });
        if (results)
            EXPECT_EQ(logged, "Colouring equivalence class for subimage located at (x,y): (1,1) ...\nDone.\n");
        else
            EXPECT_EQ(logged, without);
    }

    // A click on pixel (1, 1) of `pane` in the windows with a class browser:
    // the browser of type Display opens (and is closed) exactly when there
    // are results.
    template <class Display>
    void ExpectBrowserClick(ImWin* pane) const
    {
        ClickPane(pane, 1, 1);
        Display* browser = OpenBrowser<Display>(pane);
        EXPECT_EQ(browser != nullptr, hasResults_);
        if (browser != nullptr)
            browser->Destroy();
    }

    const StormContext& context_;
    bool hasResults_ = false;
};

class EqStorm : public StormWindow {
public:
    using StormWindow::StormWindow;

    AnalysisChild* Open() override
    {
        const std::string image = Path("noise.png");
        EXPECT_TRUE(LongRunImage(40).SaveFile(image, wxBITMAP_TYPE_PNG));
        window_ = context_.frame->OpenAnalysisWindow<MdiEqChild>(kEqClassWindowTitles);
        wxTEST_DIALOG(SendButton(window_->GetLoadButton()), ExpectFileDialog(image));
        return window_;
    }

    void Run(std::mt19937&) override
    {
        quotient_.emplace(window_->GetQuotientPane());
        class_.emplace(window_->GetClassPane());
        wxTEST_DIALOG(SendButton(window_->GetSetParametersButton()), RunWith("2", {"Average Grey"}));
    }

    void Check(const std::string& log, bool cancelled) override
    {
        EXPECT_TRUE(EndsWith(log, cancelled ? kStopLine : kColouringDone)) << log;
        if (cancelled) {
            EXPECT_TRUE(quotient_->SameAs(window_->GetQuotientPane())) << "the panes keep what they showed";
            EXPECT_TRUE(class_->SameAs(window_->GetClassPane()));
        } else {
            EXPECT_TRUE(SameImages(window_->GetQuotientPane()->GetImage(), window_->GetEngine().QuotientImage()));
            EXPECT_TRUE(SameImages(window_->GetClassPane()->GetImage(), window_->GetEngine().GreyImage()));
        }
        hasResults_ = !cancelled;
        ExpectClassClick(window_->GetImagePane(), hasResults_, "");
    }

private:
    MdiEqChild* window_ = nullptr;
    std::optional<PaneShot> quotient_, class_;
};

// Either calculation of the feature display window, chosen at random.
class FeatureStorm : public StormWindow {
public:
    using StormWindow::StormWindow;

    AnalysisChild* Open() override
    {
        const std::string image = Path("noise.png");
        EXPECT_TRUE(LongRunImage(40).SaveFile(image, wxBITMAP_TYPE_PNG));
        window_ = context_.frame->OpenAnalysisWindow<MdiDisChild>(kFeatureDisplayWindowTitles);
        wxTEST_DIALOG(SendButton(window_->GetLoadButton()), ExpectFileDialog(image));
        ChooseEntry(window_->GetFeatureBox(), "Average Grey");
        window_->GetSizeText()->SetValue("2");
        return window_;
    }

    void Run(std::mt19937& random) override
    {
        values_.emplace(window_->GetValuePane());
        classes_.emplace(window_->GetClassPane());
        classRun_ = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        SendButton(classRun_ ? window_->GetCalcEqClassButton() : window_->GetDisplayFeatureButton());
    }

    void Check(const std::string& log, bool cancelled) override
    {
        const char* completed = classRun_ ? kColouringDone : "Done.\n";
        EXPECT_TRUE(EndsWith(log, cancelled ? kStopLine : completed)) << log;
        if (cancelled) {
            EXPECT_TRUE(values_->SameAs(window_->GetValuePane())) << "the panes keep what they showed";
            EXPECT_TRUE(classes_->SameAs(window_->GetClassPane()));
            // A cancelled class run leaves neither map to save.
            if (classRun_)
                mapShown_ = classesReady_ = false;
        } else {
            EXPECT_TRUE(SameImages(window_->GetValuePane()->GetImage(), window_->GetFeatureValues().image));
            mapShown_ = true;
            if (classRun_) {
                EXPECT_TRUE(window_->GetClassPane()->HasImage());
                classesReady_ = true;
                clickable_ = true;
            }
        }
        hasResults_ = mapShown_ || classesReady_;
        // The image pane answers clicks once a class run has completed.
        ExpectClassClick(window_->GetImagePane(), classesReady_,
                         clickable_ ? "Image must be processed before subimages can be coloured\n" : "");
    }

private:
    MdiDisChild* window_ = nullptr;
    std::optional<PaneShot> values_, classes_;
    bool classRun_ = false;
    bool mapShown_ = false;      // the value map of the chosen probe function can be saved
    bool classesReady_ = false;  // the classes of the image are ready
    bool clickable_ = false;
};

// Average R, G and B at size 2 on noise, two search threads: a short run
// whose classes the search threads build.
RunChoices NoiseRun()
{
    return RunChoices{"2", {"Average R", "Average G", "Average B"}, "0.4", "2"};
}

class TolStorm : public StormWindow {
public:
    using StormWindow::StormWindow;

    AnalysisChild* Open() override
    {
        const std::string image = Path("noise.png");
        EXPECT_TRUE(LongRunImage(24).SaveFile(image, wxBITMAP_TYPE_PNG));
        window_ = context_.frame->OpenAnalysisWindow<MdiTolChild>(kTolClassWindowTitles);
        wxTEST_DIALOG(SendButton(window_->GetLoadButton()), ExpectFileDialog(image));
        return window_;
    }

    void Run(std::mt19937&) override
    {
        result_.emplace(window_->GetResultPane());
        wxTEST_DIALOG(SendButton(window_->GetSetParametersButton()), RunWith(NoiseRun()));
    }

    void Check(const std::string& log, bool cancelled) override
    {
        EXPECT_TRUE(EndsWith(log, cancelled ? kTerminateLines : kToleranceDone)) << log;
        if (cancelled)
            EXPECT_TRUE(result_->SameAs(window_->GetResultPane())) << "the pane keeps what it showed";
        else
            EXPECT_TRUE(SameImages(window_->GetResultPane()->GetImage(), window_->GetEngine().ColourImage()));
        hasResults_ = !cancelled;
        // With results a click opens the class display, else nothing.
        ExpectBrowserClick<TCDisplay>(window_->GetResultPane());
    }

private:
    MdiTolChild* window_ = nullptr;
    std::optional<PaneShot> result_;
};

class NearImageStorm : public StormWindow {
public:
    using StormWindow::StormWindow;

    AnalysisChild* Open() override
    {
        const std::string first = Path("noise.png");
        const std::string second = Path("ramp.png");
        EXPECT_TRUE(LongRunImage(20).SaveFile(first, wxBITMAP_TYPE_PNG));
        EXPECT_TRUE(GreyRamp().SaveFile(second, wxBITMAP_TYPE_PNG));
        window_ = context_.frame->OpenAnalysisWindow<MdiTolNIChild>(kNearImagePairWindowTitles);
        wxTEST_DIALOG(SendButton(window_->GetLoadButton()), ExpectFileDialog(first), ExpectFileDialog(second));
        return window_;
    }

    void Run(std::mt19937&) override
    {
        wxTEST_DIALOG(SendButton(window_->GetSetParametersButton()), RunWith(NoiseRun()));
    }

    void Check(const std::string& log, bool cancelled) override
    {
        EXPECT_TRUE(EndsWith(log, cancelled ? kTerminateLines : kToleranceDone)) << log;
        for (int i = 0; i < 3; ++i) {
            wxTextCtrl* field = window_->GetValueField(i);
            EXPECT_EQ(field->IsEnabled(), !cancelled);
            EXPECT_EQ(field->GetValue().empty(), cancelled) << "field " << i << ": " << field->GetValue();
        }
        // The run gave the engine its images: earlier results are gone.
        hasResults_ = !cancelled;
        ExpectBrowserClick<TCDisplay>(window_->GetPane1());
    }

private:
    MdiTolNIChild* window_ = nullptr;
};

// A query against a directory of three images: a run is three comparisons,
// and a cancel can fall in any of them.
class QueryStorm : public StormWindow {
public:
    using StormWindow::StormWindow;

    AnalysisChild* Open() override
    {
        const std::string query = Path("query.png");
        EXPECT_TRUE(LongRunImage(16).SaveFile(query, wxBITMAP_TYPE_PNG));
        fs::create_directory(Path("images"));
        EXPECT_TRUE(LongRunImage(16).SaveFile(Path("images/a.png"), wxBITMAP_TYPE_PNG));
        EXPECT_TRUE(GreyRamp().SaveFile(Path("images/b.png"), wxBITMAP_TYPE_PNG));
        EXPECT_TRUE(LongRunImage(12).SaveFile(Path("images/c.png"), wxBITMAP_TYPE_PNG));
        window_ = context_.frame->OpenAnalysisWindow<MdiTolNIChildCBIR>(kNearImageQueryWindowTitles);
        wxTEST_DIALOG(SendButton(window_->GetLoadButton()), ExpectFileDialog(query),
                      ExpectDirDialog(Path("images")));
        return window_;
    }

    void Run(std::mt19937&) override
    {
        // From the second run on, the values files of the one before are
        // there: replace them.
        wxTEST_DIALOG(SendButton(window_->GetSetParametersButton()), RunWith(NoiseRun()),
                      wxExpectModal<wxMessageDialog>(wxID_YES).Optional());
    }

    void Check(const std::string& log, bool cancelled) override
    {
        const int ranked = window_->GetRankings().Count();
        if (cancelled) {
            EXPECT_TRUE(EndsWith(log, std::string(kTerminateLines) + "Writing measures calculated thus far.\n"))
                << log;
            // The images are compared side by side: a cancel that comes
            // after the last one was handed on still ends the run as
            // cancelled, unplotted, with every image ranked.
            EXPECT_LE(ranked, 3);
            EXPECT_TRUE(window_->GetPlots().empty());
        } else {
            EXPECT_TRUE(EndsWith(log, "Hamming values written to file " + Path("tHM_values.txt") + "\n")) << log;
            EXPECT_EQ(ranked, 3);
            EXPECT_EQ(window_->GetPlots().size(), 3u);
        }
        // The files hold the comparisons completed, a line each.
        for (const char* file : {"tNM_values.txt", "tHD_values.txt", "tHM_values.txt"})
            EXPECT_EQ(Lines(Path(file)), ranked) << file;
        for (PlotDialog* plot : window_->GetPlots())
            plot->Destroy();
        // The ranked images stay available, whatever the outcome.
        hasResults_ = ranked > 0;
        ExpectBrowserClick<CBIRDisplay>(window_->GetTestPane());
    }

private:
    MdiTolNIChildCBIR* window_ = nullptr;
};

// The object step and, when it leaves objects and at random, a series of two
// steps drawn by the regions.
class NbdStorm : public StormWindow {
public:
    using StormWindow::StormWindow;

    AnalysisChild* Open() override
    {
        const std::string query = Path("query.png");
        const std::string test = Path("test.png");
        EXPECT_TRUE(GreyObjects(3, 3, 4, {0, 0, 0, 0, 200, 0, 0, 0, 0}).SaveFile(query, wxBITMAP_TYPE_PNG));
        EXPECT_TRUE(GreyObjects(3, 3, 4, {0, 190, 0, 0, 100, 0, 0, 0, 0}).SaveFile(test, wxBITMAP_TYPE_PNG));
        window_ = context_.frame->OpenAnalysisWindow<MdiNbdChild>(kNeighbourhoodWindowTitles);
        wxTEST_DIALOG(SendButton(window_->GetLoadButton()), ExpectFileDialog(query), ExpectFileDialog(test));
        return window_;
    }

    void Run(std::mt19937& random) override
    {
        RunChoices run{"2", {"Average Grey"}, "0.1", ""};
        run.dilation = "2";
        run.iterations = "2";
        wxTEST_DIALOG(SendButton(window_->GetSetParametersButton()), RunWith(run));
        objectsLog_ = context_.newLog();
        browserOpen_ = false;
        series_ = window_->ObjectsReady() && std::uniform_int_distribution<int>(0, 1)(random) == 1;
        if (!series_)
            return;
        // Both regions drawn; a release with both chosen runs a series, and
        // each series that completes shows its step browser (closed by the
        // next press). A series whose files would replace an earlier one's
        // asks first: replace them.
        wxTEST_DIALOG(
            {
                Drag(window_->GetQueryPane());
                beforeTestDrag_ = context_.newLog();
                Drag(window_->GetTestPane());
            },
            wxExpectModal<wxMessageDialog>(wxID_YES).Optional(), wxExpectModal<wxMessageDialog>(wxID_YES).Optional());
        browserOpen_ = CloseOpenBrowser<ROIDisplay>(window_);
    }

    void Check(const std::string& log, bool cancelled) override
    {
        if (!series_) {
            EXPECT_TRUE(EndsWith(log, cancelled ? kStopLine : "Done (Select ROIs from both images).\n")) << log;
            EXPECT_EQ(window_->ObjectsReady(), !cancelled);
            hasResults_ = !cancelled;
        } else {
            // A series ran after objects were made; a cancel may have ended
            // it, and a later release may have started another.
            const bool lastCompleted = !EndsWith(log, kStopLine);
            EXPECT_TRUE(lastCompleted ? EndsWith(log, "Cech values written to file " + Path("Cech_values.txt") + "\n")
                                      : cancelled)
                << log;
            // "Cycle ROIs" browses a series just completed; drawing a region
            // after it (the test region, when the query's release ran the
            // series) turns it off.
            const bool lastByTestRegion = context_.newLog().find("Calculating Cech distance between neighbourhoods",
                                                                 beforeTestDrag_.size()) != std::string::npos;
            EXPECT_EQ(window_->GetCycleButton()->IsEnabled(), lastCompleted && lastByTestRegion) << log;
            EXPECT_EQ(browserOpen_, lastCompleted && lastByTestRegion) << log;
            EXPECT_TRUE(window_->ObjectsReady()) << "a series leaves the objects";
            for (wxWindow* child : window_->GetChildren()) {
                if (auto* plot = dynamic_cast<PlotDialog*>(child))
                    plot->Destroy();
            }
            hasResults_ = true;
        }
    }

private:
    static int Count(const std::string& text, const std::string& part)
    {
        int count = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
            ++count;
        return count;
    }

    // Press on the centre object's first pixel, move and release on its last.
    static void Drag(ImWin* pane)
    {
        for (const auto& [type, at] : {std::pair{wxEVT_LEFT_DOWN, wxPoint(4, 4)}, std::pair{wxEVT_MOTION, wxPoint(7, 7)},
                                       std::pair{wxEVT_LEFT_UP, wxPoint(7, 7)}}) {
            wxMouseEvent mouse(type);
            mouse.SetPosition(pane->CalcScrolledPosition(pane->ImageOffset() + at));
            mouse.SetEventObject(pane);
            pane->ProcessWindowEvent(mouse);
        }
    }

    MdiNbdChild* window_ = nullptr;
    std::string objectsLog_;
    std::string beforeTestDrag_;
    bool series_ = false;
    bool browserOpen_ = false;
};

// "Erode" or "Dilate", chosen at random, on noise and its top half.
class SegEvalStorm : public StormWindow {
public:
    using StormWindow::StormWindow;

    AnalysisChild* Open() override
    {
        const std::string image = Path("noise.png");
        const std::string segmentation = Path("top.png");
        EXPECT_TRUE(LongRunImage(40).SaveFile(image, wxBITMAP_TYPE_PNG));
        wxImage top(40, 40);
        top.SetRGB(wxRect(0, 0, 40, 20), 255, 255, 255);
        EXPECT_TRUE(top.SaveFile(segmentation, wxBITMAP_TYPE_PNG));
        window_ = context_.frame->OpenAnalysisWindow<MdiSEChild>(kSegEvalWindowTitles);
        wxTEST_DIALOG(SendButton(window_->GetLoadButton()), ExpectFileDialog(image), ExpectFileDialog(segmentation));
        return window_;
    }

    void Run(std::mt19937& random) override
    {
        quotient_.emplace(window_->GetQuotientPane());
        segment_.emplace(window_->GetSegmentPane());
        erode_ = std::uniform_int_distribution<int>(0, 1)(random) == 1;
        wxTEST_DIALOG(SendButton(erode_ ? window_->GetErodeButton() : window_->GetDilateButton()),
                      RunWith("2", {"Average Grey"}));
    }

    void Check(const std::string& log, bool cancelled) override
    {
        EXPECT_TRUE(EndsWith(log, cancelled ? kStopLine : kColouringDone)) << log;
        if (cancelled) {
            EXPECT_TRUE(quotient_->SameAs(window_->GetQuotientPane())) << "the panes keep what they showed";
            EXPECT_TRUE(segment_->SameAs(window_->GetSegmentPane()));
        } else {
            EXPECT_TRUE(SameImages(window_->GetQuotientPane()->GetImage(), window_->GetEngine().QuotientImage()));
            EXPECT_EQ(window_->GetNsiField()->GetValue(),
                      erode_ ? wxString::Format("%.4f", window_->GetNsi()) : wxString("NA"));
            hasResults_ = true;
        }
        // A run that did not complete keeps the results of the last one.
        ExpectClassClick(window_->GetImagePane(), hasResults_, "");
    }

private:
    MdiSEChild* window_ = nullptr;
    std::optional<PaneShot> quotient_, segment_;
    bool erode_ = false;
};

struct StormKind {
    const char* name;
    std::function<std::unique_ptr<StormWindow>(const StormContext&)> make;
};

// What GoogleTest shows of the parameter, in the test list too.
void PrintTo(const StormKind& kind, std::ostream* out)
{
    *out << kind.name;
}

template <class Storm>
StormKind Kind(const char* name)
{
    return {name, [](const StormContext& context) { return std::make_unique<Storm>(context); }};
}

const StormKind kKinds[] = {
    Kind<EqStorm>("Equivalence"),     Kind<FeatureStorm>("FeatureDisplay"), Kind<TolStorm>("Tolerance"),
    Kind<NearImageStorm>("NearImage"), Kind<QueryStorm>("ImageQuery"),      Kind<NbdStorm>("Neighbourhood"),
    Kind<SegEvalStorm>("SegmentationEvaluation"),
};

unsigned StormSeed()
{
    if (const char* fixed = std::getenv("RARURE_STORM_SEED"))
        return static_cast<unsigned>(std::strtoul(fixed, nullptr, 10));
    return std::random_device{}();
}

// 200 runs per window, or RARURE_STORM_RUNS of them: the sanitizer builds,
// several times slower, storm with fewer to stay within the test time limit.
int RunsPerWindow()
{
    if (const char* runs = std::getenv("RARURE_STORM_RUNS")) {
        const long wanted = std::strtol(runs, nullptr, 10);
        if (wanted > 0)
            return static_cast<int>(std::min<long>(wanted, 100000));
    }
    return kRunsPerWindow;
}

bool ProgressDialogLeft()
{
    for (wxWindow* window : wxTopLevelWindows) {
        if (dynamic_cast<wxProgressDialog*>(window))
            return true;
    }
    return false;
}

class CancelStormTest : public MainFrameTest, public ::testing::WithParamInterface<StormKind> {
protected:
    void SetUp() override
    {
        MainFrameTest::SetUp();
        previousDirectory_ = fs::current_path();
        fs::current_path(dir.Path(""));
    }

    void TearDown() override
    {
        MainFrameTest::TearDown();
        fs::current_path(previousDirectory_);
    }

    ScratchDir dir;

private:
    fs::path previousDirectory_;
};

TEST_P(CancelStormTest, EveryRunEndsCleanly)
{
    const unsigned seed = StormSeed();
    std::cout << "[ storm    ] " << GetParam().name << ": RARURE_STORM_SEED=" << seed << std::endl;
    RecordProperty("seed", std::to_string(seed));
    std::mt19937 random(seed);

    const StormContext context{frame, dir, [this] { return NewLog(); }};
    const std::unique_ptr<StormWindow> storm = GetParam().make(context);
    AnalysisChild* window = storm->Open();
    ASSERT_FALSE(HasFailure()) << "the window did not open with its inputs";

    // One run to completion first: what the toolkit and the libraries start
    // once and keep is there before the threads are counted.
    {
        const std::string before = NewLog();
        {
            ProgressDialogWatch watch;
            storm->Run(random);
        }
        storm->Check(NewLog().substr(before.size()), false);
    }
    PumpEvents();
    const int threads = ProgramThreads();
    ASSERT_FALSE(HasFailure()) << "the first run, not cancelled, did not complete as it should";

    const auto start = std::chrono::steady_clock::now();
    int cancels = 0;
    int runs = 0;
    const int planned = RunsPerWindow();
    for (int run = 0; run < planned; ++run) {
        const CancelMoment moment = RandomCancelMoment(random);
        SCOPED_TRACE("run " + std::to_string(run) + " of seed " + std::to_string(seed) + ": " + moment.Describe());

        const std::string before = NewLog();
        bool cancelled = false;
        {
            int round = 0;
            ProgressDialogWatch watch([&](int) {
                if (!moment.round || round++ < *moment.round)
                    return false;
                std::this_thread::sleep_for(moment.pause);
                return true;
            });
            storm->Run(random);
            cancelled = watch.cancelled;
        }
        ++runs;
        cancels += cancelled ? 1 : 0;
        PumpEvents();

        EXPECT_TRUE(frame->IsEnabled()) << "the application stays disabled";
        EXPECT_FALSE(ProgressDialogLeft());
        EXPECT_FALSE(AnalysisChild::CalculationInProgress());
        EXPECT_TRUE(WaitUntil([&] { return ProgramThreads() <= threads; }, std::chrono::seconds(5)))
            << ProgramThreads() << " threads of the program, " << threads << " before";
        storm->Check(NewLog().substr(before.size()), cancelled);
        FocusWindow(window);
        EXPECT_EQ(SaveToolEnabled(), storm->HasResults()) << "Save is enabled exactly with results";
        if (HasFailure())
            break;  // the first faulty run tells most; its seed replays it
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::cout << "[ storm    ] " << GetParam().name << ": " << runs << " runs, " << cancels
              << " cancelled, " << seconds << " s" << std::endl;
}

INSTANTIATE_TEST_SUITE_P(EveryWindowKind, CancelStormTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<StormKind>& info) { return std::string(info.param.name); });

} // namespace
