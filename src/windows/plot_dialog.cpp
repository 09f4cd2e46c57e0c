/*
 * Puts one chart control in a frame with a toolbar, and turns tool clicks into mouse modes of that
 * control or into a saved file. The curve, the axis labels and the range shown live in the
 * control's PlotModel; the frame changes them through Model() and then calls Refresh so that the
 * change appears. Saving hands that same model to the writer, so the file has the zoom and pan now
 * on screen.
 */
#include "windows/plot_dialog.h"

#include <vector>

#include <wx/filefn.h>
#include <wx/msgdlg.h>
#include <wx/toolbar.h>

#include "widgets/file_dialogs.h"
#include "widgets/ids.h"
#include "widgets/resources.h"
#include "widgets/settings.h"
#include "core/util/log.h"
#include "plot/curve_file.h"
#include "windows/plot_ctrl.h"
#include "windows/result_file_names.h"

using namespace rarure;
using namespace rarure::plot;

// The extern declaration in the included header gives this array external linkage; without it, a
// const at namespace scope would be local to this file and other users of the name would not link.
const char kSavePlotWildcard[] = "BMP files (*.bmp) |*.bmp|JPEG files (*.jpg) |*.jpg|PNG files (*.png)|*.png|"
                                 "SVG files (*.svg)|*.svg|PDF files (*.pdf)|*.pdf";

namespace {

// The filter chosen in the last "Save As" of a plot.
const char kPlotFormatKey[] = "/SaveAs/PlotFilter";

struct PlotSaveTarget {
    wxString path;
    PlotFileFormat format;
};

// The file and format a "Save As" answer stands for, by the program's rule
// for saved files (windows/result_file_names.h).
PlotSaveTarget ChoosePlotSaveTarget(const wxString& typedPath, int filterIndex)
{
    // Indexed by the position ChooseSaveTarget returns, so this array, the extension list below
    // and the filters of kSavePlotWildcard must keep one order. With filter index 3, "chart"
    // becomes "chart.svg" and is written as Svg; "chart.jpeg" gives index 1, Jpeg, whatever the
    // filter.
    static constexpr PlotFileFormat kFormats[] = {PlotFileFormat::Bmp, PlotFileFormat::Jpeg, PlotFileFormat::Png,
                                                  PlotFileFormat::Svg, PlotFileFormat::Pdf};
    const SaveTarget target = ChooseSaveTarget(
        typedPath, filterIndex,
        {{".bmp", {}}, {".jpg", {".jpeg", ".jpe"}}, {".png", {}}, {".svg", {}}, {".pdf", {}}});
    return {target.path, kFormats[target.formatIndex]};
}

} // namespace

PlotDialog::PlotDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style, const wxString& name)
    : wxFrame(parent, id, title, pos, size, style, name)
{
    // Owned by the frame, which deletes it as its child. As the only child besides the toolbar it
    // is stretched by wxFrame over the client area, so no sizer is needed.
    plot_ = new PlotCtrl(this, wxID_ANY);

    wxToolBar* toolbar = CreateToolBar(wxTB_HORIZONTAL | wxTB_FLAT | wxNO_BORDER, wxID_ANY, "toolbar");
    // Adjacent radio tools form one group, so pressing one releases the others. The plain save
    // tool after them ends the group.
    toolbar->AddRadioTool(ID_PLOT_ZOOM_IN, "ZoomTool", LoadBitmapResource("iconZin"), wxNullBitmap, "Plot zoom in");
    toolbar->AddRadioTool(ID_PLOT_ZOOM_OUT, "ZoomOutTool", LoadBitmapResource("iconZout"), wxNullBitmap,
                          "Plot zoom out");
    toolbar->AddRadioTool(ID_PLOT_PAN, "GrabTool", LoadBitmapResource("iconHand"), wxNullBitmap,
                          "Plot pan (offset origin)");
    toolbar->AddTool(ID_PLOT_SAVE, "", LoadBitmapResource("iconS"), "Save plot");
    toolbar->SetToolBitmapSize(wxSize(48, 48));
    toolbar->Realize();
    // ToggleTool sends no event, so this only sets the look of the button; it has to agree with
    // the ZoomIn mode a new PlotCtrl starts in.
    toolbar->ToggleTool(ID_PLOT_ZOOM_IN, true);

    Bind(wxEVT_TOOL, &PlotDialog::OnMouseModeTool, this, ID_PLOT_ZOOM_IN);
    Bind(wxEVT_TOOL, &PlotDialog::OnMouseModeTool, this, ID_PLOT_ZOOM_OUT);
    Bind(wxEVT_TOOL, &PlotDialog::OnMouseModeTool, this, ID_PLOT_PAN);
    Bind(wxEVT_TOOL, &PlotDialog::OnSaveTool, this, ID_PLOT_SAVE);
}

