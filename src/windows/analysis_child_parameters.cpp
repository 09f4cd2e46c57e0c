// The parameter dialog's flow: asking for a run, checking what was entered,
// the edge parameters and the line that opens a run in the log.
#include "windows/analysis_child.h"

#include <wx/msgdlg.h>

#include "core/probes/describe_parameters.h"
#include "core/probes/feature_catalogue.h"
#include "core/util/log.h"
#include "widgets/settings.h"
#include "windows/edge_dialog.h"
#include "windows/feat_dialog.h"

using namespace rarure;

void AnalysisChild::BindSetParameters(int id, FeatDialog* dialog, std::function<void()> calculate)
{
    BindOutsideRuns(
        wxEVT_BUTTON,
        [this, dialog, calculate = std::move(calculate)](wxCommandEvent&) {
            if (RunAskedFor(dialog))
                calculate();
        },
        id);
}

bool AnalysisChild::RunAskedFor(FeatDialog* dialog)
{
    dialog->ShowModal();
    if (!dialog->RunRequested())
        return false;
    dialog->ClearRunRequested();
    // A window closed for good while the dialog was up starts nothing.
    return !closing_;
}

bool AnalysisChild::AcceptSubimageSize(int size)
{
    const Status status = CheckSubimageSize(size);
    if (status)
        return true;
    wxMessageBox(wxString::FromUTF8(status.Reason() + "."), "Error", wxOK | wxICON_ERROR, this);
    return false;
}

void AnalysisChild::LoadRememberedEdges()
{
    if (edgesLoaded_)
        return;
    edgesLoaded_ = true;
    if (const char* group = SettingsGroup()) {
        const wxString key = wxString::Format("/Parameters/%s/", group);
        edges_.scale = static_cast<int>(RememberedNumber(key + "EdgeScale", edges_.scale));
        edges_.threshold = static_cast<int>(RememberedNumber(key + "EdgeThreshold", edges_.threshold));
    }
}

void AnalysisChild::AskEdgeParameters(FeatureMask mask, int imageHeight, int imageWidth)
{
    if (!(mask & kEdgeFeatures))
        return;
    LoadRememberedEdges();
    ShowEdgeDialog(this, GetMDIParent()->GetSize(), imageHeight, imageWidth, edges_);
    if (const char* group = SettingsGroup()) {
        const wxString key = wxString::Format("/Parameters/%s/", group);
        RememberNumber(key + "EdgeScale", edges_.scale);
        RememberNumber(key + "EdgeThreshold", edges_.threshold);
    }
}

void AnalysisChild::LogRunStart(const wxString& header, FeatureMask mask)
{
    if (closing_)
        return;  // no run starts in a window on its way out
    resultsSaved_ = false;
    LogPrintf("%s", FormatFeatureList(header.utf8_string(), mask).c_str());
}
