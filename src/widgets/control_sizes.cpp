#include "widgets/control_sizes.h"

#include <algorithm>
#include <memory>

#include <wx/textctrl.h>

namespace {

wxSize Larger(const wxSize& a, const wxSize& b)
{
    return wxSize(std::max(a.x, b.x), std::max(a.y, b.y));
}

void ForgetBestSizes(wxWindow* window)
{
    for (wxWindow* child : window->GetChildren()) {
        if (!child->IsTopLevel())
            ForgetBestSizes(child);
    }
    window->InvalidateBestSize();
}

} // namespace

wxSize TextFieldSizeFor(const wxTextCtrl* field, const wxString& text)
{
    return field->GetSizeFromTextSize(field->GetTextExtent(text));
}

void ControlFitter::Fit(wxWindow* control, const wxSize& least)
{
    fitted_.push_back({control, nullptr, least, wxString()});
    Apply(fitted_.back());
}

void ControlFitter::FitText(wxTextCtrl* field, const wxSize& least, const wxString& widest)
{
    // The height GTK gives for a text line depends on the size already
    // asked for, so it is taken once, before anything was asked.
    const wxSize needed = TextFieldSizeFor(field, widest);
    fitted_.push_back({field, field, wxSize(least.x, std::max(least.y, needed.y)), widest});
    Apply(fitted_.back());
}

void ControlFitter::Refit() const
{
    for (const Fitted& fitted : fitted_)
        Apply(fitted);
}

void ControlFitter::Apply(const Fitted& fitted)
{
    fitted.control->InvalidateBestSize();
    const wxSize needed = fitted.field ? wxSize(TextFieldSizeFor(fitted.field, fitted.widest).x, fitted.least.y)
                                       : fitted.control->GetBestSize();
    // Never below what it had: a refit only ever makes room.
    fitted.control->SetInitialSize(Larger(Larger(fitted.least, needed), fitted.control->GetMinSize()));
    // Its parents measure themselves anew too.
    fitted.control->InvalidateBestSize();
}

void LayOutAgainWhenShown(wxWindow& window, std::function<void()> layOut)
{
    auto done = std::make_shared<bool>(false);
    window.Bind(wxEVT_SHOW, [&window, done, layOut = std::move(layOut)](wxShowEvent& event) {
        event.Skip();
        if (!event.IsShown() || *done)
            return;
        *done = true;
        ForgetBestSizes(&window);
        layOut();
        // GTK may settle a control's natural size only once the window is
        // mapped and styled, after this event: measure once more then. A
        // pending call dies with the window.
        window.CallAfter([&window, layOut] {
            ForgetBestSizes(&window);
            layOut();
        });
    });
}

void RefitWhenTooSmall(ControlFitter& fitter, wxTextCtrl* field, const wxString& widest, wxWindow& owner)
{
    field->Bind(wxEVT_SIZE, [&fitter, field, widest, &owner](wxSizeEvent& event) {
        event.Skip();
        if (field->GetSize().x < TextFieldSizeFor(field, widest).x) {
            owner.CallAfter([&fitter, &owner] {
                fitter.Refit();
                owner.SendSizeEvent();
            });
        }
    });
}
