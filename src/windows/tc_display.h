#pragma once

// The small browser that steps through the tolerance classes containing a
// clicked object and outlines each one on the image (white or black): the
// clicked object with its diagonals, the other members with their outlines.
// It serves the tolerance class window (one image) and the near image window
// (two images, each class drawn on both). It stays open beside the window:
// a click on another object shows that object's classes in it.

#include "windows/browser_dialog.h"

class ImWin;
class TCDisplay;
namespace rarure {
class TolClassEngine;
class TolNIEngine;
}
class wxButton;
class wxCommandEvent;
class wxRadioBox;
class wxSlider;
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
// classes for subimage located at (x,y): ..." and shows the clicked object's
// classes in the window's class display, opening one (the title, name, size
// and style above, with the arguments of the single-image or the two-image
// constructor below) beside `parent` when none is open. Returns it.
TCDisplay* ShowTCDisplay(wxWindow* parent, rarure::TolClassEngine& engine, int x, int y, ImWin* pane);
TCDisplay* ShowTCDisplay(wxWindow* parent, rarure::TolNIEngine& engine, int x, int y, int imageNumber, ImWin* pane1,
                         ImWin* pane2);

class TCDisplay : public BrowserDialog {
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

    // Shows the classes containing the object under pixel (x, y) of image
    // `imageNumber` instead: counts them anew and draws the first in the
    // colour chosen.
    void ShowObject(int x, int y, int imageNumber = 1);

    // The number of classes containing the object shown.
    int ClassCount() const { return count_; }
    bool IsSingleImage() const { return singleImage_; }
    int X() const { return x_; }
    int Y() const { return y_; }
    int ImageNumber() const { return imageNumber_; }

    wxSpinCtrl* GetSpin() const { return spin_; }
    // Moves through the classes as the arrows do; shown when there are more
    // than two to step through.
    wxSlider* GetSlider() const { return slider_; }
    wxRadioBox* GetColourBox() const { return colourBox_; }
    wxStaticText* GetCountText() const { return countText_; }
    wxButton* GetClearButton() const { return clear_; }
    wxButton* GetCloseButton() const { return close_; }

private:
    void Build();
    // Draws class n (from 1) in colour c (0 white, 1 black) into the pane(s).
    void Draw(int n, int colour);
    // Counts the classes of the object shown and sets the controls to them.
    void Count();
    void OnSpin(wxSpinEvent& event);
    void OnSlider(wxCommandEvent& event);
    void OnColour(wxCommandEvent& event);
    void OnClear(wxCommandEvent& event);
    void OnClose(wxCommandEvent& event);

    rarure::TolClassEngine* classEngine_ = nullptr;  // single-image mode, not owned
    rarure::TolNIEngine* pairEngine_ = nullptr;      // two-image mode, not owned
    int x_;
    int y_;
    int imageNumber_;
    ImWin* pane1_;
    ImWin* pane2_;
    const bool singleImage_;
    int count_ = 0;

    wxSpinCtrl* spin_ = nullptr;
    wxSlider* slider_ = nullptr;
    wxRadioBox* colourBox_ = nullptr;
    wxStaticText* countText_ = nullptr;
    wxButton* clear_ = nullptr;
    wxButton* close_ = nullptr;
};
