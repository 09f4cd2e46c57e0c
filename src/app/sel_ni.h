#pragma once

#include <wx/dialog.h>

class wxButton;
class wxRadioBox;

// Asks which kind of near image window to open: a pair of images, or a query
// image with a directory of images.
class SelNI : public wxDialog {
public:
    SelNI(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
          long style, const wxString& name);

    // After the dialog has been shown: -1 when it was closed through its
    // title bar, 1 for "A pair of images", 0 for "Query image with directory
    // of images".
    int GetChoice() const;

private:
    void OnOk(wxCommandEvent& event);
    void OnClose(wxCloseEvent& event);

    wxButton* okButton_;
    wxRadioBox* radioBox_;
    bool cancelled_ = false;
};
