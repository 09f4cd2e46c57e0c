/*
 * Compares one query image with the image files of a directory and ranks them by three measures.
 * DirectoryQueryRun::Run hands the names in its DirectoryQuery to RunInOrder as items; a worker
 * compares with its own engine, and a result leaves through the finished and release callbacks
 * before it is emptied. Cancel may come from another thread meanwhile, and cancelled_ and mutex_
 * tie the two together. The ranking part stands apart from the run: QueryRankings keeps a map per
 * measure, keyed by value, from which ranks are read and the values files are written under a
 * folder lock.
 */
#include "core/runs/image_query.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iterator>
#include <system_error>
#include <utility>

#include "core/engines/tol_ni_engine.h"
#include "core/image/image_files.h"
#include "core/runs/ordered_run.h"
#include "core/util/log.h"
#include "core/util/number_parsing.h"
#include "core/util/file_output.h"
#include "core/util/progress.h"
#include "core/util/run_limits.h"

namespace rarure {

namespace {

// Kept in lower case with the dot, because IsQueryImageName lowers a name's extension before
// looking it up here. The order is also the one QueryImageExtensionList shows.
const char* const kImageExtensions[] = {".png", ".bmp", ".gif", ".tif", ".tiff", ".jpg",
                                        ".jpeg", ".pnm", ".pgm", ".ppm"};

// Separates the names that share one value in a ranking entry. RankedNames and ValueAt step over
// it with + 2, so its length and those steps must change together.
const char kLineEnd[] = "\r\n";

std::string LowerCase(std::string text)
{
    // tolower is undefined for negative values other than EOF, and a char may be negative, hence
    // the cast to unsigned char.
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The measure's name in the "written" line.
const char* WrittenName(QueryMeasure measure)
{
    switch (measure) {
    case QueryMeasure::kTNM:
        return "tNM";
    case QueryMeasure::kTHD:
        return "Hausdorff";
    case QueryMeasure::kTHM:
        return "Hamming";
    }
    return "";
}

} // namespace

// Judges the spelling alone; ListQueryImages checks that the entry is a regular file. "Photo.PNG"
// passes, while ".a.png" and "a..png" do not, the latter because ".." is turned down anywhere in
// the name.
bool IsQueryImageName(const std::string& name)
{
    if (name.empty() || name[0] == '.' || name.find("..") != std::string::npos)
        return false;
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string extension = LowerCase(name.substr(dot));
    return std::find(std::begin(kImageExtensions), std::end(kImageExtensions), extension) !=
           std::end(kImageExtensions);
}

std::string QueryImageExtensionList()
{
    std::string list;
    const size_t count = std::size(kImageExtensions);
    for (size_t i = 0; i < count; ++i) {
        // The last extension is joined with " or " and the ones before it with commas, as in "a, b
        // or c".
        if (i > 0)
            list += i + 1 == count ? " or " : ", ";
        list += kImageExtensions[i];
    }
    return list;
}

Status CheckQueryDirectory(const std::string& directory)
{
    std::vector<std::string> names;
    std::string reason;
    if (!ListQueryImages(directory, names, &reason))
        return Status::Refused("Can't read the folder \"" + directory + "\": " + reason);
    if (names.empty())
        return Status::Refused("The folder \"" + directory +
                               "\" holds no image file to compare: a query takes the files whose names end in " +
                               QueryImageExtensionList() + " (in any case)");
    return Status();
}

// On failure names is left empty, not partly filled, and the system's message goes to reason,
// which may be null.
bool ListQueryImages(const std::string& directory, std::vector<std::string>& names, std::string* reason)
{
    names.clear();
    std::error_code error;
    std::filesystem::directory_iterator it(directory, error);
    const std::filesystem::directory_iterator end;
    // The error_code forms report a failure without throwing. A failed increment also makes the
    // iterator equal to end, so error has to be looked at again after the loop to tell a broken
    // listing from a finished one.
    for (; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (!IsQueryImageName(name))
            continue;
        // A link counts as what it points to; one that points nowhere is no file.
        std::error_code typeError;
        // Has its own error code, so an entry whose type cannot be found out is skipped without
        // ending the listing.
        if (it->is_regular_file(typeError))
            names.push_back(name);
    }
    if (error) {
        names.clear();
        if (reason)
            *reason = error.message();
        return false;
    }
    // Directory iteration has no defined order; sorting makes the listing repeatable.
    SortInListingOrder(names);
    return true;
}

std::string QueryImagePath(const std::string& directory, const std::string& name)
{
    return (std::filesystem::path(directory) / name).string();
}

// Compares byte by byte, so capitals come first: "B.png" stands before "a.png". ShardOf picks by
// position, so shards of one directory fit together only when cut from listings sorted alike.
void SortInListingOrder(std::vector<std::string>& names)
{
    std::sort(names.begin(), names.end());
}

std::string QueryShard::Text() const
{
    return std::to_string(index) + "/" + std::to_string(count);
}

// Reads "index/count" with the index counted from 1: "2/4" is taken, "0/4" and "5/4" are not. The
// two range tests also rule out a count below 1. shard is untouched unless the text is accepted.
bool ParseShard(const std::string& text, QueryShard& shard)
{
    const std::size_t slash = text.find('/');
    if (slash == std::string::npos)
        return false;
    const ParsedInt index = ParseInt(text.substr(0, slash));
    const ParsedInt count = ParseInt(text.substr(slash + 1));
    if (!index.complete || !count.complete || index.value < 1 || index.value > count.value)
        return false;
    shard.index = index.value;
    shard.count = count.value;
    return true;
}

std::vector<std::string> ShardOf(const std::vector<std::string>& listing, const QueryShard& shard)
{
    std::vector<std::string> held;
    // Holds is given the position counted from 0, although the shard's own index starts at 1. The
    // listing's order is kept.
    for (std::size_t i = 0; i < listing.size(); ++i) {
        if (shard.Holds(i))
            held.push_back(listing[i]);
    }
    return held;
}

// The engines of a run, one per worker, each given the query image at its
// first comparison (so it describes the query once).
class DirectoryQueryRun::Comparisons {
public:
    // Makes all engines at once, so engines_ never changes size afterwards and Cancel can walk it
    // while workers use their entries. workers must be at least 1, since QueryUsable takes the
    // first engine.
    Comparisons(int workers, const Image& query) : query_(query), engines_(static_cast<size_t>(workers))
    {
        for (Engine& engine : engines_)
            engine.engine = std::make_unique<TolNIEngine>();
    }

