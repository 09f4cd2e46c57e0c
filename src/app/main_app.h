#pragma once

#include <wx/app.h>

class SystemMDI;

// The application: starts the main frame and registers the image formats.
class MainApp : public wxApp {
public:
    bool OnInit() override;
};

// Constructs and shows the main frame as the program starts it: titled
// "Rarure Ruduzi", 1024 by 768 at (10, 10).
SystemMDI* CreateMainFrame();
