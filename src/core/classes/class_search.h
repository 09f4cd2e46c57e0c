#pragma once

// The construction of tolerance classes shared by the tolerance class and
// nearness engines: exact grouping for epsilon 0, otherwise a class search on
// several threads that take objects one at a time from a claim counter.
//
// Threads and the lock: one timed mutex per ClassSearch guards the claim
// counter, the finished flags and the threads' reading of the cancel flag;
// every wait for it runs in 10-second steps that log
// "Timeout waiting for mutex\n". The threads first build the exact neighbour
// lists together (a table shared read-only by all of them), then claim
// objects; the claim counter counts description values, so object k is claim
// k * F. After each object a thread claims the next one.
//
// Progress: the search reports its stages into the share of a Progress it is
// given: "neighbour search" (the pairs tried or rows searched), "tolerance
// relation" (its rows, when the relation is held whole), "class growth"
// (each description weighted by the square of its list's length, the growth
// taking about that much longer for a longer list) and "storing classes";
// epsilon 0 has the one stage "grouping equal descriptions". Once a stage has
// run for a while, a forecast from its pace so far is logged when it will
// take long, or when the classes will not fit in the memory budget.
//
// Objects with equal descriptions are in exactly the same classes, so the
// lists are searched and the classes grown over the distinct descriptions
// (DistinctRows), which the claim counter then counts instead of objects.
// The threads keep the distinct classes they find in one shared set; when
// they have finished, the launcher gives each class the objects of its
// descriptions and puts the classes into the collection in key order.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/search/neighbour_table.h"
#include "core/search/search_parameters.h"
#include "core/classes/tolerance_class.h"
#include "core/util/progress.h"

namespace rarure {

class ClassSearch {
public:
    ClassSearch() = default;
    ClassSearch(const ClassSearch&) = delete;
    ClassSearch& operator=(const ClassSearch&) = delete;

    // The cancel flag, shared with the engine's describing steps.
    void ClearCancel();
    bool Cancelled() const;
    // The flag itself, for the engines' describing loops, which stop on the
    // same cancel as the search.
    const std::atomic<bool>& CancelFlag() const { return cancel_; }

    // Sets the cancel flag (under the lock), then, if the current run started
    // search threads, waits until threads 0 .. count - 1 of it have finished,
    // looking every 100 ms. Called from the user-interface thread; returns
    // once each thread has finished the object it was on.
    void TerminateWorkers(int count);

    // Adds the tolerance classes of the N x F table at squared radius
    // epsilon2 to `collection`: for epsilon2 exactly 0 by exact grouping (no
    // thread is started), otherwise by the class search on `threads` threads
    // (below 1 runs one) with the exact method serving parameters.algorithm.
    // Its stages fill `progress` (none with an empty share). Returns false
    // when cancelled; the classes stored before the cancel stay in the
    // collection.
    bool BuildClasses(const float* descriptions, int N, int F, double epsilon2, const SearchParameters& parameters,
                      int threads, const ProgressShare& progress, ClassCollection& collection);

    // The number of search threads the last run started (0 after grouping).
    int ThreadsStarted();

    // A search logs the replacement of an index type that only approximates
    // (SearchSubstitutionNote) once per run of its engine: not again until
    // this is called, however many searches a run makes (an image query
    // searches once per image). Call from the thread that searches.
    void ForgetNotes() { lastNote_.clear(); }

    // The memory the search may take, the descriptions it is given included
    // (0: RunMemoryBudget()). A search whose neighbour lists or classes would
    // need more stops, sets the cancel flag and returns false; nothing is
    // logged: MemoryStop() says why, for the caller to report.
    void SetMemoryBudget(std::uint64_t bytes) { memoryBudget_ = bytes; }
    // The reason the last search stopped for memory ("" when it did not), a
    // sentence without a final full stop.
    std::string MemoryStop();

    // When the forecasts are made: once the neighbour search or the class
    // growth has run `afterSeconds`, the time it will still take at its pace
    // so far is logged if it is `longSeconds` or more, and the memory the
    // classes will take at their pace if that passes the budget; each at
    // most once a run. By default after 5 seconds, for 10 minutes or more.
    void SetForecast(double afterSeconds, double longSeconds);

    // What the last threaded run used, for benchmarks and reports.
    struct RunInfo {
        ExactSearch method = ExactSearch::Linear;
        const char* kernel = "";
        int descriptions = 0;           // distinct descriptions searched and grown
        std::size_t indexBytes = 0;     // transposed copy or tree
        std::size_t tableEntries = 0;   // neighbour list entries (of the descriptions)
        std::size_t tableBytes = 0;
        std::size_t relationBytes = 0;  // the tolerance relation held as bits (0: rows built per list)
        std::size_t foundBytes = 0;     // the distinct classes while they were found
        double searchSeconds = 0.0;     // building the neighbour lists
        double growSeconds = 0.0;       // growing the classes
        double storeSeconds = 0.0;      // putting them into the collection
    };
    RunInfo LastRun() const { return lastRun_; }

private:
    struct Run;
    bool GroupClasses(const float* descriptions, int N, int F, const ProgressShare& progress,
                      ClassCollection& collection);
    bool Search(const float* descriptions, int N, int F, float radius2, const SearchParameters& parameters,
                int threads, const ProgressShare& progress, ClassCollection& collection);
    void SearchThread(Run& run, int t);
    void StartGrowth(Run& run);
    void ClaimAndGrow(Run& run);
    void Forecast(Run& run);
    bool StoreClasses(Run& run, ClassCollection& collection);
    unsigned WakeCount();
    void WaitForWake(unsigned seen);
    void Wake();
    void StopForMemory(const char* what);

    std::timed_mutex lock_;
    std::int64_t counter_ = 0;       // under lock_
    std::vector<char> finished_;     // under lock_; one per thread of the current run
    int threadsStarted_ = 0;         // under lock_
    std::atomic<bool> cancel_{false};

    // Lets the launcher and TerminateWorkers look again as soon as a thread
    // finishes instead of at the end of the 100 ms step.
    std::mutex wakeMutex_;
    std::condition_variable wake_;
    unsigned wakeCount_ = 0;

    RunInfo lastRun_;
    double forecastAfter_ = 5.0;
    double forecastLong_ = 600.0;
    std::uint64_t memoryBudget_ = 0;
    std::uint64_t budgetInForce_ = 0;
    std::string memoryStop_;  // under lock_
    std::string lastNote_;    // the substitution note of this run, once logged
};

}  // namespace rarure
