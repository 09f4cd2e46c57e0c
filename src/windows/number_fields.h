#pragma once

// Reading a number the user typed into a field of a dialog or a window.

#include <wx/string.h>

#include "core/util/number_parsing.h"

class wxWindow;

// The number `text` holds (read as ParseInt and ParseDouble read). When the
// whole text is not one number, first shows an "Error" box with `failure`
// over `parent`'s window; the partly converted value is still returned, for
// the fields that go on with it.
rarure::ParsedInt ParseIntField(const wxString& text, const char* failure, wxWindow* parent);
rarure::ParsedDouble ParseDoubleField(const wxString& text, const char* failure, wxWindow* parent);
