#pragma once

// What a neighbourhood series does around the engine's calls, written once for
// the neighbourhood window and the command line: the dilation of the test
// region, the log lines of the series, and the files it leaves (the marked
// images of every step and the Cech values file).

#include <string>

#include "core/engines/nbd_engine.h"
#include "core/runs/values_file.h"

#include "core/image/image.h"

namespace rarure {

// The name of the Cech values file: one line per step, the step number and
// its Cech distance, both with four decimals.
inline constexpr char kCechValuesFileName[] = "Cech_values.txt";

// "" when the region lies in a `width` by `height` image with its corners in
// order; otherwise the message for the argument `name` that gave it, naming
// the region ("--roi-t 5,5,2,2 is reversed: ...", "... reaches outside the
// 16 x 12 image (columns 0 to 15, rows 0 to 11)").
std::string RegionRefusal(const std::string& name, const ROIRect& region, int width, int height);

// `roi` grown by `amount` pixels on every side and clamped to an image of
// `width` by `height` pixels (x0 and y0 not below 0, x1 not beyond width - 1,
// y1 not beyond height - 1).
ROIRect DilateROI(const ROIRect& roi, int amount, int width, int height);

// The file name of the marked query image (which = 1) or test image (2) of
// step `iteration`: "ROIq_i" or "ROIt_i", the number, ".bmp".
std::string RoiImageFileName(int which, int iteration);

// The lines that open a series: what is calculated, the query region, and
// the dilation amount with the number of steps.
void LogSeriesStart(const ROIRect& query, int dilation, int iterations);
// The line that opens step `iteration` with the test region it uses.
void LogIterationStart(const ROIRect& test, int iteration);
// The line that closes a complete series with the overall distance.
void LogSeriesOverall(bool strong, double overall);

// Writes the marked images of step `iteration` as BMP files named by
// RoiImageFileName in `directory` (the working directory when empty) and
// logs the full path of each, or an error line for a file that could not be
// written. Returns true when both were written.
bool SaveRoiImages(const std::string& directory, int iteration, const Image& query, const Image& test);

// Writes the Cech values file in `directory` (the working directory when
// empty) from `values` (step number to its distance, printed with four
// decimals) and logs its full path, or an error line saying why it could not
// be written. Returns whether it was written.
bool SaveCechValues(const std::string& directory, const ValuesFileEntries& values);

}  // namespace rarure
