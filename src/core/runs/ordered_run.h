#pragma once

// Many independent calculations (the images of a query, the segmentations of
// an image) run side by side on the threads a run may use, and handed on as
// if they had run one after the other: the log lines of each item together,
// the items in order, each followed by what the caller does with its result.
//
// The calling thread coordinates: it starts the workers, hands on the
// finished items in order, reports the progress of the whole run and passes a
// stop on. Each item runs on a worker with a thread count of its own (the
// threads are shared out among the items running at once, so that a run of
// fewer items than threads gives each item several), its own log diversion
// and its own progress value (thread_context.h): whatever the item's
// calculation logs or reports, on any of its threads, stays its own. An item
// that runs alone (one at a time) and is next in order logs straight away.
// A note a run gives once (LogNotePrintf) stays with the first item in order
// that gives it.
//
// An item that ran short of memory beside the others can ask to run again
// alone, with every thread and the whole memory budget, once the others are
// done; its first lines are dropped, so the run gives what one item after the
// other would have given.

#include <cstddef>
#include <cstdint>
#include <functional>

namespace rarure {

// How far a run is.
struct OrderedRunProgress {
    int done = 0;      // items finished
    int total = 0;     // items of the run
    int current = -1;  // the first item in order still running; -1 when none runs
    int percent = 0;   // of the whole run, with the running items' own percentages; below 100
    int currentPercent = 0;  // the current item's own percentage (its calculation's), below 100
};

// How an item's work ended.
enum class ItemEnd {
    kDone,       // it has its result (or the reason it has none): handed on in order
    kStopped,    // the run's stop reached it: its lines are handed on, its result is not
    kRetryAlone, // it ran short of its share of the memory: run it again alone
};

// Where an item runs.
struct ItemSlot {
    int worker = 0;      // which of the run's workers, 0 .. sideBySide - 1 (one engine each, say)
    int threads = 1;     // the threads the item may use itself, at least 1
    // The run makes one item at a time: every thread and the whole memory
    // are the item's own.
    bool alone = false;
};

struct OrderedRun {
    int items = 0;
    // The threads the run may use in all, and how many items may run at once
    // (what the memory allows); both at least 1.
    int threads = 1;
    int sideBySide = 1;
    // Runs item i on a worker thread. Called for every item once (twice for
    // one that asked to run again alone), never for two items on one worker
    // at a time.
    std::function<ItemEnd(int item, const ItemSlot& slot)> work;
    // Calling thread: an item that ended kDone, as soon as it has, in the
    // order the items finish (results that must be kept at once). Optional.
    std::function<void(int item)> finished;
    // Calling thread: each item that ended kDone, in item order, right after
    // its log lines. Returning false stops the run: nothing after that item
    // is handed on. Optional.
    std::function<bool(int item)> release;
    // Calling thread: the run's progress, every tenth of a second and after
    // every item. Optional.
    std::function<void(const OrderedRunProgress& progress)> progress;
    // Calling thread, polled every tenth of a second: whether to stop.
    // Optional.
    std::function<bool()> stopRequested;
    // Calling thread, once, when the run stops (asked to, or a release said
    // so): stops the items running (their engines' cancel). No item is
    // started after it. Optional.
    std::function<void()> stop;
};

// Runs the items; returns only once every worker has ended. True when every
// item was handed on; false when the run stopped. An exception that leaves
// an item's work stops the run and is thrown again here once the workers
// have ended.
bool RunInOrder(const OrderedRun& run);

// How many of `items` items may run at once on `threads` threads when each
// holds `itemBytes` of memory and the run may use `budget`: at least 1, at
// most one per thread and one per item.
int ItemsSideBySide(int threads, std::size_t items, std::uint64_t itemBytes, std::uint64_t budget);

}  // namespace rarure
