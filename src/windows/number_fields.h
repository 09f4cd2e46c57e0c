#pragma once

// Reading a number the user typed into a field of a dialog or a window.

#include <optional>

#include <wx/string.h>

#include "core/util/number_parsing.h"

class wxTextCtrl;
class wxWindow;

// The number `text` holds (read as ParseInt and ParseDouble read). When the
// whole text is not one number, first shows an "Error" box with `failure`
// over `parent`'s window; the partly converted value is still returned, for
// the fields that go on with it.
rarure::ParsedInt ParseIntField(const wxString& text, const char* failure, wxWindow* parent);
rarure::ParsedDouble ParseDoubleField(const wxString& text, const char* failure, wxWindow* parent);

// The number `field` holds when the whole text is one; otherwise shows an
// "Error" box with `failure`, marks the field (MarkBadField) and gives
// nothing. For a dialog that keeps the user there until the entry is mended.
std::optional<int> ReadWholeInt(wxTextCtrl* field, const char* failure, wxWindow* parent);
std::optional<double> ReadWholeDouble(wxTextCtrl* field, const char* failure, wxWindow* parent);

// Shows an "Error" box with `message` and marks `field`: for a number that
// converts but cannot be used. Returns nothing, for the callers' convenience.
std::nullopt_t RefuseField(wxTextCtrl* field, const wxString& message, wxWindow* parent);

// Marks `field` as the entry that stopped a run: a reddish background until
// its text changes, the keyboard focus and its text selected, so the user
// types over it.
void MarkBadField(wxTextCtrl* field);
// Whether `field` carries that mark.
bool IsMarkedBad(const wxTextCtrl* field);
