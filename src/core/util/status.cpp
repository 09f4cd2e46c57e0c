/*
 * Formats printf-style text through a fixed stack buffer; vsnprintf cuts longer output and still
 * terminates it.
 */
#include "core/util/status.h"

#include <cstdarg>
#include <cstdio>

namespace rarure {

std::string Format(const char* format, ...)
{
    char buffer[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

}  // namespace rarure
