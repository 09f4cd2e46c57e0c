#include "windows/mdi_tol_ni_child.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

#include "widgets/im_win.h"
#include "core/util/log.h"
#include "core/util/progress.h"
#include "windows/feat_dialog.h"
#include "windows/tc_display.h"
#include "windows/run_parameters.h"

using namespace rarure;

namespace {

constexpr char kFirstLoaded[] = "First image \"%s\" loaded in Near Image Frame.\n";
constexpr char kSecondLoaded[] = "Second image \"%s\" loaded in Near Image Frame.\n";

// Every measure lies between 0 and the square root of 28 and shows with four
// decimals; one digit more leaves room for GTK's own margins, which it
// measures differently once the field is enabled and holds a value.
const char kWidestMeasure[] = "00.0000";

// The three measures of one comparison, in the order of the value fields.
struct Measures {
    double values[3] = {0, 0, 0};
};

} // namespace

MdiTolNIChild::MdiTolNIChild(wxMDIParentFrame* parent, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style)
    : AnalysisChild(parent, ID_WINDOW_NEAR_IMAGE, title, pos, size, style)
{
    load_ = AddPanelButton(ID_NI_LOAD_IMAGES, "Load Images", true);
    setParameters_ = AddPanelButton(ID_NI_SET_PARAMETERS, "Set Parameters", false);

    // The value fields sit in an unlabelled frame below the buttons.
    wxPanel* panel = ControlPanel();
    auto* frame = new wxStaticBoxSizer(wxVERTICAL, panel, "");
    frame->SetMinSize(wxSize(130, 112));
    const char* labels[] = {"tNM: ", "tHD: ", "tHM: "};
    for (int i = 0; i < 3; ++i) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        row->Add(new wxStaticText(frame->GetStaticBox(), wxID_ANY, labels[i]), 0, wxALIGN_CENTER_VERTICAL);
        wxTextCtrl* field = new wxTextCtrl(frame->GetStaticBox(), wxID_ANY, "", wxDefaultPosition, wxSize(60, 21),
                                           wxTE_CENTRE | wxTE_READONLY);
        // 60 pixels, or what the native entry needs to show a whole value.
        fitter_.FitText(field, wxSize(60, 21), kWidestMeasure);
        RefitWhenTooSmall(fitter_, field, kWidestMeasure, *this);
        field->Disable();
        row->Add(field, 0, wxALIGN_CENTER_VERTICAL);
        valueFields_[i] = field;
        frame->Add(row, 1, wxALIGN_CENTER_HORIZONTAL | wxTOP, 4);
    }
    ControlSizer()->Add(frame, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 10);

    const std::vector<ImWin*> panes = CreatePanes({ID_PANE_NI_LEFT, ID_PANE_NI_RIGHT});
    panes_ = {panes[0], panes[1]};
    dialog_ = new FeatDialog(this, kNearImageDialogSetup);

    BindOutsideRuns(wxEVT_BUTTON, &MdiTolNIChild::OnLoadImages, ID_NI_LOAD_IMAGES);
    AcceptDrops(panes_[0], [this](const wxString& path) { LoadDropped(0, path); });
    AcceptDrops(panes_[1], [this](const wxString& path) { LoadDropped(1, path); });
    BindSetParameters(ID_NI_SET_PARAMETERS, dialog_, [this] { Calculate(); });
    BindOutsideRuns(EVT_IMAGE_CLICK, &MdiTolNIChild::OnImageClick);
}

void MdiTolNIChild::ClearValues()
{
    for (wxTextCtrl* field : valueFields_) {
        field->ChangeValue("");
        field->Disable();
    }
}

void MdiTolNIChild::OnLoadImages(wxCommandEvent&)
{
    // Both names are asked for first, whatever the first answer.
    const std::optional<wxString> first = AskImageFile("Choose first image file");
    const std::optional<wxString> second = AskImageFile("Choose second image file");

    // A file that does not load changes nothing but the log: its pane keeps
    // its image, and when it is the first one, the window keeps its results
    // and the second file is not loaded.
    if (first) {
        if (!LoadImageInto(panes_[0], *first, kFirstLoaded))
            return;
        CloseBrowsers();
        showsEngineImage_[0] = false;
        ClearValues();
        imageLoaded_ = true;
        setParameters_->Enable();
    } else {
        imageLoaded_ = false;
    }
    resultsReady_ = false;

    if (second) {
        if (LoadImageInto(panes_[1], *second, kSecondLoaded)) {
            CloseBrowsers();
            showsEngineImage_[1] = false;
        }
    } else {
        imageLoaded_ = false;
    }
}

