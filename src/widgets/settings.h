#pragma once

// What the program remembers from one session to the next, kept in the
// toolkit's configuration store (wxConfigBase::Get()): the folders of the
// file dialogs, each window kind's parameters, the "Save As" formats, the
// main window's size, the log pane's height, the output folders and the
// questions the user asked not to see again. The program opens a file in the
// user's configuration folder (OpenSettingsStore); the GUI tests point the
// store at a file of their own before the application starts, so they never
// touch the user's settings.
//
// Keys are paths in the store ("/Folders/Images"); a window kind keeps its
// values in a group of its own ("/Parameters/TolClass/Epsilon").

#include <wx/string.h>

// The kinds of file dialog whose folder is remembered apart: an image is
// opened where the last one was, a result saved where the last was saved.
enum class FolderKind {
    kImages,       // open-image dialogs
    kDirectories,  // the image query's directory chooser
    kSaves,        // "Save As" of result images
    kPlots,        // "Save As" of plot pictures
};

// Opens the program's store, a file in the user's configuration folder,
// unless a store was set before (the tests' own).
void OpenSettingsStore();

// The folder last used by a dialog of `kind`; empty when none was, or when it
// no longer exists.
wxString RememberedFolder(FolderKind kind);
// Remembers the folder holding `file` (a file chosen in a dialog of `kind`).
void RememberFolderOf(FolderKind kind, const wxString& file);
// Remembers `folder` itself (a directory chosen in a dialog of `kind`).
void RememberFolder(FolderKind kind, const wxString& folder);

// Values under `key`, or `fallback` when none is stored (or, for a number,
// when what is stored is not one).
wxString RememberedText(const wxString& key, const wxString& fallback = wxString());
long RememberedNumber(const wxString& key, long fallback);
bool RememberedFlag(const wxString& key, bool fallback);
bool IsRemembered(const wxString& key);

// Stores a value under `key`, written to the store's file at once.
void RememberText(const wxString& key, const wxString& value);
void RememberNumber(const wxString& key, long value);
void RememberFlag(const wxString& key, bool value);
