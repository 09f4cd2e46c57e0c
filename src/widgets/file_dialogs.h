#pragma once

#include <wx/dirdlg.h>
#include <wx/filedlg.h>

// The file and directory dialogs every window uses: wxFileDialog and
// wxDirDialog that also report a path given with SetPath when the dialog was
// answered without being shown. GTK's native dialogs report only what was
// chosen on screen, so a GUI test that answers the dialog through wx's
// modal-dialog hooks (wxExpectModal<wxFileDialog>(path)) would otherwise get
// an empty path. When the user chooses on screen, the native choice wins.

class FileDialog : public wxFileDialog {
public:
    using wxFileDialog::wxFileDialog;

    // The chosen path; the one last set with SetPath when nothing was chosen
    // on screen.
    wxString GetPath() const override
    {
        const wxString chosen = wxFileDialog::GetPath();
        return chosen.empty() ? wxFileDialogBase::GetPath() : chosen;
    }
};

class DirDialog : public wxDirDialog {
public:
    DirDialog(wxWindow* parent, const wxString& message = wxASCII_STR(wxDirSelectorPromptStr),
              const wxString& defaultPath = wxString(), long style = wxDD_DEFAULT_STYLE,
              const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
              const wxString& name = wxASCII_STR(wxDirDialogNameStr))
        : wxDirDialog(parent, message, defaultPath, style, pos, size, name), startFolder_(defaultPath)
    {
    }

    // The folder it was opened in.
    const wxString& StartFolder() const { return startFolder_; }

    void SetPath(const wxString& path) override
    {
        givenPath_ = path;
        wxDirDialog::SetPath(path);
    }

    // The chosen directory; the one last set with SetPath when nothing was
    // chosen on screen.
    wxString GetPath() const override
    {
        const wxString chosen = wxDirDialog::GetPath();
        return chosen.empty() ? givenPath_ : chosen;
    }

private:
    wxString startFolder_;
    wxString givenPath_;
};
