#pragma once

// Reading a curve from a plain-text data file: the measure values files of
// the image query window (a value and a file name per line) and the Cech
// values file of the neighbourhood window (an iteration and a distance).

#include <istream>
#include <string>
#include <vector>

namespace rarure::plot {

struct PlotPoint {
    double x;
    double y;
};

// Files with more points, or with a longer line, are refused rather than
// filling the memory.
inline constexpr size_t kMaxCurvePoints = 10'000'000;
inline constexpr size_t kMaxCurveLineLength = 65'536;

// Reads a curve, one point per data line. Lines end in LF, CR LF or CR;
// blank lines and lines whose first non-blank character is "#" are skipped;
// tokens are separated by blanks, tabs or commas; numbers are read with "."
// as the decimal separator whatever the locale. The first data line decides
// the number of columns: its leading tokens that are numbers. With one, point
// i has x = i (counting data lines from 0) and y = the line's number; with
// two or more, x and y are the first two numbers. Tokens after those columns
// are ignored (a measure values file has a file name there). "nan" and "inf"
// are read as numbers; such points are kept but cannot be drawn.
// Returns false when the text cannot be read as a curve (a data line without
// the leading numbers the first one had, a line too long, too many points, no
// data line at all); `error` then says which line and why, and `points` is
// left empty.
bool ReadCurve(std::istream& in, std::vector<PlotPoint>& points, std::string& error);

// ReadCurve on the regular file at `path` (bytes as the operating system
// takes them). A path that cannot be opened or is not a regular file gives
// false and a reason in `error`.
bool ReadCurveFile(const std::string& path, std::vector<PlotPoint>& points, std::string& error);

}  // namespace rarure::plot
