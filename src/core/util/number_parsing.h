#pragma once

// Reading numbers typed into dialog fields.

#include <string>

namespace rarure {

// The result of reading a decimal integer: `value` is the number written by
// the leading characters (after leading blanks; 0 when there is none, clamped
// to the int range when larger), and `complete` is true only when the whole
// text was that number.
struct ParsedInt {
    int value = 0;
    bool complete = false;
};
ParsedInt ParseInt(const std::string& text);

// The result of reading a decimal floating-point number, with the same rule:
// `value` is what the leading characters give (0 when there is none), and
// `complete` is true only when the whole text was that number. The decimal
// separator is always ".", whatever the user's locale.
struct ParsedDouble {
    double value = 0.0;
    bool complete = false;
};
ParsedDouble ParseDouble(const std::string& text);

}  // namespace rarure
