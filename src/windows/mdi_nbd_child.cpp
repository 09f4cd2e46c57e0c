#include "windows/mdi_nbd_child.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "widgets/im_win.h"
#include "core/util/log.h"
#include "core/runs/nbd_series.h"
#include "core/util/file_output.h"
#include "core/util/progress.h"
#include "plot/plot_model.h"
#include "windows/feat_dialog.h"
#include "windows/output_folder.h"
#include "windows/plot_ctrl.h"
#include "windows/plot_dialog.h"
#include "windows/roi_display.h"

using namespace rarure;
using namespace rarure::plot;

namespace {

constexpr char kQueryLoaded[] = "Query image \"%s\" loaded in Image Neighbourhood Frame.\n";
constexpr char kTestLoaded[] = "Test image \"%s\" loaded in Image Neighbourhood Frame.\n";
constexpr char kCechYLabel[] = "Cech values";
constexpr char kCechXLabel[] = "ROI Iteration Number";

} // namespace

MdiNbdChild::MdiNbdChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                         long style)
    : AnalysisChild(parent, ID_WINDOW_NEIGHBOURHOOD, title, pos, size, style)
{
    load_ = AddPanelButton(ID_NBD_LOAD_IMAGES, "Load Images", true);
    setParameters_ = AddPanelButton(ID_NBD_SET_PARAMETERS, "Set Parameters", false);
    cycle_ = AddPanelButton(ID_NBD_CYCLE_ROIS, "Cycle ROIs", false);
    outputFolder_ = std::make_unique<OutputFolder>(ControlPanel(), ControlSizer(), SettingsGroup());
    const std::vector<ImWin*> panes = CreatePanes({ID_PANE_NBD_QUERY, ID_PANE_NBD_TEST}, true);
    panes_ = {panes[0], panes[1]};
    dialog_ = new FeatDialog(this, kNeighbourhoodDialogSetup);
    BindOutsideRuns(wxEVT_BUTTON, [this](wxCommandEvent&) { outputFolder_->Choose(this); }, ID_OUTPUT_FOLDER);
    AcceptDrops(panes_[0], [this](const wxString& path) { LoadDropped(0, path); });
    AcceptDrops(panes_[1], [this](const wxString& path) { LoadDropped(1, path); });

    BindOutsideRuns(wxEVT_BUTTON, &MdiNbdChild::OnLoadImages, ID_NBD_LOAD_IMAGES);
    BindSetParameters(ID_NBD_SET_PARAMETERS, dialog_, [this] { ComputeObjects(); });
    BindOutsideRuns(wxEVT_BUTTON, &MdiNbdChild::OnCycleROIs, ID_NBD_CYCLE_ROIS);
    BindOutsideRuns(EVT_IMAGE_CLICK, &MdiNbdChild::OnImageClick);
}

MdiNbdChild::~MdiNbdChild() = default;

void MdiNbdChild::OnLoadImages(wxCommandEvent&)
{
    // Both names are asked for first, whatever the first answer.
    const std::optional<wxString> query = AskImageFile("Choose query image file");
    const std::optional<wxString> test = AskImageFile("Choose test image file");

    // A query file that does not load changes nothing but the log: its pane
    // keeps its image, the window its objects, and the test file is not
    // loaded.
    if (query) {
        if (!LoadImageInto(panes_[0], *query, kQueryLoaded))
            return;
        CloseBrowsers();
        showsEngineImage_[0] = false;
        regionChosen_[0] = false;
        imageLoaded_ = true;
        setParameters_->Enable();
    } else {
        imageLoaded_ = false;
    }
    resultsReady_ = false;
    dragging_ = false;
    cycle_->Disable();

    if (test) {
        if (LoadImageInto(panes_[1], *test, kTestLoaded)) {
            CloseBrowsers();
            showsEngineImage_[1] = false;
            regionChosen_[1] = false;
        }
    } else {
        imageLoaded_ = false;
    }
}

void MdiNbdChild::LoadDropped(int pane, const wxString& path)
{
    // As the load of that image alone; the other pane keeps its image.
    if (!LoadImageInto(panes_[pane], path, pane == 0 ? kQueryLoaded : kTestLoaded))
        return;
    CloseBrowsers();
    showsEngineImage_[pane] = false;
    regionChosen_[pane] = false;
    resultsReady_ = false;
    dragging_ = false;
    cycle_->Disable();
    imageLoaded_ = panes_[0]->HasImage() && panes_[1]->HasImage();
    setParameters_->Enable(panes_[0]->HasImage());
}

const char* MdiNbdChild::SettingsGroup() const
{
    return kNeighbourhoodDialogSetup.settingsGroup;
}

