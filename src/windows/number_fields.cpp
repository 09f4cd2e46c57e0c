#include "windows/number_fields.h"

#include <wx/msgdlg.h>

using namespace rarure;

namespace {

template <class Parsed>
Parsed ReportIncomplete(const Parsed& parsed, const char* failure, wxWindow* parent)
{
    if (!parsed.complete)
        wxMessageBox(failure, "Error", wxOK | wxICON_ERROR, parent);
    return parsed;
}

} // namespace

ParsedInt ParseIntField(const wxString& text, const char* failure, wxWindow* parent)
{
    return ReportIncomplete(ParseInt(text.utf8_string()), failure, parent);
}

ParsedDouble ParseDoubleField(const wxString& text, const char* failure, wxWindow* parent)
{
    return ReportIncomplete(ParseDouble(text.utf8_string()), failure, parent);
}
