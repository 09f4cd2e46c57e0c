#include "widgets/im_win.h"

#include <algorithm>

#include <wx/dcbuffer.h>
#include <wx/dnd.h>
#include <wx/settings.h>

#include "widgets/image_conversion.h"
#include "widgets/resources.h"
#include "core/image/image_files.h"
#include "core/util/log.h"

using namespace rarure;

wxDEFINE_EVENT(EVT_IMAGE_CLICK, ImageClickEvent);

namespace {

// Hands the files dropped onto a pane to the pane.
class PaneDropTarget : public wxFileDropTarget {
public:
    explicit PaneDropTarget(ImWin* pane) : pane_(pane) {}

    bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) override { return pane_->DropFiles(paths); }

private:
    ImWin* pane_;
};

} // namespace

ImageClickEvent::ImageClickEvent(int paneId, bool buttonDown, int x, int y)
    : wxCommandEvent(EVT_IMAGE_CLICK, paneId), buttonDown_(buttonDown), x_(x), y_(y)
{
}

ImWin::ImWin(wxWindow* parent, const wxPoint& pos, const wxSize& size, wxWindowID id, bool dragEnabled)
    : wxScrolledWindow(parent, id, pos, size, wxHSCROLL | wxVSCROLL | wxSIMPLE_BORDER, "panel"),
      dragEnabled_(dragEnabled)
{
    // The pane paints all of its area itself; no erase, so no flicker.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, &ImWin::OnPaint, this);
    Bind(wxEVT_LEFT_DOWN, &ImWin::OnLeftDown, this);
    // Motion and release matter only during a drag; binding them for good
    // and checking the flag is simpler than binding them per drag.
    if (dragEnabled_) {
        Bind(wxEVT_MOTION, &ImWin::OnDragMotion, this);
        Bind(wxEVT_LEFT_UP, &ImWin::OnDragLeftUp, this);
    }
}

bool ImWin::LoadImageFile(const wxString& fileName)
{
    rarure::Image image;
    // Read as the command-line program reads it, whatever the locale; the
    // reader stays silent, so the pane's line is the only report of a failure.
    // A file that does not load leaves the pane as it was.
    const rarure::Status read = rarure::ReadImageFile(fileName.utf8_string(), image);
    if (!read) {
        rarure::LogUnreadableImage(fileName.utf8_string(), read);
        return false;
    }
    ShowImage(std::move(image));
    return true;
}

void ImWin::ShowImage(rarure::Image image)
{
    Drop();
    const wxBitmap bitmap(ToWxImage(image));
    Hold(std::move(image), bitmap);
}

const rarure::Image& ImWin::HeldImage() const
{
    wxASSERT_MSG(hasImage_, "ImWin::HeldImage needs an image");
    return image_;
}

wxImage ImWin::GetImage() const
{
    wxASSERT_MSG(hasImage_, "ImWin::GetImage needs an image");
    return ToWxImage(image_);
}

int ImWin::ImageWidth() const
{
    wxASSERT_MSG(hasImage_, "ImWin::ImageWidth needs an image");
    return image_.Width();
}

int ImWin::ImageHeight() const
{
    wxASSERT_MSG(hasImage_, "ImWin::ImageHeight needs an image");
    return image_.Height();
}

void ImWin::ShowResultsPlaceholder()
{
    Drop();
    const wxBitmap picture = LoadBitmapResource("iconResults");
    Hold(rarure::Image(picture.GetWidth(), picture.GetHeight()), picture);
}

void ImWin::ClearImage()
{
    Drop();
    Refresh();
}

void ImWin::SetDropHandler(std::function<void(const wxString& path)> handler)
{
    dropHandler_ = std::move(handler);
    SetDropTarget(dropHandler_ ? new PaneDropTarget(this) : nullptr);
}

bool ImWin::DropFiles(const wxArrayString& paths)
{
    if (!dropHandler_ || paths.IsEmpty())
        return false;
    // Only after the toolkit has finished the drop: loading may show a
    // message box, which must not run inside the drag and drop loop.
    const wxString path = paths[0];
    CallAfter([this, path] {
        if (dropHandler_)
            dropHandler_(path);
    });
    return true;
}

wxPoint ImWin::ImageOffset() const
{
    if (!hasImage_)
        return wxPoint(0, 0);
    const wxSize client = GetClientSize();
    const int iw = image_.Width();
    const int ih = image_.Height();
    // Integer halves, as drawn: an image that fits is centred.
    return wxPoint(client.x / 2 >= iw / 2 ? client.x / 2 - iw / 2 : 0,
                   client.y / 2 >= ih / 2 ? client.y / 2 - ih / 2 : 0);
}

void ImWin::Hold(rarure::Image image, const wxBitmap& bitmap)
{
    image_ = std::move(image);
    bitmap_ = bitmap;
    hasImage_ = true;
    // One scroll unit per pixel, so a large image scrolls smoothly.
    SetScrollbars(1, 1, image_.Width(), image_.Height(), 0, 0);
    Refresh();
}

void ImWin::Drop()
{
    if (!hasImage_)
        return;
    hasImage_ = false;
    image_ = rarure::Image();
    bitmap_ = wxBitmap();
}

void ImWin::OnPaint(wxPaintEvent&)
{
    wxAutoBufferedPaintDC dc(this);
    DoPrepareDC(dc);

    wxColour background = GetBackgroundColour();
    if (!background.IsOk())
        background = wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE);
    dc.SetPen(wxPen(background, 1, wxPENSTYLE_SOLID));
    dc.SetBrush(wxBrush(background, wxBRUSHSTYLE_SOLID));
    dc.DrawRectangle(wxRect(CalcUnscrolledPosition(wxPoint(0, 0)), GetClientSize()));

    if (hasImage_)
        dc.DrawBitmap(bitmap_, ImageOffset(), false);
}

wxPoint ImWin::PixelAt(const wxPoint& windowPos) const
{
    // The image is drawn in scrolled coordinates, so a press is mapped
    // through the scroll position before the drawing offset is taken off.
    return CalcUnscrolledPosition(windowPos) - ImageOffset();
}

wxPoint ImWin::ClampedPixelAt(const wxPoint& windowPos) const
{
    const wxPoint p = PixelAt(windowPos);
    return wxPoint(std::clamp(p.x, 0, image_.Width() - 1), std::clamp(p.y, 0, image_.Height() - 1));
}

void ImWin::SendClick(bool buttonDown, const wxPoint& pixel)
{
    ImageClickEvent click(GetId(), buttonDown, pixel.x, pixel.y);
    click.SetEventObject(this);
    HandleWindowEvent(click);
}

void ImWin::OnLeftDown(wxMouseEvent& event)
{
    event.Skip();
    if (!clickable_ || !hasImage_)
        return;
    const wxPoint pixel = PixelAt(event.GetPosition());
    if (pixel.x < 0 || pixel.x >= image_.Width() || pixel.y < 0 || pixel.y >= image_.Height())
        return;  // in the margin around the image
    // The mouse is not captured: the drag ends with the next release that
    // reaches this pane.
    if (dragEnabled_)
        dragging_ = true;
    SendClick(true, pixel);
}

void ImWin::OnDragMotion(wxMouseEvent& event)
{
    event.Skip();
    if (dragging_ && hasImage_)
        SendClick(true, ClampedPixelAt(event.GetPosition()));
}

void ImWin::OnDragLeftUp(wxMouseEvent& event)
{
    event.Skip();
    if (!dragging_)
        return;
    dragging_ = false;
    if (hasImage_)
        SendClick(false, ClampedPixelAt(event.GetPosition()));
}
