#pragma once

// What the tolerance class engine and the nearness engine share: their
// parameters, the describing settings, the cancel and the class search with
// its collection of classes.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/classes/class_search.h"
#include "core/engines/engine_parameters.h"
#include "core/probes/edge_parameters.h"
#include "core/probes/feature_catalogue.h"
#include "core/probes/feature_evaluator.h"
#include "core/probes/image_description.h"
#include "core/search/search_parameters.h"
#include "core/classes/tolerance_class.h"
#include "core/util/status.h"

namespace rarure {

// Cancelling: TerminateWorkers (or Cancel) sets a flag that stays set until
// the engine is given a new image (or pair), which clears it on entry;
// nothing else clears it. A cancel that arrives once the new image is being
// set therefore always stops the calculation that follows, and a window that
// checks its own cancel flag between setting the image and starting the
// calculation also catches one that came earlier.
class ToleranceEngine {
public:
    ToleranceEngine(const ToleranceEngine&) = delete;
    ToleranceEngine& operator=(const ToleranceEngine&) = delete;

    // The side of the square subimages in pixels; sizes below 1 are refused.
    void SetSubimageSize(int size) { size_ = size; }
    // The selected probe functions and epsilon (stored squared). `count` is
    // what the user asked for; the description width is always the number of
    // bits set in `mask`.
    void SetFeatures(FeatureMask mask, int count, double epsilon);
    // Read only when an edge probe function is selected.
    void SetEdgeParameters(int scale, int threshold) { edges_ = EdgeParameters{scale, threshold}; }
    // Threads the describing of objects and the Hausdorff measure are split
    // over (default: one per core; below 1 counts as 1). Results, progress
    // and cancelling do not depend on it.
    void SetThreads(int threads);
    // All of the above from one value (a describing thread count below 1
    // keeps the default), and the search settings the calculations without
    // arguments use.
    void SetParameters(const ToleranceParameters& parameters);
    // The memory the class search may use, the descriptions included (0, the
    // default: RunMemoryBudget()). A run that makes several calculations side
    // by side gives each its share; a search that needs more stops for
    // memory (MemoryStop).
    void SetMemoryBudget(std::uint64_t bytes) { search_.SetMemoryBudget(bytes); }
    // Why the last calculation returned kRefused: a sentence for the caller to
    // log or print (no final full stop); success when it was not refused.
    const Status& Refusal() const { return refusal_; }
    // Where the calculations report their stages (see each one): the
    // program's RunProgress() unless given another; a run over many images
    // gives each comparison a child of its own. Not while a calculation runs.
    void SetProgress(Progress* progress) { progress_ = progress; }
    Progress& ProgressTarget() const { return progress_ ? *progress_ : RunProgress(); }

    // Asks the calculation to stop at its next check; returns at once. Any thread.
    void Cancel();
    // Cancels as Cancel does, then waits until search threads 0 .. count - 1
    // of the current class search have finished the object they were on (at
    // once when none is running). Called from the GUI thread.
    void TerminateWorkers(int count) { search_.TerminateWorkers(count); }

    // The classes of the last calculation, in byte-wise key order.
    const ClassCollection& Classes() const { return classes_; }
    // The search parameters of the last calculation, with the automatic
    // selection's choices written in.
    const SearchParameters& UsedSearchParameters() const { return used_; }
    // The number of search threads the last calculation started (0 for epsilon 0).
    int SearchThreadsStarted() { return search_.ThreadsStarted(); }
    // Why the last calculation stopped for memory ("" when it did not): a
    // sentence without a final full stop. The calculation then returns
    // kRefused with it as its Refusal().
    std::string MemoryStop() { return search_.MemoryStop(); }
    // The method, memory and timing of the last threaded class search.
    ClassSearch::RunInfo LastSearchRun() const { return search_.LastRun(); }
    // The normalised description table of the last calculation: F floats per object.
    const std::vector<float>& Descriptions() const { return descriptions_; }
    const FeatureSelection& Selection() const { return selection_; }
    // The notes a run logs once (the substitution of an approximate search
    // index) are logged again at the next search: for a driver that runs an
    // engine on each of its workers and keeps one note a run itself.
    void LogNotesAgain() { search_.ForgetNotes(); }

protected:
    ToleranceEngine();
    ~ToleranceEngine() = default;

    // For the image setters: clears the cancel flag and forgets the classes
    // and descriptions.
    void StartNewImage();
    // At the start of a run (an image to describe, or a query to compare
    // with a directory's images): its notes are logged anew.
    void StartNewRun() { search_.ForgetNotes(); }
    // Forgets the classes, so a calculation never mixes its classes with an
    // earlier one's.
    void ForgetClasses();
    bool Cancelled() const { return search_.Cancelled(); }
    // After a class construction that did not complete: the refusal when the
    // search stopped for want of memory (then true), or nothing (a cancel).
    bool RefusedForMemory()
    {
        const std::string stop = search_.MemoryStop();
        if (stop.empty())
            return false;
        refusal_ = Status::Refused(stop);
        return true;
    }
    // Describing that stops at the cancel, on the describing threads; with a
    // share, each object described raises its stage's units done to
    // `before` + the objects described in this run.
    DescribeControl Describing(const ProgressShare& progress = {}, int before = 0) const;

    // Stores `parameters` as the used block, runs the automatic parameter
    // selection on it when asked (the stage "choosing the search method"),
    // logs "Constructing tolerance classes ... \n" and builds the classes of
    // the N normalised descriptions on `threads` search threads, its stages
    // filling `progress` (ClassSearch::BuildClasses); then indexes them for
    // the per-object queries (also after a cancel, so the queries see what
    // was stored). Returns false when the cancel was seen after the
    // selection or by the search.
    bool ConstructClasses(int N, bool autoTune, const SearchParameters& parameters, int threads,
                          const ProgressShare& progress);
    // The share of ProgressTarget() from `from` to `to`.
    ProgressShare Share(double from, double to) const { return WholeOf(&ProgressTarget()).Part(from, to); }

    int size_ = 0;
    FeatureSelection selection_;
    // The search settings of SetParameters.
    bool autoTune_ = false;
    SearchParameters search_parameters_;
    int searchThreads_ = 4;
    Status refusal_;
    double epsilon2_ = 0.0;
    EdgeParameters edges_;
    FeatureEvaluator evaluator_;
    std::vector<float> descriptions_;
    ClassCollection classes_;
    // Which classes contain each object: built at the first question after
    // a calculation, so that a run that asks none (the command line) never
    // holds it beside the classes.
    const ClassMembership& Membership() const;

private:
    int describeThreads_;
    int objects_ = 0;
    mutable std::mutex membershipMutex_;
    mutable bool membershipBuilt_ = false;
    mutable ClassMembership membership_;
    SearchParameters used_;
    Progress* progress_ = nullptr;
    // Holds the cancel flag, the lock and the search threads.
    ClassSearch search_;
};

}  // namespace rarure
