#include "app/main_app.h"

#include <wx/image.h>

#include "widgets/exception_text.h"
#include "widgets/settings.h"
#include "app/system_mdi.h"
#include "core/image/magick_image.h"
#include "core/util/log.h"

using namespace rarure;

using rarure::LogErrorPrintf;

namespace {

template <typename Handler>
void AddHandlerOnce(wxBitmapType type)
{
    if (!wxImage::FindHandler(type))
        wxImage::AddHandler(new Handler);
}

} // namespace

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

SystemMDI* CreateMainFrame()
{
    auto* frame = new SystemMDI(nullptr, wxID_ANY, "Rarure Ruduzi", wxPoint(10, 10), wxSize(1024, 768),
                                wxDEFAULT_FRAME_STYLE | wxHSCROLL | wxVSCROLL);
    frame->Show(true);
    return frame;
}

bool MainApp::OnInit()
{
    // Before the main frame, which comes back at the size it was left.
    OpenSettingsStore();
    SetTopWindow(CreateMainFrame());
    RegisterImageHandlers();
    // Loaded now, on the GUI thread, before any calculation starts a thread;
    // a failure is reported when a calculation needs the library.
    (void)rarure::LoadImagingLibrary();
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
