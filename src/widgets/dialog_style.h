#pragma once

// How every dialog of the program looks and how the user leaves it. Each
// dialog (the near image question, the About box, the parameter and edge
// dialogs, the class display and the result dialogs still to come) is built
// with kDialogStyle and calls CloseOnEscape in its constructor.

#include <wx/toplevel.h>

class wxDialog;

// A title bar with its system menu and close box. No border flag: on GTK a
// simple (or no) border makes the window manager drop the title bar and the
// close box altogether.
inline constexpr long kDialogStyle = wxCAPTION | wxSYSTEM_MENU | wxCLOSE_BOX;

// Makes Escape do what the close box does: the dialog gets its close event
// (its own close handler runs) and then ends as cancelled, whatever buttons
// it has.
void CloseOnEscape(wxDialog& dialog);

// Widens `window` where its title would not fit in its title bar (the window
// manager would cut it, "Tolerance Class ... ulation Progress"): the title's
// width in the caption font, with room for the bar's buttons.
void WidenToShowTitle(wxTopLevelWindow& window);
