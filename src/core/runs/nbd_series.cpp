/*
 * Checks the regions of a neighbourhood series against their image, grows them between steps,
 * words the log lines and writes the marked images and the Cech values. Nothing here keeps state:
 * region, step number and directory come in with each call. Region corners are inclusive
 * throughout, so the last valid column is width - 1 and the last valid row height - 1.
 */
#include "core/runs/nbd_series.h"

#include "core/util/file_output.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/image/image.h"

#include "core/image/image_files.h"
#include "core/util/log.h"

namespace rarure {

std::string RegionRefusal(const std::string& name, const ROIRect& r, int width, int height)
{
    const std::string given = name + " " + std::to_string(r.x0) + "," + std::to_string(r.y0) + "," +
                              std::to_string(r.x1) + "," + std::to_string(r.y1);
    // The order of the corners is settled first. After that, testing x0 and y0 against 0 and x1
    // and y1 against the size is enough to place all four inside.
    if (r.x0 > r.x1 || r.y0 > r.y1)
        return given + " is reversed: X0 must not exceed X1, nor Y0 Y1";
    if (r.x0 < 0 || r.y0 < 0 || r.x1 >= width || r.y1 >= height)
        return given + " reaches outside the " + std::to_string(width) + " x " + std::to_string(height) +
               " image (columns 0 to " + std::to_string(width - 1) + ", rows 0 to " + std::to_string(height - 1) +
               ")";
    return "";
}

ROIRect DilateROI(const ROIRect& roi, int amount, int width, int height)
{
    // In 64 bits, so a large amount cannot wrap around.
    const long long by = amount;
    // Each side is clamped only towards the border it moves to, which suffices for a region inside
    // the image and an amount of at least 0. In a 16 x 12 image, 3,4,10,9 grown by 5 becomes
    // 0,0,15,11.
    auto low = [by](int value) { return static_cast<int>(std::max<long long>(value - by, 0)); };
    auto high = [by](int value, int last) { return static_cast<int>(std::min<long long>(value + by, last)); };
    return ROIRect{low(roi.x0), low(roi.y0), high(roi.x1, width - 1), high(roi.y1, height - 1)};
}

std::string RoiImageFileName(int which, int iteration)
{
    // Any `which` other than 1 gives the test name. The number is not padded: step 3 of the query
    // is "ROIq_i3.bmp".
    return std::string(which == 1 ? "ROIq_i" : "ROIt_i") + std::to_string(iteration) + ".bmp";
}

void LogSeriesStart(const ROIRect& query, int dilation, int iterations)
{
    LogPrintf("Calculating Cech distance between neighbourhoods from selected ROIs.\n");
    LogPrintf("QUERY ROI defined by coordinates (%d,%d) and (%d,%d).\n", query.x0, query.y0, query.x1, query.y1);
    LogPrintf("Starting with original test ROI with dilation increments of %d for %d iteration%s.\n", dilation,
              iterations, iterations == 1 ? "" : "s");
}

void LogIterationStart(const ROIRect& test, int iteration)
{
    LogPrintf("Comparing QUERY ROI with TEST ROI defined by coordinates (%d,%d) and (%d,%d) on iteration %d.\n",
              test.x0, test.y0, test.x1, test.y1, iteration);
}

void LogSeriesOverall(bool strong, double overall)
{
    LogPrintf("**** Over all iterations, ROIq is %s sufficiently near ROIt with Cech distance %f. ****\n",
              strong ? "strongly" : "weakly", overall);
}

bool SaveRoiImages(const std::string& directory, int iteration, const Image& query, const Image& test)
{
    // A failed query image does not keep the test image from being tried; one failure is enough to
    // make the result false.
    bool saved = true;
    for (int which : {1, 2}) {
        const std::string path = PathInDirectory(directory, RoiImageFileName(which, iteration));
        const char* name = which == 1 ? "ROIq" : "ROIt";
        if (WriteImageFile(path, which == 1 ? query : test, ImageFormat::kBmp)) {
            LogPrintf("\t %s image saved to:\t'%s'.\n", name, path.c_str());
        } else {
            LogErrorPrintf("\t %s image could not be saved to:\t'%s'.\n", name, path.c_str());
            saved = false;
        }
    }
    return saved;
}

bool SaveCechValues(const std::string& directory, const ValuesFileEntries& values)
{
    const std::string path = PathInDirectory(directory, kCechValuesFileName);
    std::string reason;
    if (!WriteValuesFile(path, values, &reason)) {
        LogErrorPrintf("Cech values could not be written to file %s: %s.\n", path.c_str(), reason.c_str());
        return false;
    }
    LogPrintf("Cech values written to file %s\n", path.c_str());
    return true;
}

}  // namespace rarure
