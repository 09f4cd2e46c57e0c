#pragma once

// The small dialog that steps through the tolerance classes containing a
// clicked object and outlines each one on the image (white or black): the
// clicked object with its diagonals, the other members with their outlines.
// It serves the tolerance class window (one image) and the near image window
// (two images, each class drawn on both).

#include <wx/dialog.h>

class ImWin;
namespace rarure {
class TolClassEngine;
class TolNIEngine;
}
class wxButton;
class wxCommandEvent;
class wxRadioBox;
class wxSpinCtrl;
class wxSpinEvent;
class wxStaticText;

// The title, window name and size both windows build the dialog with (in the
// program's dialog style).
inline constexpr const char* kTCDisplayTitle = "Tolerance Class Display";
inline constexpr const char* kTCDisplayName = "TCD_Dialog";
inline constexpr int kTCDisplayWidth = 250;
inline constexpr int kTCDisplayHeight = 130;

// What a click on a window's image opens: logs "Displaying tolerance
// classes for subimage located at (x,y): ..." and shows the class display
// (the title, name, size and style above) modally over `parent`, with the
// arguments of the single-image or the two-image constructor below.
void ShowTCDisplay(wxWindow* parent, rarure::TolClassEngine& engine, int x, int y, ImWin* pane);
void ShowTCDisplay(wxWindow* parent, rarure::TolNIEngine& engine, int x, int y, int imageNumber, ImWin* pane1, ImWin* pane2);

class TCDisplay : public wxDialog {
public:
    // Single-image mode: the classes of `engine` containing the object under
    // pixel (x, y), drawn in `pane`. Draws class 1 in white at once.
    TCDisplay(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
              long style, const wxString& name, rarure::TolClassEngine& engine, int x, int y, ImWin* pane);
    // Two-image mode: the classes containing the object under pixel (x, y)
    // of image `imageNumber` (1 or 2), drawn on image 1 in `pane1` and on
    // image 2 in `pane2`. Draws class 1 in white at once.
    TCDisplay(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
              long style, const wxString& name, rarure::TolNIEngine& engine, int x, int y, int imageNumber, ImWin* pane1,
              ImWin* pane2);

    // The number of classes containing the clicked object, fixed when the
    // dialog was built.
    int ClassCount() const { return count_; }
    bool IsSingleImage() const { return singleImage_; }

    wxSpinCtrl* GetSpin() const { return spin_; }
    wxRadioBox* GetColourBox() const { return colourBox_; }
    wxStaticText* GetCountText() const { return countText_; }
    wxButton* GetClearButton() const { return clear_; }
    wxButton* GetCloseButton() const { return close_; }

private:
    void Build();
    // Draws class n (from 1) in colour c (0 white, 1 black) into the pane(s).
    void Draw(int n, int colour);
    void OnSpin(wxSpinEvent& event);
    void OnColour(wxCommandEvent& event);
    void OnClear(wxCommandEvent& event);
    void OnClose(wxCommandEvent& event);

    rarure::TolClassEngine* classEngine_ = nullptr;  // single-image mode, not owned
    rarure::TolNIEngine* pairEngine_ = nullptr;      // two-image mode, not owned
    const int x_;
    const int y_;
    const int imageNumber_;
    ImWin* pane1_;
    ImWin* pane2_;
    const bool singleImage_;
    int count_ = 0;

    wxSpinCtrl* spin_ = nullptr;
    wxRadioBox* colourBox_ = nullptr;
    wxStaticText* countText_ = nullptr;
    wxButton* clear_ = nullptr;
    wxButton* close_ = nullptr;
};
