#pragma once

#include <functional>

#include <wx/arrstr.h>
#include <wx/bitmap.h>
#include <wx/event.h>
#include <wx/image.h>
#include <wx/scrolwin.h>

#include "core/image/image.h"

// A left-button press on an image pane, or, in a drag-enabled pane, the mouse
// moving or being released during a drag. Its id is the id of the ImWin that
// sent it; being a command event, it travels up to the analysis window.
class ImageClickEvent : public wxCommandEvent {
public:
    ImageClickEvent(int paneId, bool buttonDown, int x, int y);

    // True for the press and for drag motion, false for the release.
    bool IsButtonDown() const { return buttonDown_; }
    // Pixel column in the image, 0 = left.
    int GetX() const { return x_; }
    // Pixel row in the image, 0 = top.
    int GetY() const { return y_; }

    wxEvent* Clone() const override { return new ImageClickEvent(*this); }

private:
    bool buttonDown_;
    int x_;
    int y_;
};

wxDECLARE_EVENT(EVT_IMAGE_CLICK, ImageClickEvent);

// The scrolled pane through which every analysis window shows an image. It
// holds one image, draws it centred when it fits and from the top-left corner
// (reached by scrolling) when it does not, and turns left-button presses on
// the image into ImageClickEvents once it is clickable. In a drag-enabled pane
// a press on the image starts a drag: motion reports positions clamped to the
// image until the next release in the pane.
class ImWin : public wxScrolledWindow {
public:
    ImWin(wxWindow* parent, const wxPoint& pos, const wxSize& size, wxWindowID id, bool dragEnabled);

    // Reads an image file of any registered format (first image in the file).
    // Returns false and logs "Error: Can't load image "<name>"." (followed by
    // the reason when the reader knows it) when the file cannot be read or
    // decoded; the pane then keeps what it showed.
    bool LoadImageFile(const wxString& fileName);

    // Shows a copy of `image` (or takes it, when moved in).
    void ShowImage(rarure::Image image);

    // The held image: what calculations are given and what is saved. Needs an
    // image.
    const rarure::Image& HeldImage() const;

    // A toolkit copy of the held image. Needs an image.
    wxImage GetImage() const;

    // The held image's size in pixels; need an image.
    int ImageWidth() const;
    int ImageHeight() const;

    // Shows the "iconResults" picture (437 by 299) over a black image of that
    // size, for a window that has no result to show yet.
    void ShowResultsPlaceholder();

    // Drops the image, if any, and repaints the pane empty.
    void ClearImage();

    // Lets files and folders be dropped onto the pane: `handler` gets the
    // first path of every drop. Without a handler the pane takes no drops.
    void SetDropHandler(std::function<void(const wxString& path)> handler);
    // What a drop of `paths` onto the pane does; false when it takes none.
    bool DropFiles(const wxArrayString& paths);

    // Presses produce ImageClickEvents only while the pane is clickable.
    void SetClickable(bool clickable) { clickable_ = clickable; }
    bool IsClickable() const { return clickable_; }

    bool HasImage() const { return hasImage_; }
    bool IsDragging() const { return dragging_; }

    // Where the image is drawn in the pane's scrolled area for the current
    // client size: centred on an axis where it fits, else at 0.
    wxPoint ImageOffset() const;

private:
    void OnPaint(wxPaintEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnDragMotion(wxMouseEvent& event);
    void OnDragLeftUp(wxMouseEvent& event);

    // Takes an image and its bitmap and resets the scroll area to its size.
    void Hold(rarure::Image image, const wxBitmap& bitmap);
    void Drop();
    // The image pixel under a mouse position given in window coordinates,
    // following the scroll position; may lie outside the image.
    wxPoint PixelAt(const wxPoint& windowPos) const;
    wxPoint ClampedPixelAt(const wxPoint& windowPos) const;
    void SendClick(bool buttonDown, const wxPoint& pixel);

    std::function<void(const wxString& path)> dropHandler_;
    bool hasImage_ = false;
    bool clickable_ = false;
    const bool dragEnabled_;
    bool dragging_ = false;
    rarure::Image image_;
    wxBitmap bitmap_;
};
