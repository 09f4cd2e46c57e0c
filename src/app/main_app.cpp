#include "app/main_app.h"

#include "app/exception_text.h"
#include "app/system_mdi.h"
#include "core/image/image_files.h"
#include "core/util/log.h"

SystemMDI* CreateMainFrame()
{
    auto* frame = new SystemMDI(nullptr, wxID_ANY, "Rarure Ruduzi", wxPoint(10, 10), wxSize(1024, 768),
                                wxDEFAULT_FRAME_STYLE | wxHSCROLL | wxVSCROLL);
    frame->Show(true);
    return frame;
}

bool MainApp::OnInit()
{
    SetTopWindow(CreateMainFrame());
    RegisterImageHandlers();
    return true;
}

bool MainApp::OnExceptionInMainLoop()
{
    // What the user was doing is abandoned; what the windows hold stays, and
    // the program goes on rather than ending with all of it.
    LogErrorPrintf("Command stopped by an error: %s.\n", CurrentExceptionText().c_str());
    return true;
}

void MainApp::OnUnhandledException()
{
    LogErrorPrintf("Stopped by an error: %s.\n", CurrentExceptionText().c_str());
}