void MdiNbdChild::ComputeObjects()
{
    ImWin* query = panes_[0];
    ImWin* test = panes_[1];
    if (!query->HasImage() || !test->HasImage()) {
        wxMessageBox("Both images are needed to describe their objects: load a query image and a test image.",
                     "Error", wxOK | wxICON_ERROR, this);
        return;
    }
    cycle_->Disable();
    CloseBrowsers();
    // Read here, on the GUI thread: a conversion message cannot come from the worker.
    const int size = dialog_->GetSubimageSize();
    const FeatureMask mask = dialog_->GetFeatureMask();
    const int count = dialog_->GetFeatureCount();
    const double epsilon = dialog_->GetEpsilon();
    if (!AcceptSubimageSize(size))
        return;

    // A pane that shows the engine's image, marked by a region or a series,
    // gets the unmarked copy back, and the objects are described from that.
    for (int i = 0; i < 2; ++i) {
        if (!showsEngineImage_[i])
            continue;
        Image source = engine_.SourceImage(i + 1);
        if (source.IsValid())
            panes_[i]->ShowImage(std::move(source));
    }
    Refresh();
    AskEdgeParameters(mask, std::max(query->ImageHeight(), test->ImageHeight()),
                      query->ImageWidth() + test->ImageWidth());
    LogRunStart(wxString::Format("Calculating object descriptions using subimage size %d, epsilon %f, and features:\n",
                                 size, epsilon),
                mask);
    dragging_ = false;

    // The worker reads the panes' images, which stay as they are until the
    // run has ended.
    const Image& queryImage = query->HeldImage();
    const Image& testImage = test->HeldImage();
    NeighbourhoodParameters neighbourhood;
    neighbourhood.describe.subimageSize = size;
    neighbourhood.describe.features = mask;
    neighbourhood.describe.featureCount = count;
    neighbourhood.describe.edges = Edges();
    neighbourhood.epsilon = epsilon;
    const RunOutcome outcome = RunCalculation(
        {"Object Description Progress", "Getting object descriptions ...",
         [this, neighbourhood, &queryImage, &testImage] {
             engine_.SetParameters(neighbourhood);
             // Setting the images cleared the engine's own cancel request, so
             // one that came before is honoured here; one that comes after
             // stays set for CreateObjects.
             engine_.SetImages(queryImage, testImage);
             if (CancelFlag())
                 return;
             if (!engine_.CreateObjects()) {
                 LogRefusal(engine_.Refusal());
                 return;
             }
             LogPrintf("Done (Select ROIs from both images).\n");
             SetSharedProgress(100);
         },
         CancelVariant::kStopMessage, [this] { engine_.Cancel(); }});
    FinishRun(outcome, [this] {
        for (ImWin* pane : panes_)
            pane->SetClickable(true);
        showsEngineImage_ = {true, true};
    });
}

void MdiNbdChild::OnImageClick(ImageClickEvent& event)
{
    if (!resultsReady_)
        return;
    const int pane = event.GetId() == ID_PANE_NBD_TEST ? 1 : 0;
    if (!dragging_ || pane != dragPane_) {
        // The press. One in the other pane starts a drag there even if the
        // release of the last one never arrived.
        if (!event.IsButtonDown())
            return;
        // The steps browsed show the regions being replaced.
        CloseBrowsers();
        regionChosen_[pane] = true;
        dragging_ = true;
        dragPane_ = pane;
        dragCorner_ = wxPoint(event.GetX(), event.GetY());
        return;
    }

    cycle_->Disable();
    // Corners sorted, so a drag up or to the left gives the same region as
    // its mirror image.
    const ROIRect region{std::min(dragCorner_.x, event.GetX()), std::min(dragCorner_.y, event.GetY()),
                         std::max(dragCorner_.x, event.GetX()), std::max(dragCorner_.y, event.GetY())};
    if (event.IsButtonDown()) {
        engine_.DrawSelection(pane + 1, region.x0, region.x1, region.y0, region.y1);
        ShowInPlace(pane, engine_.MarkedImage(pane + 1));
        return;
    }
    dragging_ = false;
    regions_[pane] = region;
    if (regionChosen_[0] && regionChosen_[1])
        RunSeries();
}

void MdiNbdChild::ShowInPlace(int pane, const Image& image)
{
    ImWin* window = panes_[pane];
    const wxPoint view = window->GetViewStart();
    window->ShowImage(image);
    window->Scroll(view);
}

