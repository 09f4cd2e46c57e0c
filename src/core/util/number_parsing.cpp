#include "core/util/number_parsing.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale.h>

namespace rarure {

ParsedInt ParseInt(const std::string& text)
{
    ParsedInt result;
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    const long long value = std::strtoll(start, &end, 10);
    const bool overflow = errno == ERANGE || value < INT_MIN || value > INT_MAX;
    result.value = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    result.complete = end != start && *end == '\0' && !overflow;
    return result;
}

ParsedDouble ParseDouble(const std::string& text)
{
    // GTK sets the user's locale at start-up; numbers typed into the dialogs
    // are read with "." as the decimal separator all the same.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    ParsedDouble result;
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    result.value = strtod_l(start, &end, cLocale);
    result.complete = end != start && *end == '\0' && errno != ERANGE;
    return result;
}

}  // namespace rarure
