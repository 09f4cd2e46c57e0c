#include "core/log.h"

#include <cstdarg>
#include <cstdio>

#include <wx/log.h>

void LogPrintf(const char* format, ...)
{
    char buffer[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // The text is passed as an argument, never as a format, so a '%' in a
    // file name is shown as it stands.
    wxLogMessage("%s", wxString::FromUTF8(buffer));
}
