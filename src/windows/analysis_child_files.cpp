// Opening images into panes and saving a window's results.
#include "windows/analysis_child.h"

#include <wx/button.h>
#include <wx/menu.h>
#include <wx/toolbar.h>

#include "core/image/image_files.h"
#include "core/util/log.h"
#include "widgets/file_dialogs.h"
#include "widgets/im_win.h"
#include "windows/result_file_names.h"

using namespace rarure;

const char kOpenImageWildcard[] =
    "Common image files|*.png;*.bmp;*.gif;*.tif;*.tiff;*.jpg;*.pnm;*.pgm;*.ppm|PNG files (*.png)|*.png|"
    "BMP files (*.bmp)|*.bmp|GIF files (*.gif)|*.gif|TIFF files (*.tif)|*.tif|JPEG files (*.jpg)|*.jpg|"
    "PNM files (*.pnm)|*.pnm|PGM/PPM files (*.pgm,*.ppm)|*.pgm;*.ppm";

void AnalysisChild::OnSaveCommand(wxCommandEvent&)
{
    SaveResults();
}

void AnalysisChild::SaveResults()
{
    if (CalculationInProgress())
        return;
    if (!SaveAvailable()) {
        LogPrintf("%s", NothingToSaveMessage());
        return;
    }
    SaveWindowResults();
}

std::optional<wxString> AnalysisChild::AskImageFile(const wxString& message)
{
    FileDialog dialog(this, message, "", "", kOpenImageWildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition,
                      wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    return dialog.GetPath();
}

bool AnalysisChild::LoadImageInto(ImWin* pane, const wxString& path, const char* loadedMessage)
{
    if (!pane->LoadImageFile(path))
        return false;
    LogPrintf(loadedMessage, path.utf8_str().data());
    return true;
}

void AnalysisChild::BindLoadImage(int id, ImWin* imagePane, std::vector<ImWin*> resultPanes, wxButton* setParameters,
                                  const char* loadedMessage)
{
    BindOutsideRuns(
        wxEVT_BUTTON,
        [this, imagePane, resultPanes = std::move(resultPanes), setParameters, loadedMessage](wxCommandEvent&) {
            const std::optional<wxString> path = AskImageFile("Choose an image file");
            if (!path) {
                imageLoaded_ = false;
                resultsReady_ = false;
                return;
            }
            // A file that does not load changes nothing: the image, its
            // results and "Save result" stay as they were.
            if (!LoadImageInto(imagePane, *path, loadedMessage))
                return;
            for (ImWin* pane : resultPanes)
                pane->ClearImage();
            resultsReady_ = false;
            imageLoaded_ = true;
            setParameters->Enable(true);
        },
        id);
}

void AnalysisChild::EnableSaveCommand(bool enable)
{
    if (wxMenuBar* bar = GetMenuBar())
        bar->Enable(ID_SAVE_RESULT, enable);
    if (toolbar_)
        toolbar_->EnableTool(ID_SAVE_RESULT, enable);
}

void AnalysisChild::SaveResultImages(const std::vector<SavedPane>& panes)
{
    FileDialog dialog(this, "Save As", "", "", kSaveImageWildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                      wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return;
    const ImageSaveTarget target = ChooseImageSaveTarget(dialog.GetPath(), dialog.GetFilterIndex());
    for (const SavedPane& saved : panes) {
        if (!saved.pane->HasImage())
            continue;
        const wxString name = SuffixedResultPath(target.path, saved.suffix);
        if (!WriteImageFile(name.utf8_string(), saved.pane->HeldImage(), target.type)) {
            LogErrorPrintf("Can't save image \"%s\".\n", name.utf8_str().data());
            continue;
        }
        LogPrintf(saved.savedMessage, name.utf8_str().data());
    }
}
