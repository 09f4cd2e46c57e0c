#include "windows/browser_dialog.h"

#include <algorithm>
#include <vector>

#include <wx/app.h>

#include "widgets/dialog_style.h"

BrowserDialog::BrowserDialog(wxWindow* parent, wxWindowID id, const wxString& title, const wxPoint& pos,
                             const wxSize& size, long style, const wxString& name)
    : wxDialog(parent, id, title, pos, size, style, name)
{
    Bind(wxEVT_CLOSE_WINDOW, &BrowserDialog::OnClose, this);
    CloseOnEscape(*this);
}

void BrowserDialog::OnClose(wxCloseEvent&)
{
    // Modeless: gone for good, not hidden as a dialog's default close would.
    Destroy();
}

void BrowserDialog::CloseAll(wxWindow* window)
{
    std::vector<BrowserDialog*> browsers;
    for (wxWindow* child : window->GetChildren()) {
        if (auto* browser = dynamic_cast<BrowserDialog*>(child); browser && !browser->IsGoing())
            browsers.push_back(browser);
    }
    for (BrowserDialog* browser : browsers)
        browser->Destroy();
}

bool BrowserDialog::IsGoing() const
{
    return IsBeingDeleted() || wxPendingDelete.Member(const_cast<BrowserDialog*>(this));
}

void BrowserDialog::ShowBeside()
{
    if (!placed_) {
        placed_ = true;
        // In the window's bottom-left corner, over the lower part of its
        // control panel, where it hides least of the panes the user clicks;
        // on the screen in any case. The user may move it anywhere.
        if (const wxWindow* parent = GetParent()) {
            const wxRect window = parent->GetScreenRect();
            const wxSize screen = wxGetDisplaySize();
            const wxSize size = GetSize();
            const int x = std::max(0, std::min(window.GetLeft() + 4, screen.x - size.x));
            const int y = std::max(0, std::min(window.GetBottom() - size.y - 4, screen.y - size.y));
            Move(x, y);
        }
    }
    Show();
    Raise();
}
