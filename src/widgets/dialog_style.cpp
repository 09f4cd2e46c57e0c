#include "widgets/dialog_style.h"

#include <wx/dialog.h>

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
