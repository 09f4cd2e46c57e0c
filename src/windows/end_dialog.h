#pragma once

#include <wx/dialog.h>

// Ends `dialog` with `code` as its button does: leaves its modal loop, or,
// when a test hook answered ShowModal without running one, hides it with
// that return code.
inline void EndDialogWith(wxDialog& dialog, int code)
{
    if (dialog.IsModal()) {
        dialog.EndModal(code);
    } else {
        dialog.SetReturnCode(code);
        dialog.Hide();
    }
}
