#include "app/main_app.h"

#include <wx/image.h>

#include "app/system_mdi.h"

namespace {

template <class Handler>
void AddHandlerOnce(wxBitmapType type)
{
    if (!wxImage::FindHandler(type))
        wxImage::AddHandler(new Handler);
}

} // namespace

SystemMDI* CreateMainFrame()
{
    auto* frame = new SystemMDI(nullptr, wxID_ANY, "Rarure Ruduzi", wxPoint(10, 10), wxSize(1024, 768),
                                wxDEFAULT_FRAME_STYLE | wxHSCROLL | wxVSCROLL);
    frame->Show(true);
    return frame;
}

void RegisterImageHandlers()
{
    AddHandlerOnce<wxPNGHandler>(wxBITMAP_TYPE_PNG);
    AddHandlerOnce<wxJPEGHandler>(wxBITMAP_TYPE_JPEG);
    AddHandlerOnce<wxGIFHandler>(wxBITMAP_TYPE_GIF);
    AddHandlerOnce<wxPCXHandler>(wxBITMAP_TYPE_PCX);
    AddHandlerOnce<wxPNMHandler>(wxBITMAP_TYPE_PNM);
    AddHandlerOnce<wxTIFFHandler>(wxBITMAP_TYPE_TIFF);
    AddHandlerOnce<wxTGAHandler>(wxBITMAP_TYPE_TGA);
    AddHandlerOnce<wxXPMHandler>(wxBITMAP_TYPE_XPM);
    AddHandlerOnce<wxICOHandler>(wxBITMAP_TYPE_ICO);
    AddHandlerOnce<wxCURHandler>(wxBITMAP_TYPE_CUR);
    AddHandlerOnce<wxANIHandler>(wxBITMAP_TYPE_ANI);
}

bool MainApp::OnInit()
{
    SetTopWindow(CreateMainFrame());
    RegisterImageHandlers();
    return true;
}
