#pragma once

// A result browser ("Tolerance Class Display", "Results of image query",
// "ROI Display"): a small dialog shown beside its analysis window, never over
// the rest of the program, which stays usable while it is open. Its close
// button, the close box and Escape destroy it. Its analysis window keeps at
// most one of each kind, closes it when the results it browses are replaced
// (a new run, a new image) and when the window itself closes.

#include <wx/dialog.h>

class BrowserDialog : public wxDialog {
public:
    BrowserDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                  long style, const wxString& name);

    // The open browser of class T among the children of `window`, or null.
    template <class T>
    static T* Find(wxWindow* window)
    {
        for (wxWindow* child : window->GetChildren()) {
            if (auto* browser = dynamic_cast<T*>(child); browser && !browser->IsGoing())
                return browser;
        }
        return nullptr;
    }

    // Closed, and waiting to be deleted.
    bool IsGoing() const;

    // Destroys every browser among the children of `window`.
    static void CloseAll(wxWindow* window);

    // Shows the browser beside its window and brings it to the front.
    void ShowBeside();

private:
    void OnClose(wxCloseEvent& event);

    bool placed_ = false;
};
