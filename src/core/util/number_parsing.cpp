/*
 * Converts text with the C library and judges its form separately with a small hand-written
 * grammar. ParseLong and ParseDouble convert first and then put the same text to IsPlainDecimal,
 * so a usable prefix still gives a value while complete stays false; ParseInt narrows what
 * ParseLong returns. The last two functions use the shortest digits that identify a value.
 */
#include "core/util/number_parsing.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <locale.h>

namespace rarure {

namespace {

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The end of the run of digits from `at`.
std::size_t SkipDigits(const std::string& text, std::size_t at)
{
    while (at < text.size() && IsDigit(text[at]))
        ++at;
    return at;
}

} // namespace

bool IsPlainDecimal(const std::string& text, bool fraction)
{
    std::size_t at = text.empty() || text[0] != '-' ? 0 : 1;
    const std::size_t integerStart = at;
    at = SkipDigits(text, at);
    bool digits = at > integerStart;
    if (fraction && at < text.size() && text[at] == '.') {
        const std::size_t fractionStart = ++at;
        at = SkipDigits(text, at);
        // Digits on either side of the point are enough: "5." and ".5" pass, "." and "-." do not.
        digits = digits || at > fractionStart;
    }
    if (!digits)
        return false;
    if (fraction && at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        const std::size_t exponentStart = at;
        at = SkipDigits(text, at);
        if (at == exponentStart)
            return false;
    }
    return at == text.size();
}

ParsedLong ParseLong(const std::string& text)
{
    ParsedLong result;
    const char* start = text.c_str();
    char* end = nullptr;
    errno = 0;
    result.value = std::strtoll(start, &end, 10);
    // strtoll accepts " 12" and "+12", which the grammar refuses; ERANGE marks a value cut to the
    // limits of long long.
    result.complete = end != start && *end == '\0' && errno != ERANGE && IsPlainDecimal(text, false);
    return result;
}

ParsedInt ParseInt(const std::string& text)
{
    const ParsedLong parsed = ParseLong(text);
    ParsedInt result;
    const bool inRange = parsed.value >= INT_MIN && parsed.value <= INT_MAX;
    // Clamped before the cast so that it cannot wrap: "3000000000" gives 2147483647, with complete
    // false.
    result.value = static_cast<int>(std::clamp<long long>(parsed.value, INT_MIN, INT_MAX));
    result.complete = parsed.complete && inRange;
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
    // "1e999" overflows and fails through ERANGE, whereas a literal "inf" passes here and is
    // refused by the grammar below.
    result.anyForm = end != start && *end == '\0' && errno != ERANGE;
    result.complete = result.anyForm && IsPlainDecimal(text, true);
    return result;
}

std::string ShortestText(double value)
{
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

double FloatAsWritten(float value)
{
    char text[32];
    const auto [end, error] = std::to_chars(text, text + sizeof text, value);
    // Stays the result if the conversion to text fails.
    double digits = value;
    if (error == std::errc())
        std::from_chars(text, end, digits);
    return digits;
}

}  // namespace rarure