bool PlotDialog::LoadCurveFile(const wxString& file, const wxString& yLabel, const wxString& xLabel)
{
    std::vector<PlotPoint> points;
    std::string error;
    const bool read = ReadCurveFile(file.utf8_string(), points, error);
    PlotModel& model = plot_->Model();
    // The model takes the new points and labels before the error box opens: the box runs its own
    // event loop, in which the chart may repaint, and it should not show the former curve then.
    model.SetCurve(std::move(points));
    model.SetYLabel(yLabel.utf8_string());
    model.SetXLabel(xLabel.utf8_string());
    plot_->Refresh();
    // While the frame is still hidden the box goes over its parent, which the user can see.
    if (!read)
        wxMessageBox("Error loading " + file + "\n" + wxString::FromUTF8(error), "Error", wxOK | wxICON_ERROR,
                     IsShown() ? this : GetParent());
    return read;
}

void PlotDialog::SetXWholeSteps(bool whole)
{
    plot_->Model().SetXWholeSteps(whole);
    plot_->Refresh();
}

void PlotDialog::OnMouseModeTool(wxCommandEvent& event)
{
    switch (event.GetId()) {
    case ID_PLOT_ZOOM_OUT:
        plot_->SetMouseMode(PlotMouseMode::ZoomOut);
        break;
    case ID_PLOT_PAN:
        plot_->SetMouseMode(PlotMouseMode::Pan);
        break;
    default:
        plot_->SetMouseMode(PlotMouseMode::ZoomIn);
        break;
    }
}

void PlotDialog::OnSaveTool(wxCommandEvent&)
{
    FileDialog dialog(this, "Save As", RememberedFolder(FolderKind::kPlots), "", kSavePlotWildcard,
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "filedlg");
    dialog.SetFilterIndex(static_cast<int>(RememberedNumber(kPlotFormatKey, 0)));
    if (dialog.ShowModal() != wxID_OK)
        return;
    // Stored as soon as the dialog is accepted, so the folder and the filter are kept even when
    // the user then declines to replace a file or the writing fails.
    RememberFolderOf(FolderKind::kPlots, dialog.GetPath());
    RememberNumber(kPlotFormatKey, dialog.GetFilterIndex());
    const PlotSaveTarget target = ChoosePlotSaveTarget(dialog.GetPath(), dialog.GetFilterIndex());
    // The dialog asked about the name as typed; a file under the name with
    // the extension added is asked about here.
    if (target.path != dialog.GetPath() && wxFileExists(target.path) &&
        wxMessageBox(wxString::Format("A file named \"%s\" already exists. Replace it?", target.path),
                     "Please confirm", wxYES_NO | wxICON_QUESTION, this) != wxYES)
        return;
    // Written at the size it is shown, with the range it shows.
    const wxSize size = plot_->GetClientSize();
    std::string reason;
    if (!WritePlotFile(plot_->Model(), size.x, size.y, target.path.utf8_string(), target.format, &reason))
        LogErrorPrintf("Can't save plot to '%s'. %s\n", target.path.utf8_str().data(), reason.c_str());
    else
        LogPrintf("Plot saved to :\t'%s'.\n", target.path.utf8_str().data());
}
