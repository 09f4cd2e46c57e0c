#include "windows/mdi_tol_child.h"

#include <wx/button.h>

#include "widgets/im_win.h"
#include "core/util/log.h"
#include "windows/feat_dialog.h"
#include "windows/run_parameters.h"
#include "windows/tc_display.h"

using namespace rarure;

MdiTolChild::MdiTolChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                         long style)
    : AnalysisChild(parent, ID_WINDOW_TOL_CLASS, title, pos, size, style)
{
    load_ = AddPanelButton(ID_TOL_LOAD_IMAGE, "Load Image", true);
    setParameters_ = AddPanelButton(ID_TOL_SET_PARAMETERS, "Set Parameters", false);
    const std::vector<ImWin*> panes = CreatePanes({ID_PANE_TOL_INPUT, ID_PANE_TOL_RESULT});
    inputPane_ = panes[0];
    resultPane_ = panes[1];
    dialog_ = new FeatDialog(this, kTolClassDialogSetup);

    BindLoadImage(ID_TOL_LOAD_IMAGE, inputPane_, {resultPane_}, setParameters_,
                  "Image \"%s\" loaded in Tolerance Class Frame.\n");
    BindSetParameters(ID_TOL_SET_PARAMETERS, dialog_, [this] { Calculate(); });
    BindOutsideRuns(EVT_IMAGE_CLICK, &MdiTolChild::OnImageClick);
}

void MdiTolChild::Calculate()
{
    if (!inputPane_->HasImage())
        return;
    // Read here, on the GUI thread: a conversion message cannot come from the worker.
    const ToleranceRunParameters run = ReadToleranceRunParameters(*dialog_);
    const NearSetParameters& p = run.nearSet;
    if (!AcceptSubimageSize(p.subimageSize))
        return;
    // The class display browses the classes about to be replaced.
    CloseBrowsers();
    AskEdgeParameters(p.featureMask, inputPane_->ImageHeight(), inputPane_->ImageWidth());
    LogRunStart(ToleranceRunHeader(p), p.featureMask);

    // The worker reads the pane's image, which stays as it is until the run
    // has ended.
    const Image& image = inputPane_->HeldImage();
    const ToleranceParameters tolerance = ToleranceParametersOf(run, Edges());
    const RunOutcome outcome = RunCalculation(
        {"Tolerance Class Calculation Progress", "Calculating Tolerance Classes ...",
         [this, tolerance, &image] {
             engine_.SetParameters(tolerance);
             engine_.SetImage(image);
             // Setting the image cleared the engine's own cancel request, so
             // one that came before is honoured here; one that comes after
             // stays set for Run.
             if (!CancelFlag() && engine_.Run() == TolClassEngine::kRefused)
                 LogRefusal(engine_.Refusal());
         },
         CancelVariant::kTerminateThreads, [this, threads = p.threadCount] { engine_.TerminateWorkers(threads); }});
    FinishRun(outcome, [this] {
        inputPane_->SetClickable(true);
        resultPane_->ShowImage(engine_.ColourImage());
        resultPane_->SetClickable(true);
        LogClassSummary("tolerance", engine_.Classes());
    });
}

void MdiTolChild::OnImageClick(ImageClickEvent& event)
{
    if (!resultsReady_ || !event.IsButtonDown())
        return;
    ShowTCDisplay(this, engine_, event.GetX(), event.GetY(), resultPane_);
}

const char* MdiTolChild::SettingsGroup() const
{
    return kTolClassDialogSetup.settingsGroup;
}

void MdiTolChild::SaveWindowResults()
{
    // What the result pane shows: the plain image, or the class drawing the
    // class display left there.
    SaveResultImages({{resultPane_, "_TOL", "Saving tolerance class image to:\t'%s'.\n"}});
}
