#include "app/main_app.h"

#include "app/system_mdi.h"
#include "core/image_files.h"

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
