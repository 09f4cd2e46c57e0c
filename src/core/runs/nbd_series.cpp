#include "core/runs/nbd_series.h"

#include <algorithm>
#include <limits>
#include <map>

#include "core/image/image_files.h"
#include "core/util/log.h"
#include "core/util/run_limits.h"

namespace rarure {

std::string RegionRefusal(const std::string& name, const ROIRect& r, int width, int height)
{
    const std::string given = name + " " + std::to_string(r.x0) + "," + std::to_string(r.y0) + "," +
                              std::to_string(r.x1) + "," + std::to_string(r.y1);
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
    auto low = [by](int value) { return static_cast<int>(std::max<long long>(value - by, 0)); };
    auto high = [by](int value, int last) { return static_cast<int>(std::min<long long>(value + by, last)); };
    return ROIRect{low(roi.x0), low(roi.y0), high(roi.x1, width - 1), high(roi.y1, height - 1)};
}

long long StepsUntilRegionStops(const ROIRect& test, int dilation, int width, int height)
{
    if (dilation <= 0)
        return 1;
    long long most = 0;
    for (const long long gap : {static_cast<long long>(test.x0), static_cast<long long>(test.y0),
                                static_cast<long long>(width) - 1 - test.x1,
                                static_cast<long long>(height) - 1 - test.y1}) {
        if (gap > 0)
            most = std::max(most, (gap + dilation - 1) / dilation);
    }
    return 1 + most;
}

std::string RoiImageFileName(int which, int iteration)
{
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

namespace {

const char* RoiImageName(int which)
{
    return which == 1 ? "ROIq" : "ROIt";
}

void LogRoiImageSaved(int which, const std::string& path)
{
    LogPrintf("\t %s image saved to:\t'%s'.\n", RoiImageName(which), path.c_str());
}

void LogCechValuesWritten(const std::string& path)
{
    LogPrintf("Cech values written to file %s\n", path.c_str());
}

// Why a series ended before the steps asked for, as the log says it.
void LogEarlyEnd(SeriesEnd end, int iteration, int asked)
{
    if (end == SeriesEnd::kWholeImage)
        LogPrintf("The series ends after iteration %d of %d: the test ROI covers the whole test image, so further "
                  "iterations cannot change anything.\n",
                  iteration, asked);
    else if (end == SeriesEnd::kNoGrowth)
        LogPrintf("The series ends after iteration %d of %d: with a dilation of 0 the test ROI does not grow, so "
                  "further iterations would repeat it.\n",
                  iteration, asked);
}

}  // namespace

bool SaveRoiImages(const std::string& directory, int iteration, const Image& query, const Image& test)
{
    bool saved = true;
    for (int which : {1, 2}) {
        const std::string path = PathInDirectory(directory, RoiImageFileName(which, iteration));
        const Status written = WriteImageFile(path, which == 1 ? query : test, ImageFormat::kBmp);
        if (written) {
            LogRoiImageSaved(which, path);
        } else {
            LogErrorPrintf("\t %s image could not be saved to:\t'%s': %s.\n", RoiImageName(which), path.c_str(),
                           written.Reason().c_str());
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
    LogCechValuesWritten(path);
    return true;
}

const char* SeriesEndName(SeriesEnd end)
{
    switch (end) {
    case SeriesEnd::kIterations:
        return "iterations";
    case SeriesEnd::kWholeImage:
        return "whole_image";
    case SeriesEnd::kNoGrowth:
        return "no_growth";
    case SeriesEnd::kNotEnded:
        break;
    }
    return "";
}

NbdSeries::NbdSeries(NbdEngine& engine) : engine_(engine) {}

std::uint64_t NbdSeries::KeptBytesPerStep(const NbdSeriesSettings& settings)
{
    // The record, and at the end its entry in the values (a map node with a
    // short text) and its line of the values file.
    std::uint64_t bytes = sizeof(NbdStep) + 96 + 48;
    if (settings.files == SeriesFiles::kAsOneSet) {
        // Two files waiting in the set: their paths, their temporaries' and
        // the temporaries' in the list a signal clears.
        const std::uint64_t path = PathInDirectory(settings.directory, "ROIq_i2147483647.bmp").size();
        bytes += 2 * 3 * (path + 16 + 64);
    }
    return bytes;
}

Status NbdSeries::Start(const NbdSeriesSettings& settings)
{
    if (!engine_.ObjectsCreated() || engine_.ObjectCount(2) == 0)
        return Status::Refused("No objects to form neighbourhoods of; create the objects of both images first");
    if (settings.dilation < 0 || settings.iterations < 0)
        return Status::Refused(Format("A series needs a dilation and a number of iterations of at least 0, not %d "
                                      "and %d",
                                      settings.dilation, settings.iterations));
    const SubimageGrid& grid = engine_.Grid(2);
    const long long stops = StepsUntilRegionStops(settings.test, settings.dilation, grid.Width(), grid.Height());
    const int planned = static_cast<int>(std::min<long long>(settings.iterations, stops));
    const std::uint64_t perStep = KeptBytesPerStep(settings);
    const std::uint64_t budget = RunMemoryBudget();
    if (static_cast<std::uint64_t>(planned) > budget / perStep) {
        return Status::Refused(Format("A series of %d iterations would keep %s of results, more than the %s a "
                                      "calculation may use; at most %llu iterations fit: ask for fewer, or a larger "
                                      "dilation",
                                      planned, MemorySizeText(perStep * planned).c_str(),
                                      MemorySizeText(budget).c_str(),
                                      static_cast<unsigned long long>(budget / perStep)));
    }
    settings_ = settings;
    width_ = grid.Width();
    height_ = grid.Height();
    planned_ = planned;
    const bool regionStops = settings.iterations > stops;
    // A region that grows stops only once it covers the whole image.
    const bool wholeAtStop = settings.dilation > 0 || settings.test == ROIRect{0, 0, width_ - 1, height_ - 1};
    plannedEnd_ = !regionStops ? SeriesEnd::kIterations : wholeAtStop ? SeriesEnd::kWholeImage : SeriesEnd::kNoGrowth;
    end_ = planned_ == 0 ? plannedEnd_ : SeriesEnd::kNotEnded;
    test_ = settings.test;
    steps_.clear();
    steps_.reserve(static_cast<std::size_t>(planned_));
    filesWritten_ = true;
    valuesWritten_ = false;
    stepComputed_ = false;
    furtherLines_.clear();
    set_.reset(settings.files == SeriesFiles::kAsOneSet ? new FileSet : nullptr);
    LogSeriesStart(settings.query, settings.dilation, settings.iterations);
    engine_.ResetIterations();
    return Status();
}

StepOutcome NbdSeries::Step()
{
    const StepOutcome outcome = ComputeStep();
    if (outcome == StepOutcome::kCompleted)
        KeepStep();
    return outcome;
}

StepOutcome NbdSeries::ComputeStep()
{
    stepComputed_ = false;
    if (Done())
        return StepOutcome::kRefused;
    NbdStep step;
    step.iteration = NextIteration();
    step.test = test_;
    LogIterationStart(test_, step.iteration);
    const ROIRect& q = settings_.query;
    engine_.SetROIs(q.x0, q.y0, q.x1, q.y1, test_.x0, test_.y0, test_.x1, test_.y1);
    const double value = engine_.ComputeCechDistance(settings_.strong);
    if (value == NbdEngine::kCancelled)
        return StepOutcome::kCancelled;
    if (value == NbdEngine::kRefused)
        return StepOutcome::kRefused;
    step.pairs = engine_.LastPairCount();
    step.minimum = engine_.LastMinimum();
    step.maximum = engine_.LastMaximum();
    step.value = value;
    computed_ = step;
    stepComputed_ = true;
    return StepOutcome::kCompleted;
}

bool NbdSeries::KeepStep()
{
    if (!stepComputed_)
        return false;
    stepComputed_ = false;
    steps_.push_back(computed_);
    WriteStepFiles(computed_);
    test_ = DilateROI(test_, settings_.dilation, width_, height_);
    if (static_cast<int>(steps_.size()) >= planned_)
        end_ = plannedEnd_;
    return true;
}

StepOutcome NbdSeries::RunSteps()
{
    StepOutcome outcome = StepOutcome::kCompleted;
    while (!Done() && outcome == StepOutcome::kCompleted)
        outcome = Step();
    return outcome;
}

bool NbdSeries::WriteStepFiles(const NbdStep& step)
{
    switch (settings_.files) {
    case SeriesFiles::kNone:
        return true;
    case SeriesFiles::kEachStep:
        filesWritten_ &= SaveRoiImages(settings_.directory, step.iteration, engine_.MarkedImage(1),
                                       engine_.MarkedImage(2));
        return filesWritten_;
    case SeriesFiles::kAsOneSet:
        for (int which : {1, 2}) {
            if (!filesWritten_)
                return false;
            std::vector<std::uint8_t> bytes;
            const Status encoded = EncodeImage(engine_.MarkedImage(which), ImageFormat::kBmp, bytes);
            const std::string name = RoiImageFileName(which, step.iteration);
            const FailureLine failure{std::string("\t ") + RoiImageName(which) + " image could not be saved to:\t'",
                                      "'"};
            if (!encoded) {
                SetFailed(failure, name, encoded);
                return false;
            }
            if (!AddToSet(name, bytes.data(), bytes.size(), failure))
                return false;
        }
        return filesWritten_;
    }
    return true;
}

void NbdSeries::SetFailed(const FailureLine& failure, const std::string& name, const Status& reason)
{
    LogErrorPrintf("%s%s%s: %s; no file of the series is written.\n", failure.before.c_str(),
                   PathInDirectory(settings_.directory, name).c_str(), failure.after.c_str(), reason.Reason().c_str());
    filesWritten_ = false;
    set_->Discard();
}

bool NbdSeries::AddToSet(const std::string& name, const void* data, std::size_t size, const FailureLine& failure)
{
    // After one failure nothing more is written: the set will not appear.
    if (!filesWritten_)
        return false;
    const Status added = set_->Add(PathInDirectory(settings_.directory, name), data, size);
    if (!added)
        SetFailed(failure, name, added);
    return added.Ok();
}

ValuesFileEntries NbdSeries::Values() const
{
    ValuesFileEntries values;
    for (const NbdStep& step : steps_)
        values[step.iteration] = FormatFourDecimals(step.value);
    return values;
}

double NbdSeries::Overall() const
{
    return engine_.OverallCechDistance(settings_.strong);
}

bool NbdSeries::Finish()
{
    if (end_ != SeriesEnd::kIterations)
        LogEarlyEnd(end_, static_cast<int>(steps_.size()), settings_.iterations);
    LogSeriesOverall(settings_.strong, Overall());
    switch (settings_.files) {
    case SeriesFiles::kNone:
        break;
    case SeriesFiles::kEachStep:
        valuesWritten_ = SaveCechValues(settings_.directory, Values());
        filesWritten_ &= valuesWritten_;
        break;
    case SeriesFiles::kAsOneSet: {
        const std::string text = ValuesFileText(Values());
        valuesWritten_ =
            AddToSet(kCechValuesFileName, text.data(), text.size(), {"Cech values could not be written to file ", ""});
        break;
    }
    }
    return filesWritten_;
}

bool NbdSeries::AddFile(const std::string& name, const std::vector<std::uint8_t>& bytes, const std::string& what)
{
    if (!set_)
        return false;
    const std::string path = PathInDirectory(settings_.directory, name);
    if (!AddToSet(name, bytes.data(), bytes.size(), {what + " could not be written to file ", ""}))
        return false;
    furtherLines_.push_back(what + " written to file " + path + "\n");
    return true;
}

void NbdSeries::FileNotMade(const std::string& name, const std::string& what, const Status& reason)
{
    if (set_ && filesWritten_)
        SetFailed({what + " could not be written to file ", ""}, name, reason);
}

bool NbdSeries::CommitFiles()
{
    if (!set_)
        return filesWritten_;
    if (!filesWritten_) {
        set_->Discard();
        return false;
    }
    const Status committed = set_->Commit();
    if (!committed) {
        LogErrorPrintf("The files of the series could not be put in place in %s: %s.\n",
                       settings_.directory.empty() ? "the working directory" : settings_.directory.c_str(),
                       committed.Reason().c_str());
        filesWritten_ = false;
        return false;
    }
    for (const NbdStep& step : steps_) {
        for (int which : {1, 2})
            LogRoiImageSaved(which, PathInDirectory(settings_.directory, RoiImageFileName(which, step.iteration)));
    }
    LogCechValuesWritten(PathInDirectory(settings_.directory, kCechValuesFileName));
    for (const std::string& line : furtherLines_)
        LogPrintf("%s", line.c_str());
    return true;
}

}  // namespace rarure
