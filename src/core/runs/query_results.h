#pragma once

// The results file of a directory query (results_file.h), and putting a
// query's results together again in listing order: for a run that goes on
// where an earlier one stopped, and for the merge of the parts of a query
// split into shards, each of which gives exactly what one run over the whole
// directory gives.
//
// The first line records the run:
//   {"rarure":"query results","query":Q,"query_digest":D,"directory":DIR,
//    "listed":N,"listing_digest":L,"parameters":{...},"shard":"K/N"}
// each following line one image: {"name":..,"tNM":..,"tHD":..,"tHM":..}
// with every digit of the measures, or {"name":..,"error":..} for an image
// that was not compared.

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/engines/engine_parameters.h"
#include "core/runs/image_query.h"
#include "core/util/status.h"

namespace rarure {

// What a results file records of its run.
struct QueryRecord {
    std::string query;        // the query image, as given
    std::string queryDigest;  // of its file's bytes
    std::string directory;    // as given
    std::size_t listed = 0;   // images in the directory's listing
    std::string listingDigest;
    nlohmann::ordered_json parameters;  // QueryParametersRecord
    QueryShard shard;
};

// Every parameter the measures depend on, under the names of the
// command-line options ("size", "features", "epsilon", ...); the edge
// parameters only when a probe function uses the edge map. Not the threads
// nor where files go: they change no result.
nlohmann::ordered_json QueryParametersRecord(const ToleranceParameters& parameters);

// "" when `a` and `b` are records of the same query (the same query image,
// directory, listing and parameters; with `sameShard` the same shard too);
// otherwise what differs, the value of `a` first, as words for a message:
// "--epsilon 0.3, not 0.2", "the query image \"q.png\", not \"p.png\"".
std::string QueryRecordDifference(const QueryRecord& a, const QueryRecord& b, bool sameShard);

nlohmann::ordered_json QueryRecordJson(const QueryRecord& record);
nlohmann::ordered_json QueryResultJson(const QueryImageResult& result);

// A results file as read.
struct QueryResultsFile {
    bool hasRecord = false;  // false for an empty file, or one whose first line was cut short
    QueryRecord record;
    std::vector<QueryImageResult> results;  // in file order
    std::uint64_t completeBytes = 0;        // see ResultsFileLines
};

// Reads a results file. Refuses a file that cannot be read, one whose first
// line is not a query's record, a line that is not an image's result (naming
// its number) and an image found twice (naming it).
Status ReadQueryResults(const std::string& path, QueryResultsFile& file);

// A query's results put together in listing order.
class QueryResultSet {
public:
    // Adds a result; false when the set holds the image already.
    bool Add(QueryImageResult result);
    bool Holds(const std::string& name) const { return results_.count(name) != 0; }
    std::size_t Size() const { return results_.size(); }

    // The results of `listing` (in its order) that the set holds: the
    // compared images and the images skipped, each in listing order, and
    // the rankings of the compared ones built in that order, as one run
    // over the listing builds them.
    struct Ordered {
        std::vector<QueryImageResult> compared;
        std::vector<QueryImageResult> skipped;
        QueryRankings rankings;
    };
    Ordered InOrder(const std::vector<std::string>& listing) const;
    // The names of `listing` the set does not hold, in listing order.
    std::vector<std::string> Missing(const std::vector<std::string>& listing) const;
    // The names the set holds, in listing order.
    std::vector<std::string> Names() const;

private:
    std::map<std::string, QueryImageResult> results_;
};

}  // namespace rarure
