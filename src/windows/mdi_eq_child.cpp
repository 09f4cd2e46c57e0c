/*
 * Runs the equivalence class calculation for one image and shows two pictures from it, the
 * quotient image and a grey image in which a clicked class is highlighted. The parameter dialog
 * starts Calculate(), which gathers the settings on the GUI thread, lets a worker drive engine_
 * and then fills the panes from it. engine_ keeps the classes afterwards, so OnImageClick() can
 * look one up without a new calculation; resultsReady_ guards that lookup.
 */
#include "windows/mdi_eq_child.h"

#include <wx/button.h>

#include "widgets/im_win.h"
#include "core/util/log.h"
#include "windows/feat_dialog.h"
#include "windows/run_parameters.h"

using namespace rarure;

MdiEqChild::MdiEqChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos, const wxSize& size,
                       long style)
    : AnalysisChild(parent, ID_WINDOW_EQ_CLASS, title, pos, size, style)
{
    load_ = AddPanelButton(ID_EQ_LOAD_IMAGE, "Load Image", true);
    setParameters_ = AddPanelButton(ID_EQ_SET_PARAMETERS, "Set Parameters", false);
    const std::vector<ImWin*> panes = CreatePanes({ID_PANE_EQ_TOP, ID_PANE_EQ_BOTTOM_LEFT, ID_PANE_EQ_BOTTOM_RIGHT});
    imagePane_ = panes[0];
    quotientPane_ = panes[1];
    classPane_ = panes[2];
    dialog_ = new FeatDialog(this, kEqClassDialogSetup);

    BindLoadImage(ID_EQ_LOAD_IMAGE, imagePane_, {quotientPane_, classPane_}, setParameters_,
                  "Image \"%s\" loaded in Equivalence Class Frame.\n");
    BindSetParameters(ID_EQ_SET_PARAMETERS, dialog_, [this] { Calculate(); });
    BindOutsideRuns(EVT_IMAGE_CLICK, &MdiEqChild::OnImageClick);
}

void MdiEqChild::Calculate()
{
    if (!imagePane_->HasImage())
        return;
    // Read here, on the GUI thread: a conversion message cannot come from the worker.
    const NearSetParameters parameters = dialog_->GetNearSetParameters();
    // A refused size ends the attempt before the edge question and the log lines.
    if (!AcceptSubimageSize(parameters.subimageSize))
        return;
    AskEdgeParameters(parameters.featureMask, imagePane_->ImageHeight(), imagePane_->ImageWidth());
    LogRunStart(wxString::Format("Starting equivalence class calculations with subimage size %d and features:\n",
                                 parameters.subimageSize),
                parameters.featureMask);

    // The worker reads the pane's image, which stays as it is until the run
    // has ended.
    const Image& image = imagePane_->HeldImage();
    // Built before the run and captured by value, so the worker reads neither the dialog nor the
    // window's edge parameters.
    const DescribeParameters describe = DescribeParametersOf(parameters, Edges());
    const RunOutcome outcome = RunCalculation(
        {"Equivalence Class Calculation Progress", "Calculating Equivalence Classes ...",
         [this, describe, &image] {
             engine_.SetParameters(describe);
             engine_.SetImage(image);
             // Setting the image cleared the engine's own cancel request, so
             // one that came before is honoured here; one that comes after
             // stays set for Run.
             if (!CancelFlag() && engine_.Run() == EqClassEngine::kRefused)
                 LogRefusal(engine_.Refusal());
         },
         CancelVariant::kStopMessage, [this] { engine_.Cancel(); }});
    // The engine's pictures are fetched here, after RunCalculation() has returned, because the
    // worker changes the engine during a run.
    FinishRun(outcome, [this] {
        for (ImWin* pane : {imagePane_, quotientPane_, classPane_})
            pane->SetClickable(true);
        quotientPane_->ShowImage(engine_.QuotientImage());
        classPane_->ShowImage(engine_.GreyImage());
        LogClassSummary("equivalence", engine_.Classes());
    });
}

void MdiEqChild::OnImageClick(ImageClickEvent& event)
{
    // Without classes a click is dropped with no message. A release is dropped too, so one click
    // does one lookup.
    if (!resultsReady_ || !event.IsButtonDown())
        return;
    ShowClassAt(classPane_, event.GetX(), event.GetY(),
                [this](int x, int y) { return engine_.HighlightClassAt(x, y); });
}

const char* MdiEqChild::SettingsGroup() const
{
    // Taken from the dialog's setup, so the window and its dialog name the same settings group.
    return kEqClassDialogSetup.settingsGroup;
}

void MdiEqChild::SaveWindowResults()
{
    // No flag for each picture is needed, as both are put on display together when a run finishes.
    SaveResultImages({{quotientPane_, "_QUO", "Saving quotient set image to:\t'%s'.\n"},
                      {classPane_, "_EQ", "Saving equivalence class image to:\t'%s'.\n"}});
}
