#pragma once

// An image query ranks the images of a directory by their nearness to one
// query image under the three nearness measures. What the image query window
// and the command-line program share: which files of the directory are
// compared and in what order, the run over the directory (DirectoryQueryRun),
// the rankings, and the three measure values files.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/engines/engine_parameters.h"
#include "core/image/image.h"
#include "core/runs/values_file.h"
#include "core/util/file_output.h"
#include "core/util/progress.h"
#include "core/util/status.h"

namespace rarure {

// The names of the image files in `directory` that a query compares, sorted
// by name (byte order): regular files (or links to them) whose name does not
// begin with "." nor contain "..", and ends in one of .png, .bmp, .gif, .tif,
// .tiff, .jpg, .jpeg, .pnm, .pgm or .ppm in any case. Subdirectories and
// other entries are passed over whatever their name. Returns false when the
// directory cannot be read; `reason` then says why.
bool ListQueryImages(const std::string& directory, std::vector<std::string>& names, std::string* reason = nullptr);

// Whether ListQueryImages takes a file of this name (the name rules only).
bool IsQueryImageName(const std::string& name);

// The extensions ListQueryImages takes, as a sentence says them:
// ".png, .bmp, ..., .pgm or .ppm".
std::string QueryImageExtensionList();

// Whether a query can compare images of `directory`: refused, with a
// sentence naming the folder (and, when it holds no image file, the
// extensions that are taken), when it cannot be read or holds no image file.
Status CheckQueryDirectory(const std::string& directory);

// `name` in `directory`, joined with the platform's separator.
std::string QueryImagePath(const std::string& directory, const std::string& name);

// Sorts names into listing order (byte order), as ListQueryImages gives them.
void SortInListingOrder(std::vector<std::string>& names);

// A part of a listing for a run of its own: the images whose position in the
// listing (from 0) is index - 1 modulo count. 1/1 is the whole listing.
struct QueryShard {
    int index = 1;  // 1 .. count
    int count = 1;

    bool Whole() const { return count == 1; }
    bool Holds(std::size_t position) const { return static_cast<int>(position % count) == index - 1; }
    // "K/N".
    std::string Text() const;
};
// Reads "K/N" (plain decimal numbers, 1 <= K <= N); false for anything else.
bool ParseShard(const std::string& text, QueryShard& shard);
// The names of `listing` that `shard` holds, in listing order.
std::vector<std::string> ShardOf(const std::vector<std::string>& listing, const QueryShard& shard);

// What became of one image of a query.
struct QueryImageResult {
    std::string name;
    bool compared = false;
    double tNM = 0, tHD = 0, tHM = 0;
    // Why it was not compared: the reader's reason, the engine's refusal, or
    // "the class search was stopped" (out of memory).
    std::string error;
};

// How far a directory query is.
struct QueryProgress {
    int done = 0;         // images finished, those of an earlier run included
    int total = 0;        // images of the run, those of an earlier run included
    std::string current;  // the first image in listing order still being compared; "" when none is
    int percent = 0;      // of the whole run, below 100
    int currentPercent = 0;  // of the comparison of `current`, below 100
};

// A query over a directory (DirectoryQueryRun).
struct DirectoryQuery {
    std::string directory;
    // The images to compare, in listing order.
    std::vector<std::string> names;
    // The comparisons' parameters; searchThreads is the threads of the
    // whole run, shared out among the comparisons running at once.
    ToleranceParameters parameters;
    // The memory the run may use (0: RunMemoryBudget()): comparisons side
    // by side share it.
    std::uint64_t memoryBudget = 0;
    // Images finished by an earlier run of the same query (a resumed run):
    // not compared, counted in the progress.
    int doneBefore = 0;
    // The image query window's lines around each comparison: "Comparing
    // query image with image NAME", an image that does not load as the image
    // panes report it, an engine's refusal, "Calculating Hausdorff measure
    // ... ", "Calculating Hamming distance ... ", "Done." and the three
    // values ("tNM = 0.5000, tHD = 1.0000, tHM = 0.2500"). Without it
    // only the engine's own lines (the command line).
    bool windowLines = false;
    // Reads image `item` of `names` (images that are not files of the
    // directory: arrays of the Python module); the file of that name in
    // `directory` when empty. Called on the run's workers, never twice at
    // once for one item.
    std::function<Status(std::size_t item, Image& image)> read;
    // On the thread that runs the query, each image as soon as it is
    // finished (in the order they finish): results that are kept at once.
    std::function<void(const QueryImageResult& result)> finished;
    // On the same thread, each finished image in listing order, right
    // after its comparison's log lines.
    std::function<void(const QueryImageResult& result)> release;
    // On the same thread, every tenth of a second and after every image.
    std::function<void(const QueryProgress& progress)> progress;
    // The progress over the whole directory (RunProgress() when null): the
    // run begins its stage "comparing images", of one unit per image (those
    // of an earlier run counted done), and gives each comparison a child of
    // it named "image K of N: NAME", which its engine fills with its own
    // stages. Comparisons side by side are children side by side.
    Progress* wholeProgress = nullptr;
    // On the run's workers, as each comparison begins, once its child
    // progress is there (a display that names the image at once). Optional.
    std::function<void(const std::string& name)> begun;
    // Polled on the same thread: stop the run (a signal, the window's
    // cancel flag).
    std::function<bool()> stopRequested;
};

// How a directory query ended.
enum class QueryRunEnd {
    kCompleted,      // every image was finished and handed on
    kStopped,        // stopped (Cancel or stopRequested): the images finished were handed on
    kQueryUnusable,  // the query image cannot be described; nothing was compared
};

// Compares the query image with every image of the directory, as many
// comparisons side by side as the threads and the memory allow (each with
// an engine of its own, each engine describing the query image once), and hands the
// results on in listing order with the log lines of each comparison
// together, exactly as comparing one image after the other would: the same
// measures to the last bit, the same lines in the same order. A comparison
// that runs short of its share of the memory is made again alone, with the
// whole budget. One run per object.
class DirectoryQueryRun {
public:
    explicit DirectoryQueryRun(DirectoryQuery query);
    ~DirectoryQueryRun();
    DirectoryQueryRun(const DirectoryQueryRun&) = delete;
    DirectoryQueryRun& operator=(const DirectoryQueryRun&) = delete;

