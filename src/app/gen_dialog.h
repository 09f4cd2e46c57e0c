#pragma once

#include <wx/bitmap.h>
#include <wx/dialog.h>

// The About box: the program's title line with version and date, a credit
// line, links to the project's documentation and licence pages, three logos
// and an "OK" button. Every position is computed from the size it is given,
// so the layout is centred for that size.
class GenDialog : public wxDialog {
public:
    GenDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
              long style, const wxString& name);

    // The text of the title line and where it is drawn (client coordinates).
    static wxString TitleLine();
    wxPoint TitleLinePosition() const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnOk(wxCommandEvent& event);

    int width_;
    int height_;
    wxBitmap logos_[3];
};
