#pragma once

// Reading numbers typed into dialog fields and given on the command line.

#include <string>

namespace rarure {

// Whether `text` is a number written plainly in decimal: an optional minus
// sign and decimal digits; with `fraction`, also a fraction after "." and a
// decimal exponent ("2.5", ".5", "1e-3", "1.5E+2"). Nothing else: no blanks
// before or after, no "+" sign in front, no "0x" prefix, no hexadecimal
// floating point, no "inf" or "nan", no thousands separators.
bool IsPlainDecimal(const std::string& text, bool fraction);

// The result of reading a decimal integer: `value` is the number written by
// the leading characters (after leading blanks; 0 when there is none, clamped
// to the type's range when larger), and `complete` is true only when the
// whole text was that number written plainly (IsPlainDecimal without a
// fraction) and in the type's range. Every number a user types, in a dialog
// or on the command line, is taken only when complete.
struct ParsedInt {
    int value = 0;
    bool complete = false;
};
ParsedInt ParseInt(const std::string& text);

// The same for the range of a long long.
struct ParsedLong {
    long long value = 0;
    bool complete = false;
};
ParsedLong ParseLong(const std::string& text);

// The result of reading a decimal floating-point number, with the same rule:
// `value` is what the leading characters give (0 when there is none), and
// `complete` is true only when the whole text was that number written plainly
// (IsPlainDecimal with a fraction; so never for an infinity or a NaN) and
// finite. `anyForm` is looser, for numbers in data files other programs
// wrote: the whole text was a number in any form the C library reads (blanks
// before it, a "+" sign, hexadecimal, "inf", "nan"). The decimal separator is
// always ".", whatever the user's locale.
struct ParsedDouble {
    double value = 0.0;
    bool complete = false;
    bool anyForm = false;
};
ParsedDouble ParseDouble(const std::string& text);

// The shortest decimal text that reads back as `value` ("0.1", "1e+30").
std::string ShortestText(double value);
// A single-precision value as the user wrote it: the shortest decimal that
// reads back as the float, as a double (0.4, not 0.4000000059604645).
double FloatAsWritten(float value);

}  // namespace rarure
