#pragma once

// A neighbourhood series, written once for the neighbourhood window and the
// command line: the steps of the Cech distance while the test region grows
// (regions set, distance computed, images marked, test region dilated), the
// log lines of the series, the bound that ends it once further steps cannot
// change anything, and the files it leaves (the marked images of every step
// and the Cech values file).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/engines/nbd_engine.h"
#include "core/image/image.h"
#include "core/runs/values_file.h"
#include "core/util/file_output.h"
#include "core/util/status.h"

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

// The number of the step from which a series starting with test region
// `test` and growing by `dilation` has the same test region at every
// further step: 1 when the dilation is 0 or the region covers the whole
// `width` by `height` image, else 1 + the dilations the farthest side needs
// to reach the border.
long long StepsUntilRegionStops(const ROIRect& test, int dilation, int width, int height);

// The file name of the marked query image (which = 1) or test image (2) of
// step `iteration`: "ROIq_i" or "ROIt_i", the number, ".bmp".
std::string RoiImageFileName(int which, int iteration);

// The lines that open a series: what is calculated, the query region, and
// the dilation amount with the number of steps asked for.
void LogSeriesStart(const ROIRect& query, int dilation, int iterations);
// The line that opens step `iteration` with the test region it uses.
void LogIterationStart(const ROIRect& test, int iteration);
// The line that closes a complete series with the overall distance.
void LogSeriesOverall(bool strong, double overall);

// Writes the marked images of step `iteration` as BMP files named by
// RoiImageFileName in `directory` (the working directory when empty), each
// whole or not at all, and logs the full path of each, or an error line with
// the reason for a file that could not be written. Returns true when both
// were written.
bool SaveRoiImages(const std::string& directory, int iteration, const Image& query, const Image& test);

// Writes the Cech values file in `directory` (the working directory when
// empty) from `values` (step number to its distance, printed with four
// decimals), whole or not at all, and logs its full path, or an error line
// saying why it could not be written. Returns whether it was written.
bool SaveCechValues(const std::string& directory, const ValuesFileEntries& values);

// Why a series ended.
enum class SeriesEnd {
    kNotEnded,    // steps remain, or the series was not started
    kIterations,  // every step asked for ran
    kWholeImage,  // the test region covers the whole test image: further steps cannot change anything
    kNoGrowth,    // the dilation is 0: every further step would repeat the last one
};

// The word a program reads for an end: "iterations", "whole_image",
// "no_growth" ("" while not ended).
const char* SeriesEndName(SeriesEnd end);

// Where the files of a series go.
enum class SeriesFiles {
    kNone,      // no file is written
    kEachStep,  // each step's images as the step completes, the values file at the end (the window)
    kAsOneSet,  // all of them together at the end, or none (the command line's --out-dir)
};

struct NbdSeriesSettings {
    ROIRect query;        // in the query image; never changes
    ROIRect test;         // the test region of the first step, in the test image
    int dilation = 1;     // pixels the test region grows by on every side after each step, at least 0
    int iterations = 10;  // steps asked for, at least 0
    bool strong = true;   // strongly (smallest distance) or weakly (largest) sufficiently near
    SeriesFiles files = SeriesFiles::kNone;
    std::string directory;  // for the files; the working directory when empty
};

// What a completed step found.
struct NbdStep {
    int iteration = 0;  // from 1
    ROIRect test;       // the test region it used
    int pairs = 0;
    double minimum = 0;  // the smallest and largest distance of its pairs (NbdEngine::LastMinimum, LastMaximum)
    double maximum = 0;
    double value = 0;  // the step's Cech distance: the minimum when strong, else the maximum
};

// What ending a step gave.
enum class StepOutcome {
    kCompleted,
    kCancelled,  // the engine's Cancel stopped it; nothing of the step is kept
    kRefused,    // the engine has no objects (its reason in Refusal()) or no step was left
};

// One series on an engine whose objects are created. Start opens it, Step
// runs one step (the window runs each behind its progress dialog), RunSteps
// all the steps left, and Finish closes a complete series. A series ends
// after the steps asked for, or earlier at the step from which the test
// region no longer changes, since further steps could not change anything
// (StepsUntilRegionStops); the log and End() say which.
class NbdSeries {
public:
    explicit NbdSeries(NbdEngine& engine);
    NbdSeries(const NbdSeries&) = delete;
    NbdSeries& operator=(const NbdSeries&) = delete;

    // The bytes a series keeps per step beyond the engine's: its record, its
    // values line and, written as one set, its files' names. Counted against
    // the memory budget before the series starts.
    static std::uint64_t KeptBytesPerStep(const NbdSeriesSettings& settings);

