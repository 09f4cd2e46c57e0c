/*
 * Turns the text of a number field into a value and shows the user which entry could not be used.
 * ParseIntField and ParseDoubleField convert the text to UTF-8 and hand the result through
 * ReportIncomplete, which shows the box; ReadWholeInt and ReadWholeDouble add the mark and give
 * back an empty optional. The mark is nothing but the background colour: MarkBadField sets it,
 * IsMarkedBad compares with it, and ClearMark takes it off at the next text change.
 */
#include "windows/number_fields.h"

#include <wx/msgdlg.h>
#include <wx/textctrl.h>

using namespace rarure;

namespace {

// The background of a field whose entry cannot be used.
const wxColour kBadFieldColour(255, 200, 200);

template <class Parsed>
Parsed ReportIncomplete(const Parsed& parsed, const char* failure, wxWindow* parent)
{
    if (!parsed.complete)
        wxMessageBox(failure, "Error", wxOK | wxICON_ERROR, parent);
    return parsed;
}

void ClearMark(wxCommandEvent& event)
{
    // Once the colour is back to the default, further typing finds no mark and causes no repaint.
    if (auto* field = dynamic_cast<wxTextCtrl*>(event.GetEventObject()); field && IsMarkedBad(field)) {
        field->SetBackgroundColour(wxNullColour);
        field->Refresh();
    }
    // Without Skip, the event would stop here and other handlers of the text change would miss it.
    event.Skip();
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

std::optional<int> ReadWholeInt(wxTextCtrl* field, const char* failure, wxWindow* parent)
{
    const ParsedInt parsed = ParseIntField(field->GetValue(), failure, parent);
    if (!parsed.complete) {
        MarkBadField(field);
        return std::nullopt;
    }
    return parsed.value;
}

std::optional<double> ReadWholeDouble(wxTextCtrl* field, const char* failure, wxWindow* parent)
{
    const ParsedDouble parsed = ParseDoubleField(field->GetValue(), failure, parent);
    if (!parsed.complete) {
        MarkBadField(field);
        return std::nullopt;
    }
    return parsed.value;
}

std::nullopt_t RefuseField(wxTextCtrl* field, const wxString& message, wxWindow* parent)
{
    wxMessageBox(message, "Error", wxOK | wxICON_ERROR, parent);
    MarkBadField(field);
    return std::nullopt;
}

void MarkBadField(wxTextCtrl* field)
{
    field->SetBackgroundColour(kBadFieldColour);
    field->Refresh();
    // Bound once, however often the field is marked.
    field->Unbind(wxEVT_TEXT, &ClearMark);
    field->Bind(wxEVT_TEXT, &ClearMark);
    field->SetFocus();
    field->SelectAll();
}

bool IsMarkedBad(const wxTextCtrl* field)
{
    return field->GetBackgroundColour() == kBadFieldColour;
}
