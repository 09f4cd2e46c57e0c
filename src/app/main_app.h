#pragma once

#include <wx/app.h>

class SystemMDI;

// The application: starts the main frame and registers the image formats.
class MainApp : public wxApp {
public:
    bool OnInit() override;

    // An exception that left an event handler: logged as an error line
    // ("Command stopped by an error: ..."), and the program goes on.
    bool OnExceptionInMainLoop() override;
    // One that escaped elsewhere: logged the same way.
    void OnUnhandledException() override;
};

// Constructs and shows the main frame as the program starts it: titled
// "Rarure Ruduzi", 1024 by 768 at (10, 10).
SystemMDI* CreateMainFrame();

// Registers the toolkit's image handlers for PNG, JPEG, GIF, PCX, PNM, TIFF,
// TGA, XPM, ICO, CUR and ANI (BMP is always present), with which the windows
// show images and the program's own pictures are read; image files the user
// opens or saves go through the core's reader and writer. Calling it again
// does nothing. GUI thread only.
void RegisterImageHandlers();
