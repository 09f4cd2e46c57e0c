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