    // Runs the query; returns once every comparison has ended.
    QueryRunEnd Run(const Image& query);
    // From any thread: starts no more comparisons and stops those running,
    // waiting until their search threads have finished the object they are
    // on. The images finished are still handed on.
    void Cancel();

    // How many comparisons a run of `images` images on `threads` threads
    // makes side by side: at most one per thread and per image, and only as
    // many as the memory budget holds, for images of the query's size.
    static int SideBySide(int threads, std::size_t images, const Image& query, std::uint64_t budget);

private:
    class Comparisons;
    DirectoryQuery query_;
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;  // guards comparisons_ against Cancel
    std::unique_ptr<Comparisons> comparisons_;
};

// The three measures of a query, in the order of the values files.
enum class QueryMeasure { kTNM, kTHD, kTHM };
inline constexpr std::array<QueryMeasure, 3> kQueryMeasures{QueryMeasure::kTNM, QueryMeasure::kTHD,
                                                            QueryMeasure::kTHM};

// "tNM_values.txt", "tHD_values.txt" or "tHM_values.txt".
const char* QueryValuesFileName(QueryMeasure measure);

// Whether a larger value of the measure means a nearer image: true for tHD
// (sqrt(F) for an image with itself, falling with difference), false for tNM
// and tHM (0 for an image with itself, growing with difference).
bool LargerIsNearer(QueryMeasure measure);

// One measure's values of the compared images: each value that occurred,
// ascending, with the names (without directory) of the images that gave
// exactly that value, joined by CR LF in the order they were added. So
// values that print alike with four decimals stay apart.
using RankingMap = ValuesFileEntries;

// Adds `name` under `value`: a new entry, or appended to the entry of that value.
void AddToRanking(RankingMap& map, double value, const std::string& name);

// The names of `map`, nearest first under `measure`: entries from the
// smallest value up, or for tHD from the largest down; the names of one
// entry in the order they were added. Each name has a rank of its own.
std::vector<std::string> RankedNames(const RankingMap& map, QueryMeasure measure);

// The three rankings of one query run.
class QueryRankings {
public:
    void Clear();
    // Ranks one compared image under each measure.
    void Add(const std::string& name, double tNM, double tHD, double tHM);

    const RankingMap& Map(QueryMeasure measure) const { return maps_[Index(measure)]; }
    // The number of images ranked (ties counted one by one).
    int Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    // The names nearest first (RankedNames).
    std::vector<std::string> Ranked(QueryMeasure measure) const { return RankedNames(Map(measure), measure); }
    // The name ranked `rank` (1 = nearest) under `measure`; empty outside 1 .. Count().
    std::string NameAt(QueryMeasure measure, int rank) const;
    // The value of the image ranked `rank` under `measure`; 0 outside 1 .. Count().
    double ValueAt(QueryMeasure measure, int rank) const;

private:
    static size_t Index(QueryMeasure measure) { return static_cast<size_t>(measure); }

    std::array<RankingMap, 3> maps_;
    int count_ = 0;
};

// The full path of a values file in `directory` (the working directory when empty).
std::string QueryValuesFilePath(const std::string& directory, QueryMeasure measure);

// Adds the three measure values files (one line per ranked image: the value
// with four decimals, a blank, the name, CR LF; ascending values) in
// `directory` (the working directory when empty) to `files`. On failure
// logs an error line naming the file and the reason, and the set commits
// nothing.
Status AddQueryValuesFiles(FileSet& files, const std::string& directory, const QueryRankings& rankings);

// Logs "tNM values written to file <path>\n" and its Hausdorff and Hamming
// counterparts.
void LogQueryValuesWritten(const std::string& directory);

// Writes the three measure values files into `directory` as one set (all of
// them or none, see FileSet), holding the folder's lock (FolderLock) while it
// does. When `logWritten` is set, logs the "written"
// lines; a set that cannot be written is always reported by an error line
// with the reason. Returns whether the files were written.
bool WriteQueryValuesFiles(const std::string& directory, const QueryRankings& rankings, bool logWritten);
// As WriteQueryValuesFiles, for a caller that holds the folder's lock
// already, for the whole of its run (the lock cannot be taken twice).
bool WriteQueryValuesFilesHeld(const std::string& directory, const QueryRankings& rankings, bool logWritten);

}  // namespace rarure