void MdiNbdChild::RunSeries()
{
    // Read once: the dialog cannot change during the series, and a text that
    // does not convert shows its box once.
    NbdSeriesSettings settings;
    settings.query = regions_[0];
    settings.test = regions_[1];
    settings.dilation = dialog_->GetDilationAmount();
    settings.strong = dialog_->IsStrongNearness();
    settings.iterations = std::max(dialog_->GetDilationIterations(), 0);
    settings.files = SeriesFiles::kEachStep;
    // The files of an earlier series are not replaced without asking: those
    // of the steps this series will run (it ends early once the test region
    // stops growing) and the values file.
    const SubimageGrid& testGrid = engine_.Grid(2);
    const long long steps =
        std::min<long long>(settings.iterations, StepsUntilRegionStops(settings.test, settings.dilation,
                                                                        testGrid.Width(), testGrid.Height()));
    std::vector<std::string> fileNames{kCechValuesFileName};
    for (int i = 1; i <= steps; ++i) {
        fileNames.push_back(RoiImageFileName(1, i));
        fileNames.push_back(RoiImageFileName(2, i));
    }
    FolderLock outputLock;
    const std::optional<std::string> output = outputFolder_->PrepareRun(this, fileNames, outputLock);
    if (!output)
        return;
    settings.directory = *output;
    NbdSeries series(engine_);
    if (const Status started = series.Start(settings); !started) {
        LogRefusal(started);
        return;
    }
    ++seriesCount_;

    while (!series.Done()) {
        const RunOutcome outcome = RunCalculation(
            {wxString::Format("\tCech Distance Calculation Progress (iteration: %d of %d)", series.NextIteration(),
                              series.PlannedIterations()),
             "Calculating Cech distance between neighbourhoods...",
             [this, &series] {
                 // The engine's cancel request lasts from the start of the
                 // series, so one that came before this step stops it.
                 const StepOutcome step = series.ComputeStep();
                 if (step == StepOutcome::kRefused)
                     LogRefusal(engine_.Refusal());
                 if (step == StepOutcome::kCompleted)
                     SetSharedProgress(100);
             },
             CancelVariant::kStopMessage, [this] { engine_.Cancel(); }});
        // A cancelled step ends the series: no overall line, no file, no
        // plot. The regions stay chosen unless a step completed.
        // A refused step (logged) ends it the same way.
        if (outcome != RunOutcome::kCompleted)
            return;
        // The step's value, before the lines of its files.
        if (const NbdStep* computed = series.ComputedStep())
            LogPrintf("Cech distance of iteration %d: %s\n", computed->iteration,
                      FormatFourDecimals(computed->value).c_str());
        if (!series.KeepStep())
            return;
        // The step stood: its files are written and the region grew.
        lastCechValue_ = series.Steps().back().value;
        ShowInPlace(0, engine_.MarkedImage(1));
        ShowInPlace(1, engine_.MarkedImage(2));
        regionChosen_ = {false, false};
        regions_[1] = series.TestRegion();
    }
    FinishSeries(series);
}

void MdiNbdChild::FinishSeries(NbdSeries& series)
{
    series.Finish();
    // One plot per window: the last series'.
    if (plot_)
        plot_->Destroy();
    const std::string& folder = series.Settings().directory;
    // The plot reads the file as written; one that could not be written has
    // its error line and no plot.
    if (series.ValuesFileWritten()) {
        auto* plot = new PlotDialog(this, wxID_ANY,
                                    wxString::Format("Cech Results (window %d, series %d)", WindowNumber(),
                                                     seriesCount_),
                                    wxDefaultPosition, kPlotFrameSize, wxDEFAULT_FRAME_STYLE, "Plot_frame");
        plot_ = plot;
        plot->SetXWholeSteps(true);
        if (series.Steps().empty()) {
            // A series of no step: an empty chart, not a file that fails to read.
            plot->GetPlotCtrl()->Model().SetYLabel(kCechYLabel);
            plot->GetPlotCtrl()->Model().SetXLabel(kCechXLabel);
        } else {
            plot->LoadCurveFile(wxString::FromUTF8(PathInDirectory(folder, kCechValuesFileName)), kCechYLabel,
                                kCechXLabel);
        }
        plot->Show();
    }
    // The steps the series ran, which may be fewer than those asked for.
    seriesIterations_ = static_cast<int>(series.Steps().size());
    seriesFolder_ = folder;
    ShowROIDisplay(this, panes_[0], panes_[1], seriesIterations_, seriesFolder_);
    cycle_->Enable();
}

void MdiNbdChild::OnCycleROIs(wxCommandEvent&)
{
    // The steps of the series just completed (the button is disabled from
    // the next drawing or load on), whatever the dialog says now.
    ShowROIDisplay(this, panes_[0], panes_[1], seriesIterations_, seriesFolder_);
}

void MdiNbdChild::SaveWindowResults()
{
    // What the panes show: the images as loaded, a region being drawn, or a
    // series' marked images.
    SaveResultImages({{panes_[0], "_NI1", "Image 1 saved to:\t'%s'.\n"},
                      {panes_[1], "_NI2", "Image 2 saved to:\t'%s'.\n"}});
}
