/*
 * Parses decimal text into a clamped int and tells separately whether all of it was a number in
 * range: "12x" gives 12, not complete.
 */
#include "core/number_parsing.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

ParsedInt ParseInt(const std::string& text)
{
    ParsedInt result;
    const char* start = text.c_str();
    char* end = nullptr;
    // strtoll does not clear errno, so an old ERANGE would pass for overflow.
    errno = 0;
    const long long value = std::strtoll(start, &end, 10);
    const bool overflow = errno == ERANGE || value < INT_MIN || value > INT_MAX;
    result.value = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    result.complete = end != start && *end == '\0' && !overflow;
    return result;
}
