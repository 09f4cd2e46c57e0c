/*
 * Decides where the files of a run go and keeps that choice between sessions under a settings key.
 * Folder() is the one place that turns the stored folder_ into a usable path, and the label, the
 * chooser and PrepareRun all take their path from it. A run calls PrepareRun before it computes:
 * this checks the folder, asks about files already there, and locks the folder finally picked. An
 * empty optional means that the run must not start, and by then the user has seen a message or has
 * cancelled.
 */
#include "windows/output_folder.h"

#include <wx/button.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "core/util/log.h"
#include "widgets/file_dialogs.h"
#include "widgets/ids.h"
#include "widgets/settings.h"

using namespace rarure;

namespace {

// The files named in the question; the rest are counted.
constexpr size_t kNamedFiles = 4;

} // namespace

// Counts up from 1 to the first name not in use, by a file or by a folder: with run-1 and run-2
// present it gives run-3. It only finds the name; PrepareRun makes the folder.
wxString NewRunFolderName(const wxString& folder)
{
    for (int n = 1;; ++n) {
        const wxString name = wxString::Format("run-%d", n);
        if (!wxFileName::Exists(wxFileName(folder, name).GetFullPath()))
            return name;
    }
}

// The button gets no handler here; the window that owns this object binds ID_OUTPUT_FOLDER to
// Choose. The key contains the settings group, so windows of one group remember the same folder.
OutputFolder::OutputFolder(wxWindow* panel, wxSizer* sizer, const char* settingsGroup)
    : key_(wxString::Format("/Output/%s", settingsGroup))
{
    folder_ = RememberedText(key_);
    button_ = new wxButton(panel, ID_OUTPUT_FOLDER, "Output Folder...");
    // The end of a long path matters most: cut at its start.
    label_ = new wxStaticText(panel, wxID_ANY, "", wxDefaultPosition, wxSize(140, -1),
                              wxALIGN_CENTRE_HORIZONTAL | wxST_ELLIPSIZE_START);
    sizer->Add(button_, 0, wxALIGN_CENTER_HORIZONTAL | wxTOP, 10);
    sizer->Add(label_, 0, wxALIGN_CENTER_HORIZONTAL | wxLEFT | wxRIGHT, 5);
    ShowFolder();
}

wxString OutputFolder::Folder() const
{
    // The working directory until a folder is chosen, and when the one
    // chosen is gone.
    return !folder_.empty() && wxFileName::DirExists(folder_) ? folder_ : wxGetCwd();
}

void OutputFolder::SetFolder(const wxString& folder)
{
    folder_ = folder;
    RememberText(key_, folder);
    ShowFolder();
}

void OutputFolder::ShowFolder()
{
    // Shows Folder() and not folder_, so that the label names the working directory when the
    // remembered folder is gone.
    const wxString folder = Folder();
    label_->SetLabel(folder);
    label_->SetToolTip("Run files are written to " + folder);
}

void OutputFolder::Choose(wxWindow* parent)
{
    DirDialog dialog(parent, "Choose the folder for the files of the runs", Folder(),
                     wxDD_DEFAULT_STYLE | wxDD_DIR_MUST_EXIST, wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
    if (dialog.ShowModal() != wxID_OK)
        return;
    SetFolder(dialog.GetPath());
    LogPrintf("Output folder \"%s\" selected.\n", Folder().utf8_str().data());
}

std::optional<std::string> OutputFolder::PrepareRun(wxWindow* parent, const std::vector<std::string>& names,
                                                    FolderLock& lock) const
{
    // A chosen folder that is gone is not silently replaced by another.
    if (!folder_.empty() && !wxFileName::DirExists(folder_)) {
        wxMessageBox(wxString::Format("The output folder \"%s\" does not exist any more; choose another with "
                                      "\"Output Folder...\".",
                                      folder_),
                     "Error", wxOK | wxICON_ERROR, parent);
        return std::nullopt;
    }
    // After the check above, this is the chosen folder, or the working directory when none was
    // ever chosen.
    const wxString folder = Folder();
    std::vector<std::string> existing;
    for (const std::string& name : names) {
        if (wxFileName::FileExists(wxString::FromUTF8(PathInDirectory(folder.utf8_string(), name))))
            existing.push_back(name);
    }
    wxString target = folder;
    if (!existing.empty()) {
        wxString listed;
        for (size_t i = 0; i < existing.size() && i < kNamedFiles; ++i)
            listed += "\n" + wxString::FromUTF8(existing[i]);
        // With six files found, four are named and the last line reads "(and 2 more)".
        if (existing.size() > kNamedFiles)
            listed += wxString::Format("\n(and %zu more)", existing.size() - kNamedFiles);
        wxMessageDialog question(parent,
                                 wxString::Format("The output folder \"%s\" holds files of an earlier run:%s\n\n"
                                                  "Replace them, or write this run's files into a new "
                                                  "sub-folder?",
                                                  folder, listed),
                                 "Please confirm", wxYES_NO | wxCANCEL | wxICON_QUESTION);
        question.SetYesNoCancelLabels("Replace", "New Sub-folder", "Cancel");
        switch (question.ShowModal()) {
        // Replacing deletes nothing at this point: target stays the folder itself, and the old
        // files remain until the run writes its own.
        case wxID_YES:
            break;
        case wxID_NO: {
            target = wxFileName(folder, NewRunFolderName(folder)).GetFullPath();
            if (!wxFileName::Mkdir(target)) {
                wxMessageBox(wxString::Format("Could not make the folder \"%s\".", target), "Error",
                             wxOK | wxICON_ERROR, parent);
                return std::nullopt;
            }
            LogPrintf("This run writes its files into the new folder \"%s\".\n", target.utf8_str().data());
            break;
        }
        // Cancel, or closing the question, ends here before anything has been created or locked.
        default:
            return std::nullopt;
        }
    }
    // Locked last, because only now is it settled whether target is the folder or its new
    // sub-folder. The lock object belongs to the caller, so it can outlast this call and cover the
    // run.
    if (const Status locked = lock.Acquire(target.utf8_string()); !locked) {
        wxMessageBox(wxString::FromUTF8(locked.Reason() + "."), "Error", wxOK | wxICON_ERROR, parent);
        return std::nullopt;
    }
    return target.utf8_string();
}
