#pragma once

// rarure nsi IMAGE SEGMENTATION [SEGMENTATION ...]: the Near Set Index of one
// or more segmentations of an image as JSON lines, optionally with the
// quotient image and the segment views; resumable (--results, --resume).

#include <cstdint>
#include <string>
#include <vector>

#include "cli/command_options.h"

namespace rarure::cli {

struct NsiOptions {
    std::string image;
    std::vector<std::string> segmentations;
    DescribingOptions describing;
    bool dilate = false;         // the segment view's form; the index is the same
    std::int64_t seed = -1;      // the class colours' seed; -1: from the time
    std::string quotient;        // file for the quotient image, or empty
    std::string segmentView;     // file for the segment view (numbered for several), or empty
    int threads = 0;             // describing and segmentations side by side; below 1: one per core
    std::string results;         // the results file, or empty
    bool resume = false;         // go on with the results file
};

// Adds the subcommand to `app`; `options` receive the parsed arguments.
CLI::App* AddNsiCommand(CLI::App& app, NsiOptions& options);

// The file the segment view of segmentation `index` (from 1 of `count`) is
// written to: `path` itself for a single segmentation; otherwise `path` with
// "_" and the index inserted before its extension ("view.png", 2 gives "view_2.png").
std::string SegmentViewPath(const std::string& path, int index, int count);

// Runs it and returns the exit status: 0 done, 1 an image could not be read,
// a segmentation's size differs from the image's, the results file is not
// usable or an output was not written, 2 bad arguments (one line on standard
// error), 128 + the signal's number when SIGINT or SIGTERM stopped it. Every
// segmentation is read and checked before anything is calculated; the image
// is described once, with the first, and the others are evaluated side by
// side against its classes. With --results each segmentation's line is kept
// as it is done, and --resume evaluates only those the file does not hold;
// the output is what one run prints.
int RunNsiCommand(const NsiOptions& options);

}  // namespace rarure::cli
