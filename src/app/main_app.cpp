#include "app/main_app.h"

#include <wx/frame.h>

bool MainApp::OnInit()
{
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Rarure Ruduzi", wxPoint(10, 10), wxSize(1024, 768));
    frame->Show();
    SetTopWindow(frame);
    return true;
}
