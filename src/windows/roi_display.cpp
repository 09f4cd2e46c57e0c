/*
 * Lets the user step through the marked images a series left in its folder. ShowROIDisplay puts a
 * new browser in place of an open one; from then on the spin control's value goes to
 * ShowIteration, which loads one file into each pane. Images are loaded by name at each change of
 * step, so the files have to stay in the folder while the dialog is open. The dialog keeps plain
 * pointers to the panes, which must outlive it.
 */
#include "windows/roi_display.h"

#include <algorithm>

#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include "widgets/control_sizes.h"
#include "widgets/dialog_style.h"
#include "widgets/ids.h"
#include "widgets/im_win.h"
#include "core/runs/nbd_series.h"
#include "core/util/file_output.h"

using namespace rarure;

ROIDisplay* ShowROIDisplay(wxWindow* parent, ImWin* queryPane, ImWin* testPane, int iterations,
                           const std::string& folder)
{
    // An open browser is replaced, not updated, because its step count and folder are const
    // members fixed at construction.
    if (auto* open = BrowserDialog::Find<ROIDisplay>(parent))
        open->Destroy();
    auto* display = new ROIDisplay(parent, wxID_ANY, kROIDisplayTitle, wxDefaultPosition,
                                   wxSize(kROIDisplayWidth, kROIDisplayHeight), kDialogStyle, kROIDisplayName,
                                   queryPane, testPane, iterations, folder);
    display->ShowBeside();
    return display;
}

ROIDisplay::ROIDisplay(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                       const wxSize& size, long style, const wxString& name, ImWin* queryPane, ImWin* testPane,
                       int iterations, const std::string& folder)
    : BrowserDialog(parent, id, title, pos, size, style, name),
      queryPane_(queryPane),
      testPane_(testPane),
      iterations_(iterations),
      folder_(folder)
{
    auto* stepRow = new wxBoxSizer(wxHORIZONTAL);
    stepRow->Add(new wxStaticText(this, wxID_ANY, "Displaying ROIs from iter."), 0, wxALIGN_CENTER_VERTICAL | wxRIGHT,
                 5);
    // Its native size: narrower, GTK leaves out the arrow buttons. A spin
    // control cannot count from 1 to 0, so without a step it stays at 1,
    // disabled.
    const int last = std::max(iterations_, 1);
    // Both the upper limit and the start value are the last step: 12 steps give a range of 1 to 12
    // starting at 12, and 0 steps give 1 to 1.
    spin_ = new wxSpinCtrl(this, ID_ROI_ITER_SPIN, "", wxDefaultPosition, wxDefaultSize, wxSP_ARROW_KEYS, 1, last,
                           last);
    spin_->Enable(iterations_ > 0);
    stepRow->Add(spin_, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);
    countText_ = new wxStaticText(this, wxID_ANY, wxString::Format("of %d", iterations_));
    stepRow->Add(countText_, 0, wxALIGN_CENTER_VERTICAL);

    close_ = new wxButton(this, ID_ROI_CLOSE, "Close");

    auto* top = new wxBoxSizer(wxVERTICAL);
    top->Add(stepRow, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    top->Add(close_, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    // At least the size asked for, larger where the native controls need it.
    top->SetMinSize(GetClientSize());
    SetSizerAndFit(top);
    LayOutAgainWhenShown(*this, [this] { GetSizer()->SetSizeHints(this); });

    // No image is loaded in the constructor; the first load comes with the first spin event.
    Bind(wxEVT_SPINCTRL, &ROIDisplay::OnSpin, this, ID_ROI_ITER_SPIN);
    Bind(wxEVT_BUTTON, &ROIDisplay::OnClose, this, ID_ROI_CLOSE);
}

void ROIDisplay::ShowIteration(int k)
{
    // In the file names 1 stands for the query image and 2 for the test image. The folder is kept
    // as UTF-8, hence the conversion. k is not checked here; the range of the spin control keeps
    // it from 1 to the last step.
    queryPane_->LoadImageFile(wxString::FromUTF8(PathInDirectory(folder_, RoiImageFileName(1, k))));
    testPane_->LoadImageFile(wxString::FromUTF8(PathInDirectory(folder_, RoiImageFileName(2, k))));
}

void ROIDisplay::OnSpin(wxSpinEvent&)
{
    ShowIteration(spin_->GetValue());
}

void ROIDisplay::OnClose(wxCommandEvent&)
{
    Close();
}
