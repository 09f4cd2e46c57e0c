#pragma once

// The result values files: the measure values files of an image query and
// the Cech values file of a neighbourhood series. One line per value: the
// number with four decimals, a blank, a second field, CR LF; no header.

#include <map>
#include <string>

namespace rarure {

// Values file entries in ascending order of their number. An entry's text
// holds one second field, or several separated by CR LF (names that gave
// exactly the same value), each written on a line of its own with the
// entry's number, in the order they appear in the text.
using ValuesFileEntries = std::map<double, std::string>;

// `value` printed as "%.4f" does in the "C" locale ("1.0000", "-0.2500"),
// whatever the program's locale.
std::string FormatFourDecimals(double value);

// The whole text of a values file holding `entries`.
std::string ValuesFileText(const ValuesFileEntries& entries);

// Writes `entries` to the file at `path` (bytes as the operating system
// takes them) whole or not at all (see WriteFileWhole): an earlier file of
// that name is replaced only once the new one is complete. Returns false when
// the file could not be written; `reason` then receives the system's words
// for why ("No space left on device", "Permission denied"), for the caller to
// log with the path, and an earlier file stays as it was. Nothing is logged
// here.
bool WriteValuesFile(const std::string& path, const ValuesFileEntries& entries, std::string* reason = nullptr);

}  // namespace rarure