void MdiTolNIChild::LoadDropped(int pane, const wxString& path)
{
    // As the load of that image alone: the other pane keeps its image, and
    // the pair is complete once both panes have one.
    if (!LoadImageInto(panes_[pane], path, pane == 0 ? kFirstLoaded : kSecondLoaded))
        return;
    CloseBrowsers();
    showsEngineImage_[pane] = false;
    ClearValues();
    resultsReady_ = false;
    imageLoaded_ = panes_[0]->HasImage() && panes_[1]->HasImage();
    setParameters_->Enable();
}

void MdiTolNIChild::Calculate()
{
    ImWin* pane1 = panes_[0];
    ImWin* pane2 = panes_[1];
    if (!pane1->HasImage() || !pane2->HasImage()) {
        wxMessageBox("Both images are needed to measure their nearness: load a first and a second image.", "Error",
                     wxOK | wxICON_ERROR, this);
        return;
    }
    // Read here, on the GUI thread: a conversion message cannot come from the worker.
    const ToleranceRunParameters run = ReadToleranceRunParameters(*dialog_);
    const NearSetParameters& p = run.nearSet;
    if (!AcceptSubimageSize(p.subimageSize))
        return;

    // A pane the class display may have drawn on gets the engine's unmarked
    // copy back, and the run computes from that.
    CloseBrowsers();
    for (int i = 0; i < 2; ++i) {
        if (showsEngineImage_[i])
            panes_[i]->ShowImage(engine_.ColourImage(i + 1));
    }
    Refresh();
    AskEdgeParameters(p.featureMask, std::max(pane1->ImageHeight(), pane2->ImageHeight()),
                      pane1->ImageWidth() + pane2->ImageWidth());
    LogRunStart(ToleranceRunHeader(p), p.featureMask);
    ClearValues();

    // The worker reads the panes' images, which stay as they are until the
    // run has ended.
    const Image& image1 = pane1->HeldImage();
    const Image& image2 = pane2->HeldImage();
    const ToleranceParameters tolerance = ToleranceParametersOf(run, Edges());
    Measures measures;
    const RunOutcome outcome = RunCalculation(
        {"Near Image Calculation Progress", "Calculating Nearness of Images ...",
         [this, &measures, tolerance, &image1, &image2] {
             engine_.SetParameters(tolerance);
             // Setting the pair clears the engine's own cancel request, so
             // one that came before is honoured here.
             engine_.SetImagePair(image1, image2);
             if (CancelFlag())
                 return;
             const double tNM = engine_.ComputeNearnessMeasure();
             if (tNM == TolNIEngine::kRefused)
                 LogRefusal(engine_.Refusal());
             if (tNM < 0 || CancelFlag())
                 return;
             measures.values[0] = tNM;
             LogPrintf("Calculating Hausdorff measure ... \n");
             measures.values[1] = engine_.ComputeHausdorffMeasure();
             if (CancelFlag())
                 return;
             LogPrintf("Calculating Hamming distance ... \n");
             measures.values[2] = engine_.ComputeHammingMeasure();
             if (CancelFlag())
                 return;
             LogPrintf("Done (Click on images to see tolerance classes).\n");
             LogPrintf("tNM = %.4f, tHD = %.4f, tHM = %.4f\n", measures.values[0], measures.values[1],
                       measures.values[2]);
             SetSharedProgress(100);
         },
         CancelVariant::kTerminateThreads, [this, threads = p.threadCount] { engine_.TerminateWorkers(threads); }});
    FinishRun(outcome, [this, &measures] {
        for (ImWin* pane : panes_)
            pane->SetClickable(true);
        for (int i = 0; i < 3; ++i) {
            valueFields_[i]->Enable();
            valueFields_[i]->ChangeValue(wxString::Format("%.4f", measures.values[i]));
        }
        showsEngineImage_ = {true, true};
    });
}

void MdiTolNIChild::OnImageClick(ImageClickEvent& event)
{
    if (!resultsReady_ || !event.IsButtonDown())
        return;
    const int imageNumber = event.GetId() == ID_PANE_NI_RIGHT ? 2 : 1;
    ShowTCDisplay(this, engine_, event.GetX(), event.GetY(), imageNumber, panes_[0], panes_[1]);
}

const char* MdiTolNIChild::SettingsGroup() const
{
    return kNearImageDialogSetup.settingsGroup;
}

void MdiTolNIChild::SaveWindowResults()
{
    // What the panes show: the images as loaded, or the last class drawing.
    SaveResultImages({{panes_[0], "_NI1", "Image 1 saved to:\t'%s'.\n"},
                      {panes_[1], "_NI2", "Image 2 saved to:\t'%s'.\n"}});
}