    // Opens a series on the engine's objects: refuses (nothing logged) when
    // the engine has none, a number is negative, or what the series would
    // keep over its steps does not fit the memory budget; otherwise logs the
    // opening lines and starts the engine's series. On the thread that owns
    // the engine while no worker runs.
    Status Start(const NbdSeriesSettings& settings);
    // Runs the next step on the engine: logs its opening line, sets the
    // regions, computes the Cech distance and marks the images (ComputeStep),
    // then keeps it (KeepStep). kCancelled and kRefused keep nothing of the
    // step.
    StepOutcome Step();
    // The calculation of the next step, kept aside: on any one thread at a
    // time (the window: its worker).
    StepOutcome ComputeStep();
    // Keeps the step ComputeStep completed: records it, writes its images
    // (kEachStep: at once; kAsOneSet: into the set) and grows the test
    // region. On the thread that owns the series, once the step is known to
    // stand (the window: after its progress dialog closed without a cancel).
    // A computed step that is not kept leaves nothing. Returns false, doing
    // nothing, when no step was computed since (a refused or cancelled one).
    bool KeepStep();
    // Step until the series ends or a step does not complete; returns the
    // outcome of the last step (kCompleted when none was left).
    StepOutcome RunSteps();
    // Closes a complete series: logs why it ended when that was before the
    // steps asked for, then the overall line, and writes the Cech values
    // file (kEachStep: at once, with its line; kAsOneSet: into the set).
    // Returns false when a file of the series could not be written.
    bool Finish();
    // kAsOneSet: adds a further file of the series (the values file's plot)
    // named `name` in the directory, written with the rest or not at all;
    // `what` names it in the lines logged. Returns false when it could not
    // be written. Between Finish and CommitFiles.
    bool AddFile(const std::string& name, const std::vector<std::uint8_t>& bytes, const std::string& what);
    // kAsOneSet: a further file that could not be made (its picture not
    // drawn): logs why, as AddFile does a file that cannot be written, and no
    // file of the series is written.
    void FileNotMade(const std::string& name, const std::string& what, const Status& reason);
    // kAsOneSet: puts every file of the series in place together and logs
    // their lines (each step's images, the values file, then the further
    // files), or, when one could not be written, none of them. Returns
    // whether they were put in place (true when there is nothing to write).
    bool CommitFiles();

    // The series is over: every step ran that will run.
    bool Done() const { return end_ != SeriesEnd::kNotEnded; }
    SeriesEnd End() const { return end_; }
    // The number of the next step (from 1).
    int NextIteration() const { return static_cast<int>(steps_.size()) + 1; }
    // The steps the series will run: those asked for, or fewer when the test
    // region stops growing before.
    int PlannedIterations() const { return planned_; }
    // The test region of the next step; after the last step, the last one
    // grown once more.
    const ROIRect& TestRegion() const { return test_; }
    const std::vector<NbdStep>& Steps() const { return steps_; }
    // The step ComputeStep completed and KeepStep has not yet kept; null
    // when there is none.
    const NbdStep* ComputedStep() const { return stepComputed_ ? &computed_ : nullptr; }
    // The values file's entries: each step's number and distance.
    ValuesFileEntries Values() const;
    // The overall distance of the steps run (NbdEngine::OverallCechDistance).
    double Overall() const;
    const NbdSeriesSettings& Settings() const { return settings_; }
    // Finish wrote the values file (kEachStep), or it is in the set.
    bool ValuesFileWritten() const { return valuesWritten_; }

private:
    // The error line of a file of the set: `before`, the file's path, `after`.
    struct FailureLine {
        std::string before;
        std::string after;
    };
    bool WriteStepFiles(const NbdStep& step);
    bool AddToSet(const std::string& name, const void* data, std::size_t size, const FailureLine& failure);
    // Logs why `name` could not be written and drops the set.
    void SetFailed(const FailureLine& failure, const std::string& name, const Status& reason);

    NbdEngine& engine_;
    NbdSeriesSettings settings_;
    int width_ = 0;  // of the test image
    int height_ = 0;
    int planned_ = 0;
    SeriesEnd plannedEnd_ = SeriesEnd::kIterations;
    SeriesEnd end_ = SeriesEnd::kNotEnded;
    ROIRect test_;
    std::vector<NbdStep> steps_;
    NbdStep computed_;  // by ComputeStep, until KeepStep
    bool stepComputed_ = false;
    bool filesWritten_ = true;
    bool valuesWritten_ = false;
    std::unique_ptr<FileSet> set_;
    std::vector<std::string> furtherLines_;  // logged once the set is in place
};

}  // namespace rarure
