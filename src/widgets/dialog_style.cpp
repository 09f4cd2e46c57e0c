#include "widgets/dialog_style.h"

#include <wx/dialog.h>
#include <wx/settings.h>

void CloseOnEscape(wxDialog& dialog)
{
    // wx turns Escape into a click on a Cancel or OK button; the program's
    // dialogs have neither ("Run", "OK" with its own id), so without this
    // Escape would do nothing.
    dialog.Bind(wxEVT_CHAR_HOOK, [&dialog](wxKeyEvent& event) {
        if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers()) {
            dialog.Close();
            return;
        }
        event.Skip();
    });
}

void WidenToShowTitle(wxTopLevelWindow& window)
{
    // The caption font is the window manager's; a bold system font of the
    // same size is at least as wide. The close box and the margins take
    // about three caption heights.
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.MakeBold();
    int width = 0;
    int height = 0;
    window.GetTextExtent(window.GetTitle(), &width, &height, nullptr, nullptr, &font);
    const int needed = width + 4 * height + 40;
    if (window.GetSize().x < needed)
        window.SetSize(needed, window.GetSize().y);
}