    // False when the query image cannot be described.
    bool QueryUsable()
    {
        // Tries the query on the engine of worker 0 and marks it as set, so that worker does not
        // set it again at its first comparison.
        Engine& first = engines_.front();
        first.engine->SetQueryImage(query_);
        first.querySet = true;
        return first.engine->HasQueryImage();
    }

    TolNIEngine& EngineOf(int worker)
    {
        Engine& engine = engines_[static_cast<size_t>(worker)];
        // No lock guards querySet, so a worker number must not be in use on two threads at once.
        if (!engine.querySet) {
            engine.engine->SetQueryImage(query_);
            engine.querySet = true;
        }
        return *engine.engine;
    }

    // Stops every engine, waiting for the search threads of each.
    void Cancel(int threads)
    {
        for (Engine& engine : engines_)
            engine.engine->TerminateWorkers(threads);
    }

private:
    struct Engine {
        std::unique_ptr<TolNIEngine> engine;
        bool querySet = false;
    };
    // Held by reference and read again when a further worker starts its first comparison, so the
    // caller's image must stay in place until Run returns.
    const Image& query_;
    std::vector<Engine> engines_;
};

DirectoryQueryRun::DirectoryQueryRun(DirectoryQuery query) : query_(std::move(query)) {}

// Defined here because deleting comparisons_ needs the complete Comparisons type.
DirectoryQueryRun::~DirectoryQueryRun() = default;

int DirectoryQueryRun::SideBySide(int threads, std::size_t images, const Image& query, std::uint64_t budget)
{
    // A comparison holds two images of about the query's size while it
    // reads, describes and searches them.
    const std::uint64_t pixels = static_cast<std::uint64_t>(std::max(1, query.Width())) * std::max(1, query.Height());
    // A 1000 x 1000 query counts as 2 x 64 x 1,000,000 = 128,000,000 bytes per comparison. Sides
    // below 1 count as 1, so the cost is never zero.
    return ItemsSideBySide(threads, images, 2 * kRunBytesPerPixel * pixels, budget);
}

void DirectoryQueryRun::Cancel()
{
    // The flag is set before the lock is taken, so no cancel is lost: either comparisons_ exists
    // and is cancelled here, or Run creates it later and then finds the flag set. Nothing in this
    // file clears the flag, so a cancelled object stays cancelled.
    cancelled_.store(true);
    std::lock_guard<std::mutex> lock(mutex_);
    if (comparisons_)
        comparisons_->Cancel(std::max(1, query_.parameters.searchThreads));
}

QueryRunEnd DirectoryQueryRun::Run(const Image& query)
{
    const DirectoryQuery& q = query_;
    const int threads = std::max(1, q.parameters.searchThreads);
    const std::uint64_t budget = q.memoryBudget != 0 ? q.memoryBudget : RunMemoryBudget();
    const int sideBySide = SideBySide(threads, q.names.size(), query, budget);
    {
        // Held while the query is set on the first engine, so a Cancel arriving then waits until
        // that is done.
        std::lock_guard<std::mutex> lock(mutex_);
        comparisons_ = std::make_unique<Comparisons>(sideBySide, query);
        if (!comparisons_->QueryUsable())
            return QueryRunEnd::kQueryUnusable;
    }
    if (cancelled_.load())
        comparisons_->Cancel(threads);
    Comparisons& comparisons = *comparisons_;
    std::vector<QueryImageResult> results(q.names.size());
    const auto stopped = [this] { return cancelled_.load(); };

    // One progress over the whole directory, each comparison a child of it.
    Progress& whole = q.wholeProgress ? *q.wholeProgress : RunProgress();
    // A progress still under way is carried on, which lets one progress span several runs.
    if (whole.Finished())
        whole.Start();  // a new run
    // With 10 images done before and 5 names here, the total is 15 and the progress starts at 10.
    const int total = q.doneBefore + static_cast<int>(q.names.size());
    whole.BeginStage("comparing images", 0.0, 1.0, total);
    whole.SetDone(q.doneBefore);
    // A comparison made again alone counts its first try as a unit of its
    // own: the time it took is part of the run's.
    std::atomic<int> retries{0};
    // The child of each comparison running, by item, for the progress reports.
    std::mutex childrenMutex;
    // Points at Progress objects on the workers' stacks; entries are read and written under
    // childrenMutex.
    std::vector<const Progress*> children(q.names.size(), nullptr);

    OrderedRun run;
    run.items = static_cast<int>(q.names.size());
    run.threads = threads;
    run.sideBySide = sideBySide;
    run.work = [&](int item, const ItemSlot& slot) {
        QueryImageResult& result = results[static_cast<size_t>(item)];
        result.name = q.names[static_cast<size_t>(item)];
        Progress child(whole, 1, ItemLabel("image", q.doneBefore + item, total, result.name));
        // The child is shown in the reports while it lives, and no longer;
        // the engine reports into it from the comparison on.
        TolNIEngine* engineUsed = nullptr;
        // Declared after child and engineUsed, so it is destroyed before them on every return
        // path, and the pointers to child are withdrawn while child still exists. The engine is
        // null when the item ends before taking one, as after a failed read.
        struct Reporting {
            std::mutex& mutex;
            const Progress*& shown;
            TolNIEngine*& engine;
            Reporting(std::mutex& m, const Progress*& s, TolNIEngine*& e, const Progress& child)
                : mutex(m), shown(s), engine(e)
            {
                std::lock_guard<std::mutex> lock(mutex);
                shown = &child;
            }
            ~Reporting()
            {
                if (engine)
                    engine->SetProgress(nullptr);
                std::lock_guard<std::mutex> lock(mutex);
                shown = nullptr;
            }
        } reporting{childrenMutex, children[static_cast<size_t>(item)], engineUsed, child};
        if (q.begun)
            q.begun(result.name);
        const auto retryAlone = [&] {
            // fetch_add gives each retry its own number: with a total of 15, the first retry
            // raises it to 16 and the second to 17.
            whole.SetTotal(total + retries.fetch_add(1) + 1);
            return ItemEnd::kRetryAlone;
        };
        const std::string path = QueryImagePath(q.directory, result.name);
        if (q.windowLines)
            LogPrintf("Comparing query image with image %s\n", result.name.c_str());
        Image image;
        // A read callback replaces reading from the path. A failed read is recorded in the result
        // and ends only this item, so the run goes on.
        const Status read = q.read ? q.read(static_cast<std::size_t>(item), image) : ReadImageFile(path, image);
        if (!read) {
            result.error = read.Reason();
            if (q.windowLines)
                LogUnreadableImage(path, read);
            return ItemEnd::kDone;
        }
        TolNIEngine& engine = comparisons.EngineOf(slot.worker);
        engineUsed = &engine;
        engine.SetProgress(&child);
        ToleranceParameters parameters = q.parameters;
        parameters.searchThreads = slot.threads;
        parameters.describe.threads = slot.threads;
        engine.SetParameters(parameters);
        // Alone, the whole budget; beside others, a share of it.
        engine.SetMemoryBudget(slot.alone ? budget : budget / static_cast<std::uint64_t>(sideBySide));
        // Every comparison gives the run's notes; the run keeps the first in order.
        engine.LogNotesAgain();
        // Setting the image clears the engine's own cancel, so one that came
        // before is seen here.
        engine.SetComparedImage(image);
        // Empties the local image before the measures are computed, so its pixels are not held
        // through them.
        image = Image();
        if (stopped())
            return ItemEnd::kStopped;
        const double tNM = engine.ComputeNearnessMeasure();
        // Tested ahead of the negative check below, because a refusal brings its own reason and is
        // final, whereas a negative value may lead to another try.
        if (tNM == TolNIEngine::kRefused) {
            result.error = engine.Refusal().Reason();
            if (q.windowLines)
                LogRefusal(engine.Refusal());
            return ItemEnd::kDone;
        }
        // A cancel ends the item as stopped, whatever the value. Otherwise a negative value beside
        // other comparisons asks for a retry alone, with more memory: of 8 GiB with four side by
        // side, the first try had 2 GiB and the retry has all 8. Negative when already alone, it
        // becomes an error.
        if (tNM < 0 || stopped()) {
            if (stopped())
                return ItemEnd::kStopped;
            if (!slot.alone)
                return retryAlone();
            // Nothing cancels here but the search itself, when the lists
            // would not fit in memory.
            result.error = "the class search was stopped";
            return ItemEnd::kDone;
        }
        if (q.windowLines)
            LogPrintf("Calculating Hausdorff measure ... \n");
        const double tHD = engine.ComputeHausdorffMeasure();
        // Checked after each measure, so a value computed while a cancel came in is not reported.
        if (stopped())
            return ItemEnd::kStopped;
        if (q.windowLines)
            LogPrintf("Calculating Hamming distance ... \n");
        const double tHM = engine.ComputeHammingMeasure();
        if (stopped())
            return ItemEnd::kStopped;
        if (q.windowLines) {
            LogPrintf("Done.\n");
            // The numbers the comparison closes with.
            LogPrintf("tNM = %.4f, tHD = %.4f, tHM = %.4f\n", tNM, tHD, tHM);
        }
        // Set only here, past every refusal and stop, so the three values count only when compared
        // is true.
        result.compared = true;
        result.tNM = tNM;
        result.tHD = tHD;
        result.tHM = tHM;
        return ItemEnd::kDone;
    };
    if (q.finished)
        run.finished = [&](int item) { q.finished(results[static_cast<size_t>(item)]); };
    // Empties the result, so finished has to be called for an item before release. This keeps a
    // long directory from piling up results.
    run.release = [&](int item) {
        if (q.release)
            q.release(results[static_cast<size_t>(item)]);
        // What was handed on is not needed any more.
        results[static_cast<size_t>(item)] = QueryImageResult();
        return true;
    };
    run.progress = [&](const OrderedRunProgress& progress) {
        QueryProgress shown;
        shown.done = q.doneBefore + progress.done;
        shown.total = q.doneBefore + progress.total;
        if (progress.current >= 0) {
            shown.current = q.names[static_cast<size_t>(progress.current)];
            // The lock keeps the child alive while Percent reads it, as Reporting needs the same
            // mutex to withdraw it. It is let go before q.progress is called, so a slow callback
            // does not hold up the workers.
            std::lock_guard<std::mutex> lock(childrenMutex);
            if (const Progress* child = children[static_cast<size_t>(progress.current)])
                shown.currentPercent = child->Percent();
        }
        shown.percent = whole.Percent();
        if (q.progress)
            q.progress(shown);
    };
    run.stopRequested = [&] { return q.stopRequested && q.stopRequested(); };
    run.stop = [this] { Cancel(); };
    const bool completed = RunInOrder(run);
    // A cancel that comes too late to interrupt RunInOrder still makes the run count as stopped.
    return completed && !cancelled_.load() ? QueryRunEnd::kCompleted : QueryRunEnd::kStopped;
}

const char* QueryValuesFileName(QueryMeasure measure)
{
    switch (measure) {
    case QueryMeasure::kTNM:
        return "tNM_values.txt";
    case QueryMeasure::kTHD:
        return "tHD_values.txt";
    case QueryMeasure::kTHM:
        return "tHM_values.txt";
    }
    return "";
}

// Sets the direction in which RankedNames and ValueAt walk a map; both must use it, or names and
// values would no longer match by rank.
bool LargerIsNearer(QueryMeasure measure)
{
    return measure == QueryMeasure::kTHD;
}

void AddToRanking(RankingMap& map, double value, const std::string& name)
{
    // emplace leaves an existing entry alone, so names with exactly the same value are joined in
    // it: "a.png" then "b.png" give "a.png\r\nb.png".
    const auto [entry, added] = map.emplace(value, name);
    if (!added) {
        entry->second += kLineEnd;
        entry->second += name;
    }
}

// With 0.1 holding "a" and 0.3 holding "b" and "c", tNM gives a, b, c and tHD gives b, c, a. Only
// the entries are walked backwards; tied names keep the order they were added in.
std::vector<std::string> RankedNames(const RankingMap& map, QueryMeasure measure)
{
    std::vector<std::string> ranked;
    const auto addNames = [&ranked](const std::string& names) {
        size_t start = 0;
        for (;;) {
            const size_t next = names.find(kLineEnd, start);
            ranked.push_back(names.substr(start, next == std::string::npos ? std::string::npos : next - start));
            if (next == std::string::npos)
                return;
            start = next + 2;
        }
    };
    if (LargerIsNearer(measure)) {
        for (auto entry = map.rbegin(); entry != map.rend(); ++entry)
            addNames(entry->second);
    } else {
        for (const auto& entry : map)
            addNames(entry.second);
    }
    return ranked;
}

void QueryRankings::Clear()
{
    for (RankingMap& map : maps_)
        map.clear();
    count_ = 0;
}

// Puts the name into all three maps, which is why the single count_ is the number of ranks for
// each measure.
void QueryRankings::Add(const std::string& name, double tNM, double tHD, double tHM)
{
    AddToRanking(maps_[Index(QueryMeasure::kTNM)], tNM, name);
    AddToRanking(maps_[Index(QueryMeasure::kTHD)], tHD, name);
    AddToRanking(maps_[Index(QueryMeasure::kTHM)], tHM, name);
    ++count_;
}

// Ranks start at 1, and one out of range gives "". The ranked list is fetched on each call, so to
// go through many ranks, take Ranked once.
std::string QueryRankings::NameAt(QueryMeasure measure, int rank) const
{
    if (rank < 1 || rank > count_)
        return "";
    return Ranked(measure)[static_cast<size_t>(rank - 1)];
}

// Returns 0.0 for a rank out of range, which can also be a real value, so check the rank first.
double QueryRankings::ValueAt(QueryMeasure measure, int rank) const
{
    if (rank < 1 || rank > count_)
        return 0.0;
    // Each entry holds as many ranks as it holds names.
    int passed = 0;
    // Counts separators plus one. With one name at 0.1 and two at 0.3, passed goes 1, then 3, so
    // ranks 2 and 3 both give 0.3.
    const auto holds = [&](const std::pair<const double, std::string>& entry) {
        int names = 1;
        for (size_t at = entry.second.find(kLineEnd); at != std::string::npos;
             at = entry.second.find(kLineEnd, at + 2))
            ++names;
        passed += names;
        return passed >= rank;
    };
    const RankingMap& map = Map(measure);
    if (LargerIsNearer(measure)) {
        for (auto entry = map.rbegin(); entry != map.rend(); ++entry)
            if (holds(*entry))
                return entry->first;
    } else {
        for (const auto& entry : map)
            if (holds(entry))
                return entry.first;
    }
    return 0.0;
}

std::string QueryValuesFilePath(const std::string& directory, QueryMeasure measure)
{
    return PathInDirectory(directory, QueryValuesFileName(measure));
}

// Leaves Commit to the caller, so the values files can share a set with others. It stops at the
// first file that fails, and that set should then not be committed.
Status AddQueryValuesFiles(FileSet& files, const std::string& directory, const QueryRankings& rankings)
{
    for (const QueryMeasure measure : kQueryMeasures) {
        const std::string path = QueryValuesFilePath(directory, measure);
        const Status added = files.Add(path, ValuesFileText(rankings.Map(measure)));
        if (!added) {
            LogErrorPrintf("%s values could not be written to file %s: %s.\n", WrittenName(measure), path.c_str(),
                           added.Reason().c_str());
            return added;
        }
    }
    return Status();
}

void LogQueryValuesWritten(const std::string& directory)
{
    for (const QueryMeasure measure : kQueryMeasures)
        LogPrintf("%s values written to file %s\n", WrittenName(measure),
                  QueryValuesFilePath(directory, measure).c_str());
}

// The lock lives until the return, so it covers the commit as well. A caller already holding the
// folder's lock uses WriteQueryValuesFilesHeld.
bool WriteQueryValuesFiles(const std::string& directory, const QueryRankings& rankings, bool logWritten)
{
    FolderLock lock;
    if (const Status locked = lock.Acquire(directory); !locked) {
        LogErrorPrintf("The values files could not be written: %s.\n", locked.Reason().c_str());
        return false;
    }
    return WriteQueryValuesFilesHeld(directory, rankings, logWritten);
}

bool WriteQueryValuesFilesHeld(const std::string& directory, const QueryRankings& rankings, bool logWritten)
{
    FileSet files;
    // The failure has already been logged by AddQueryValuesFiles.
    if (!AddQueryValuesFiles(files, directory, rankings))
        return false;
    if (const Status committed = files.Commit(); !committed) {
        LogErrorPrintf("The values files could not be written into %s: %s.\n",
                       PathInDirectory(directory, "").c_str(), committed.Reason().c_str());
        return false;
    }
    // Comes after the commit, so the log does not name files that were not written.
    if (logWritten)
        LogQueryValuesWritten(directory);
    return true;
}

}  // namespace rarure
