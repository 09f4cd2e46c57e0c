// Opening images into panes and saving a window's results.
#include "windows/analysis_child.h"

#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/toolbar.h>

#include "core/image/image_files.h"
#include "core/util/file_output.h"
#include "core/util/log.h"
#include "widgets/file_dialogs.h"
#include "widgets/im_win.h"
#include "widgets/settings.h"
#include "windows/result_file_names.h"

using namespace rarure;

namespace {

// The filter chosen in the last "Save As" of result images.
const char kSaveFormatKey[] = "/SaveAs/ImageFilter";

} // namespace

// Descriptions and patterns alternate, separated by bars, with semicolons joining the patterns of
// one entry. A new format needs its pattern in the first, combined entry as well as an entry of
// its own.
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
        // The message goes through "%s" because a window may override it, and a percent sign in it
        // would otherwise be read as a format.
        LogPrintf("%s", NothingToSaveMessage());
        return;
    }
    SaveWindowResults();
}

std::optional<wxString> AnalysisChild::AskImageFile(const wxString& message)
{
    FileDialog dialog(this, message, RememberedFolder(FolderKind::kImages), "", kOpenImageWildcard,
                      wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize, "filedlg");
    if (dialog.ShowModal() != wxID_OK)
        return std::nullopt;
    // The folder is remembered once a file is chosen, before any attempt to load it, so a file
    // that then fails to load still moves the next dialog there.
    RememberFolderOf(FolderKind::kImages, dialog.GetPath());
    return dialog.GetPath();
}

void AnalysisChild::AcceptDrops(ImWin* pane, std::function<void(const wxString& path)> load)
{
    // A drop arrives through the pane's callback and not through BindOutsideRuns, so the same
    // guard and scope are repeated here.
    pane->SetDropHandler([this, load = std::move(load)](const wxString& path) {
        if (CalculationInProgress() || closing_)
            return;
        // Counts as a running handler, so a window closed while `load` works is not destroyed
        // until it has returned.
        const HandlerScope scope(*this);
        load(path);
    });
}

bool AnalysisChild::LoadImageInto(ImWin* pane, const wxString& path, const char* loadedMessage)
{
    if (!pane->LoadImageFile(path))
        return false;
    // `loadedMessage` is itself the format and must hold exactly one "%s".
    LogPrintf(loadedMessage, path.utf8_str().data());
    return true;
}

void AnalysisChild::BindLoadImage(int id, ImWin* imagePane, std::vector<ImWin*> resultPanes, wxButton* setParameters,
                                  const char* loadedMessage)
{
    // The button and the drop handler each keep a copy of this closure, which therefore holds its
    // own list of panes. The pane and button pointers are not owned and must stay valid as long as
    // the bindings.
    const auto load = [this, imagePane, resultPanes = std::move(resultPanes), setParameters,
                       loadedMessage](const wxString& path) {
        // A file that does not load changes nothing: the image, its
        // results and "Save result" stay as they were.
        if (!LoadImageInto(imagePane, path, loadedMessage))
            return;
        // From here on the new image is in its pane, so whatever was derived from the previous one
        // has to go.
        CloseBrowsers();
        for (ImWin* pane : resultPanes)
            pane->ClearImage();
        resultsReady_ = false;
        imageLoaded_ = true;
        setParameters->Enable(true);
    };
    AcceptDrops(imagePane, load);
    BindOutsideRuns(
        wxEVT_BUTTON,
        [this, load](wxCommandEvent&) {
            const std::optional<wxString> path = AskImageFile("Choose an image file");
            if (!path) {
                // With this flag down, a later run on the image still shown sets only
                // `resultsReady_`, and the default SaveAvailable stays false until a load
                // succeeds.
                imageLoaded_ = false;
                resultsReady_ = false;
                return;
            }
            load(*path);
        },
        id);
}

void AnalysisChild::EnableSaveCommand(bool enable)
{
    // A window may have no menu bar of its own, and the toolbar pointer starts out null, so each
    // is checked separately.
    if (wxMenuBar* bar = GetMenuBar())
        bar->Enable(ID_SAVE_RESULT, enable);
    if (toolbar_)
        toolbar_->EnableTool(ID_SAVE_RESULT, enable);
}

// Works in stages: choose the target, collect names and conflicts, encode every image, commit,
// then log. Every return before the commit leaves `resultsSaved_` as it was, so closing the window
// can still ask about unsaved results.
void AnalysisChild::SaveResultImages(const std::vector<SavedPane>& panes)
{
    FileDialog dialog(this, "Save As", RememberedFolder(FolderKind::kSaves), "", kSaveImageWildcard,
                      wxFD_SAVE | wxFD_OVERWRITE_PROMPT, wxDefaultPosition, wxDefaultSize, "filedlg");
    dialog.SetFilterIndex(static_cast<int>(RememberedNumber(kSaveFormatKey, 0)));
    if (dialog.ShowModal() != wxID_OK)
        return;
    // Folder and filter are kept as soon as the dialog is accepted, even if the save is later
    // declined or fails.
    RememberFolderOf(FolderKind::kSaves, dialog.GetPath());
    RememberNumber(kSaveFormatKey, dialog.GetFilterIndex());
    const ImageSaveTarget target = ChooseImageSaveTarget(dialog.GetPath(), dialog.GetFilterIndex());

    struct File {
        // Points into the caller's `panes`, which outlives this list.
        const SavedPane* saved;
        wxString name;
    };
    std::vector<File> files;
    wxString existing;
    for (const SavedPane& saved : panes) {
        if (!saved.pane->HasImage())
            continue;
        files.push_back({&saved, SuffixedResultPath(target.path, saved.suffix)});
        // A folder in the way is known before anything is written.
        if (wxDirExists(files.back().name)) {
            LogErrorPrintf("Can't save image \"%s\": a folder of that name is in the way; nothing was saved.\n",
                           files.back().name.utf8_str().data());
            return;
        }
        // Each name brings its own leading line break, so the question lists one per line, and an
        // empty string means there is nothing to ask.
        if (wxFileExists(files.back().name))
            existing += "\n" + files.back().name;
    }
    // The dialog asked about the name as typed; the panes go under other
    // names, which are asked about here.
    if (!existing.empty() &&
        wxMessageBox("These files exist already:" + existing + "\n\nReplace them?", "Please confirm",
                     wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION, this) != wxYES)
        return;

    // The images of one save appear together or not at all.
    FileSet set;
    for (const File& file : files) {
        std::vector<std::uint8_t> bytes;
        Status written = EncodeImage(file.saved->pane->HeldImage(), target.type, bytes);
        // Adding is tried only after a successful encoding, so `written` holds the first failure
        // of either step and one error line serves both.
        if (written)
            written = set.Add(file.name.utf8_string(), bytes.data(), bytes.size());
        if (!written) {
            LogErrorPrintf("Can't save image \"%s\": %s; nothing was saved.\n", file.name.utf8_str().data(),
                           written.Reason().c_str());
            return;
        }
    }
    if (const Status committed = set.Commit(); !committed) {
        LogErrorPrintf("Can't save the images: %s.\n", committed.Reason().c_str());
        return;
    }
    // Logged only after the commit, so no line announces a file that was not written.
    for (const File& file : files)
        LogPrintf(file.saved->savedMessage, file.name.utf8_str().data());
    // Holds until LogRunStart clears it for the next run.
    resultsSaved_ = true;
}
