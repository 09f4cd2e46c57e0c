#pragma once

// The output folder of a window whose runs write files of their own (the
// image query's values files, a neighbourhood series' step images and Cech
// values): chosen with "Output Folder..." in the control panel, shown below
// it, remembered for the window kind, the working directory until one is
// chosen. A run never replaces the files of an earlier run without asking:
// the user may replace them, have the run write into a new numbered
// sub-folder instead (said in the log), or not run.

#include <optional>
#include <string>
#include <vector>

#include <wx/string.h>

#include "core/util/file_output.h"

class wxButton;
class wxSizer;
class wxStaticText;
class wxWindow;

class OutputFolder {
public:
    // Adds the button (id ID_OUTPUT_FOLDER, handled by the window, which
    // calls Choose) and the folder's name to `sizer`, in `panel`. The folder
    // is the one remembered for `settingsGroup`, if it still exists.
    OutputFolder(wxWindow* panel, wxSizer* sizer, const char* settingsGroup);

    // The folder the next run writes into.
    wxString Folder() const;
    // Sets and remembers it.
    void SetFolder(const wxString& folder);
    // Asks for the folder with a directory dialog over `parent`.
    void Choose(wxWindow* parent);

    // Before a run that writes the files `names` into the folder: where it
    // writes them. When some exist already, asks whether to replace them or
    // to write into a new sub-folder ("run-1", "run-2", ...). Nothing when
    // the user cancels, or when the folder cannot be used, which an "Error"
    // box explains. `lock` then holds the folder for the run, so a run of
    // another window cannot write into it at the same time.
    std::optional<std::string> PrepareRun(wxWindow* parent, const std::vector<std::string>& names,
                                          rarure::FolderLock& lock) const;

    wxButton* GetButton() const { return button_; }
    wxStaticText* GetLabel() const { return label_; }

private:
    void ShowFolder();

    wxString key_;
    wxString folder_;
    wxButton* button_ = nullptr;
    wxStaticText* label_ = nullptr;
};

// The first "run-<n>" not yet in `folder`.
wxString NewRunFolderName(const wxString& folder);
