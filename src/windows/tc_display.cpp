/*
 * Browses the tolerance classes found for one subimage and draws the chosen one into the window's
 * pane or panes. One dialog serves two kinds of engine: singleImage_ tells which engine pointer is
 * set, and the code that asks an engine branches on it. Count fetches the number of classes and
 * resets the controls, Draw shows one class, and the handlers bring the spin control and slider to
 * the same number before drawing. The engine and panes are held by plain pointers and must outlive
 * the dialog.
 */
#include "windows/tc_display.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/radiobox.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "widgets/control_sizes.h"
#include "widgets/dialog_style.h"
#include "widgets/ids.h"
#include "widgets/im_win.h"
#include "core/util/log.h"
#include "core/engines/tol_class_engine.h"
#include "core/engines/tol_ni_engine.h"

using namespace rarure;

namespace {

// The position of "White" in the colour box. The selection is handed to the engines as the colour,
// so the order of the labels in Build matters to them too.
constexpr int kWhite = 0;

// More classes than this are also reached with a slider.
constexpr int kSliderFrom = 3;

} // namespace

TCDisplay* ShowTCDisplay(wxWindow* parent, TolClassEngine& engine, int x, int y, ImWin* pane)
{
    LogPrintf("Displaying tolerance classes for subimage located at (x,y): (%d,%d).\n", x, y);
    auto* display = BrowserDialog::Find<TCDisplay>(parent);
    // An open dialog moves to the new subimage but keeps the engine and pane it was built with;
    // those passed here count only when a dialog is created.
    if (display) {
        display->ShowObject(x, y);
    } else {
        display = new TCDisplay(parent, wxID_ANY, kTCDisplayTitle, wxDefaultPosition,
                                wxSize(kTCDisplayWidth, kTCDisplayHeight), kDialogStyle, kTCDisplayName, engine, x, y,
                                pane);
    }
    display->ShowBeside();
    return display;
}

TCDisplay* ShowTCDisplay(wxWindow* parent, TolNIEngine& engine, int x, int y, int imageNumber, ImWin* pane1,
                         ImWin* pane2)
{
    LogPrintf("Displaying tolerance classes for subimage located at (x,y): (%d,%d).\n", x, y);
    auto* display = BrowserDialog::Find<TCDisplay>(parent);
    // As in the single-image form, an open dialog keeps its engine and panes; here the image
    // number moves along with the position.
    if (display) {
        display->ShowObject(x, y, imageNumber);
    } else {
        display = new TCDisplay(parent, wxID_ANY, kTCDisplayTitle, wxDefaultPosition,
                                wxSize(kTCDisplayWidth, kTCDisplayHeight), kDialogStyle, kTCDisplayName, engine, x, y,
                                imageNumber, pane1, pane2);
    }
    display->ShowBeside();
    return display;
}

// The single-image form: the image number is fixed at 1 and both pane pointers name the same pane.
// pairEngine_ is not set here, so it may be used only where singleImage_ is false.
TCDisplay::TCDisplay(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                     long style, const wxString& name, TolClassEngine& engine, int x, int y, ImWin* pane)
    : BrowserDialog(parent, id, title, pos, size, style, name),
      classEngine_(&engine),
      x_(x),
      y_(y),
      imageNumber_(1),
      pane1_(pane),
      pane2_(pane),
      singleImage_(true)
{
    Build();
}

TCDisplay::TCDisplay(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos, const wxSize& size,
                     long style, const wxString& name, TolNIEngine& engine, int x, int y, int imageNumber,
                     ImWin* pane1, ImWin* pane2)
    : BrowserDialog(parent, id, title, pos, size, style, name),
      pairEngine_(&engine),
      x_(x),
      y_(y),
      imageNumber_(imageNumber),
      pane1_(pane1),
      pane2_(pane2),
      singleImage_(false)
{
    Build();
}

