#pragma once

// An image query ranks the images of a directory by their nearness to one
// query image under the three nearness measures. What the image query window
// and the command-line program share: which files of the directory are
// compared and in what order, the rankings, and the three measure values
// files.

#include <array>
#include <string>
#include <vector>

#include "core/runs/values_file.h"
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

// Writes the three measure values files (one line per ranked image: the value
// with four decimals, a blank, the name, CR LF; ascending values) into
// `directory`, the working directory when empty. When `logWritten` is set,
// logs "tNM values written to file <path>\n" and its Hausdorff and Hamming
// counterparts; a file that cannot be written is always reported by an error
// line with its path and the reason, and the others are still written.
// Returns which were written, in the order of kQueryMeasures.
std::array<bool, 3> WriteQueryValuesFiles(const std::string& directory, const QueryRankings& rankings,
                                          bool logWritten);

}  // namespace rarure
