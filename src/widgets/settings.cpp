/*
 * Keeps the user's choices in the process-wide wxConfigBase object. The folder and flag functions
 * are thin layers over the text and number ones, and each write is flushed. Without a store, reads
 * give the fallback and writes do nothing, so OpenSettingsStore has to run before them.
 */
#include "widgets/settings.h"

#include <wx/config.h>
#include <wx/filename.h>
#include <wx/fileconf.h>
#include <wx/stdpaths.h>

namespace {

// These keys are in users' files: renaming one loses the folder stored under it.
const char* FolderKey(FolderKind kind)
{
    switch (kind) {
    case FolderKind::kImages:
        return "/Folders/Images";
    case FolderKind::kDirectories:
        return "/Folders/Directories";
    case FolderKind::kSaves:
        return "/Folders/Saves";
    case FolderKind::kPlots:
        return "/Folders/Plots";
    }
    return "/Folders/Images";
}

// The store, or null when the program has none (a tool built without one).
wxConfigBase* Store()
{
    // False stops wxWidgets from creating a default store on demand.
    return wxConfigBase::Get(false);
}

void Written(wxConfigBase* store)
{
    // At once: a program that is killed keeps what the user chose so far.
    store->Flush();
}

} // namespace

void OpenSettingsStore()
{
    if (Store())
        return;
    // ~/.config/rarure-ruduzi.conf, where the user's other programs keep theirs.
    wxStandardPaths::Get().SetFileLayout(wxStandardPaths::FileLayout_XDG);
    // Created after the layout is set, because the constructor works out the file's path from it.
    wxConfigBase::Set(new wxFileConfig("rarure-ruduzi", wxEmptyString, wxEmptyString, wxEmptyString,
                                       wxCONFIG_USE_LOCAL_FILE));
}

wxString RememberedFolder(FolderKind kind)
{
    const wxString folder = RememberedText(FolderKey(kind));
    return !folder.empty() && wxFileName::DirExists(folder) ? folder : wxString();
}

void RememberFolderOf(FolderKind kind, const wxString& file)
{
    // "/a/b.png" stores "/a"; a bare file name has an empty path, which RememberFolder ignores.
    if (!file.empty())
        RememberFolder(kind, wxFileName(file).GetPath());
}

void RememberFolder(FolderKind kind, const wxString& folder)
{
    if (!folder.empty())
        RememberText(FolderKey(kind), folder);
}

wxString RememberedText(const wxString& key, const wxString& fallback)
{
    wxConfigBase* store = Store();
    wxString value;
    return store && store->Read(key, &value) ? value : fallback;
}

long RememberedNumber(const wxString& key, long fallback)
{
    wxString text;
    long value = 0;
    // Read as text so that ToLong can reject what is not wholly a number: "12px" gives the
    // fallback.
    return Store() && Store()->Read(key, &text) && text.ToLong(&value) ? value : fallback;
}

bool RememberedFlag(const wxString& key, bool fallback)
{
    // The fallback passes through as 1 or 0; a stored number other than 0 reads as true.
    return RememberedNumber(key, fallback ? 1 : 0) != 0;
}

bool IsRemembered(const wxString& key)
{
    return Store() && Store()->HasEntry(key);
}

void RememberText(const wxString& key, const wxString& value)
{
    if (wxConfigBase* store = Store()) {
        store->Write(key, value);
        Written(store);
    }
}

void RememberNumber(const wxString& key, long value)
{
    if (wxConfigBase* store = Store()) {
        store->Write(key, value);
        Written(store);
    }
}

void RememberFlag(const wxString& key, bool value)
{
    RememberNumber(key, value ? 1 : 0);
}