// Called by both constructors once the engine, position and panes are set, because Count and Draw
// at its end already ask the engine.
void TCDisplay::Build()
{
    auto* classRow = new wxBoxSizer(wxHORIZONTAL);
    classRow->Add(new wxStaticText(this, wxID_ANY, "Displaying tolerance class"), 0,
                  wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    // Its native size: narrower, GTK leaves out the arrow buttons. A class
    // number can also be typed into it.
    spin_ = new wxSpinCtrl(this, ID_TCD_CLASS_SPIN, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, 1, 1);
    classRow->Add(spin_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    countText_ = new wxStaticText(this, wxID_ANY, "of 0");
    classRow->Add(countText_, 0, wxALIGN_CENTER_VERTICAL);
    // The limits here are placeholders, as are those of the spin control and the "of 0" text;
    // Count puts in the real ones.
    slider_ = new wxSlider(this, ID_TCD_CLASS_SLIDER, 1, 1, 2);

    auto* colourRow = new wxBoxSizer(wxHORIZONTAL);
    colourRow->Add(new wxStaticText(this, wxID_ANY, "Subimage colour: "), 0, wxALIGN_CENTER_VERTICAL);
    const wxString colours[] = {"White", "Black"};
    colourBox_ = new wxRadioBox(this, ID_TCD_COLOUR, "", wxDefaultPosition, wxDefaultSize, 2, colours, 2,
                                wxRA_SPECIFY_COLS);
    colourBox_->SetSelection(kWhite);
    colourRow->Add(colourBox_, 0, wxALIGN_CENTER_VERTICAL);

    auto* buttonRow = new wxBoxSizer(wxHORIZONTAL);
    clear_ = new wxButton(this, ID_TCD_CLEAR, "Clear");
    close_ = new wxButton(this, ID_TCD_CLOSE, "Close");
    buttonRow->Add(clear_, 0, wxRIGHT, 10);
    buttonRow->Add(close_);

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(classRow, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    top->Add(slider_, 0, wxLEFT | wxRIGHT | wxEXPAND, 5);
    top->Add(colourRow, 0, wxLEFT | wxRIGHT | wxALIGN_CENTER_HORIZONTAL, 5);
    top->Add(buttonRow, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    // At least the size asked for, larger where the native controls need it.
    top->SetMinSize(GetClientSize());
    SetSizer(top);
    // Has to follow SetSizer, since Count shows or hides the slider through GetSizer, which would
    // be null before it.
    Count();
    LayOutAgainWhenShown(*this, [this] { GetSizer()->SetSizeHints(this); });

    Bind(wxEVT_SPINCTRL, &TCDisplay::OnSpin, this, ID_TCD_CLASS_SPIN);
    Bind(wxEVT_SLIDER, &TCDisplay::OnSlider, this, ID_TCD_CLASS_SLIDER);
    Bind(wxEVT_RADIOBOX, &TCDisplay::OnColour, this, ID_TCD_COLOUR);
    Bind(wxEVT_BUTTON, &TCDisplay::OnClear, this, ID_TCD_CLEAR);
    Bind(wxEVT_BUTTON, &TCDisplay::OnClose, this, ID_TCD_CLOSE);

    // Setting a control from code sends no event, so the first class is drawn by a direct call.
    Draw(1, kWhite);
}

// Fits the controls to the subimage at x_, y_ and goes back to class 1. With no class the spin
// control is disabled; with 2 it runs from 1 to 2 and the slider is hidden; with 3 the slider
// appears, running from 1 to 3.
void TCDisplay::Count()
{
    count_ = singleImage_ ? classEngine_->ClassCountAt(x_, y_) : pairEngine_->ClassCountAt(x_, y_, imageNumber_);
    // A spin control cannot count from 1 to 0: with no class it stays at 1,
    // disabled, and drawing "class 1" shows the plain image.
    spin_->SetRange(1, std::max(count_, 1));
    spin_->SetValue(1);
    spin_->Enable(count_ > 0);
    countText_->SetLabel(wxString::Format("of %d", count_));
    // At least two positions, so that the ends of the slider differ; with fewer than kSliderFrom
    // classes it is hidden anyway.
    slider_->SetRange(1, std::max(count_, 2));
    slider_->SetValue(1);
    GetSizer()->Show(slider_, count_ >= kSliderFrom);
    // Fits the window to the sizer again, as a hidden slider takes no room and a shown one needs
    // it.
    GetSizer()->SetSizeHints(this);
    Layout();
}

// Count sets the controls back to 1, which is why class 1 is drawn; the colour chosen for the
// former subimage is kept. A single-image dialog ignores the image number passed.
void TCDisplay::ShowObject(int x, int y, int imageNumber)
{
    x_ = x;
    y_ = y;
    imageNumber_ = singleImage_ ? 1 : imageNumber;
    Count();
    Draw(1, colourBox_->GetSelection());
}
// n counts from 1 and is not checked here; the callers pass 1 or the value of the spin control.
void TCDisplay::Draw(int n, int colour)
{
    if (singleImage_) {
        pane1_->ShowImage(classEngine_->DrawClassAt(x_, y_, colour, n));
        return;
    }
    // The pair engine draws first and its two images are fetched afterwards; in the other order
    // the panes would get the images from before this call. The single-image engine returns its
    // picture directly.
    pairEngine_->DrawClassAt(x_, y_, imageNumber_, colour, n);
    pane1_->ShowImage(pairEngine_->ClassImage(1));
    pane2_->ShowImage(pairEngine_->ClassImage(2));
}

void TCDisplay::OnSpin(wxSpinEvent&)
{
    // Moving the slider from code sends no slider event, so the two handlers do not set each other
    // off.
    slider_->SetValue(spin_->GetValue());
    Draw(spin_->GetValue(), colourBox_->GetSelection());
}

void TCDisplay::OnSlider(wxCommandEvent&)
{
    // The slider's range reaches 2 even for fewer classes, so its value is cut to what exists:
    // with one class, position 2 gives min(2, max(1, 1)) = 1. Draw then reads the number back from
    // the spin control.
    spin_->SetValue(std::min(slider_->GetValue(), std::max(count_, 1)));
    Draw(spin_->GetValue(), colourBox_->GetSelection());
}

void TCDisplay::OnColour(wxCommandEvent&)
{
    // The spin control holds the current class number, so the same class is drawn again in the new
    // colour.
    Draw(spin_->GetValue(), colourBox_->GetSelection());
}

void TCDisplay::OnClear(wxCommandEvent&)
{
    // Replaces the class drawing in the pane or panes with the engine's colour image before
    // closing, which OnClose does not do.
    if (singleImage_) {
        pane1_->ShowImage(classEngine_->ColourImage());
    } else {
        pane1_->ShowImage(pairEngine_->ColourImage(1));
        pane2_->ShowImage(pairEngine_->ColourImage(2));
    }
    Close();
}

void TCDisplay::OnClose(wxCommandEvent&)
{
    // The last drawing stays in the pane(s).
    Close();
}

