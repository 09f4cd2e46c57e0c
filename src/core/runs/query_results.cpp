/*
 * Turns a directory query's record and its per-image results into JSON lines and back, and puts
 * results together again in listing order. Reading goes through ReadQueryResults: the complete
 * lines are fetched, the first is parsed as the run's record, and each later one as an image's
 * result, with a QueryResultSet catching names that come twice. QueryRecordDifference then tells
 * whether two records describe the same query. The writing and parsing functions share key names,
 * so a key has to change on both sides together.
 */
#include "core/runs/query_results.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <utility>

#include "core/runs/results_file.h"
#include "core/util/number_parsing.h"
#include "core/search/search_parameters.h"

namespace rarure {

namespace {

// Written by QueryRecordJson and required by ParseRecord: with another value here, files written
// before would be refused.
constexpr char kKind[] = "query results";

using Json = nlohmann::ordered_json;

// The "error" key decides the kind of line: where it is present the measures are not looked at and
// `compared` is not set. Without it all three measures must be readable.
bool ParseResult(const Json& line, QueryImageResult& result)
{
    result = QueryImageResult();
    if (!GetText(line, "name", result.name) || result.name.empty())
        return false;
    if (line.contains("error"))
        return GetText(line, "error", result.error);
    result.compared = true;
    return ReadNumber(line, "tNM", result.tNM) && ReadNumber(line, "tHD", result.tHD) &&
           ReadNumber(line, "tHM", result.tHM);
}

bool ParseRecord(const Json& line, QueryRecord& record)
{
    const auto kind = line.find("rarure");
    if (kind == line.end() || *kind != kKind)
        return false;
    const auto listed = line.find("listed");
    const auto parameters = line.find("parameters");
    const auto shard = line.find("shard");
    const auto queryDigest = line.find("query_digest");
    const auto listingDigest = line.find("listing_digest");
    // The types are checked before the get calls below, which throw on a mismatch. A negative or
    // fractional "listed" is not an unsigned number and is refused here.
    if (listed == line.end() || !listed->is_number_unsigned() || parameters == line.end() ||
        !parameters->is_object() || shard == line.end() || !shard->is_string() || queryDigest == line.end() ||
        !queryDigest->is_string() || listingDigest == line.end() || !listingDigest->is_string())
        return false;
    record.listed = listed->get<std::size_t>();
    record.parameters = *parameters;
    record.queryDigest = queryDigest->get<std::string>();
    record.listingDigest = listingDigest->get<std::string>();
    // A failure here leaves `record` partly filled; ReadQueryResults clears it before its caller
    // sees it.
    return GetText(line, "query", record.query) && GetText(line, "directory", record.directory) &&
           ParseShard(shard->get<std::string>(), record.shard);
}

} // namespace

Json QueryParametersRecord(const ToleranceParameters& p)
{
    Json json = DescribeParametersRecord(p.describe);
    json["epsilon"] = p.epsilon;
    json["autotune"] = p.autoTune;
    const SearchParameters& s = p.search;
    json["algorithm"] = SearchAlgorithmName(s.algorithm);
    json["checks"] = s.checks;
    json["cb-index"] = FloatAsWritten(s.cbIndex);
    json["trees"] = s.trees;
    json["branching"] = s.branching;
    json["iterations"] = s.iterations;
    json["centers"] = s.centresInit;
    json["target-precision"] = FloatAsWritten(s.targetPrecision);
    json["build-weight"] = FloatAsWritten(s.buildWeight);
    json["memory-weight"] = FloatAsWritten(s.memoryWeight);
    return json;
}

// Only the first difference found is told, in the order query image, directory, listing,
// parameters, shard.
std::string QueryRecordDifference(const QueryRecord& a, const QueryRecord& b, bool sameShard)
{
    if (std::string differs = InputImageDifference("the query image", a.query, a.queryDigest, b.query, b.queryDigest);
        !differs.empty())
        return differs;
    if (a.directory != b.directory)
        return "the directory \"" + a.directory + "\", not \"" + b.directory + "\"";
    // The digest catches a changed listing of equal length: 10 against 12 gives "10 images, not
    // 12", while 10 against 10 with other digests gives "10 images, not 10 other ones (its files
    // have changed since)".
    if (a.listed != b.listed || a.listingDigest != b.listingDigest)
        return "the directory listing " + std::to_string(a.listed) + " images, not " + std::to_string(b.listed) +
               (a.listed == b.listed ? " other ones (its files have changed since)" : "");
    if (std::string differs = ParametersDifference(a.parameters, b.parameters); !differs.empty())
        return differs;
    if (sameShard && (a.shard.index != b.shard.index || a.shard.count != b.shard.count))
        return "shard " + a.shard.Text() + ", not " + b.shard.Text();
    return "";
}

Json QueryRecordJson(const QueryRecord& record)
{
    Json json;
    json["rarure"] = kKind;
    PutText(json, "query", record.query);
    json["query_digest"] = record.queryDigest;
    PutText(json, "directory", record.directory);
    json["listed"] = record.listed;
    json["listing_digest"] = record.listingDigest;
    json["parameters"] = record.parameters;
    json["shard"] = record.shard.Text();
    return json;
}

Json QueryResultJson(const QueryImageResult& result)
{
    Json json;
    PutText(json, "name", result.name);
    if (!result.compared) {
        PutText(json, "error", result.error);
        return json;
    }
    json["tNM"] = result.tNM;
    json["tHD"] = result.tHD;
    json["tHM"] = result.tHM;
    return json;
}

namespace {

Status ReadQueryResultsLines(const std::string& path, QueryResultsFile& file);

} // namespace

Status ReadQueryResults(const std::string& path, QueryResultsFile& file)
{
    file = QueryResultsFile();
    Status read = ReadQueryResultsLines(path, file);
    if (!read)
        file = QueryResultsFile();  // nothing of a refused file is used
    return read;
}

namespace {

Status ReadQueryResultsLines(const std::string& path, QueryResultsFile& file)
{
    ResultsFileLines lines;
    if (Status read = ReadResultsFile(path, lines); !read)
        return read;
    file.completeBytes = lines.completeBytes;
    // An empty file is no error: it returns success with `hasRecord` still false.
    if (lines.lines.empty())
        return Status();
    if (!ParseRecord(lines.lines.front(), file.record))
        return Status::Refused("It is not the results file of a query: its first line does not record one");
    file.hasRecord = true;
    QueryResultSet seen;
    for (std::size_t i = 1; i < lines.lines.size(); ++i) {
        QueryImageResult result;
        if (!ParseResult(lines.lines[i], result))
            return Status::Refused(Format("Line %zu is not the result of an image", i + 1));
        // Add takes its argument by value, so `result` is copied here and still whole for the
        // message and for the move below.
        if (!seen.Add(result))
            return Status::Refused("It holds the image \"" + result.name + "\" twice");
        file.results.push_back(std::move(result));
    }
    return Status();
}

} // namespace

// emplace does not overwrite: for a name already held, the first result stays and false is
// returned.
bool QueryResultSet::Add(QueryImageResult result)
{
    // The key is a copy of its own, because `result` is moved into the map in the same call.
    std::string name = result.name;
    return results_.emplace(std::move(name), std::move(result)).second;
}

// Walks the listing and not the map, whose order is that of std::string comparison. Held names
// that the listing lacks are left out: with a and c held, the listing c, b gives c alone.
QueryResultSet::Ordered QueryResultSet::InOrder(const std::vector<std::string>& listing) const
{
    Ordered ordered;
    for (const std::string& name : listing) {
        const auto it = results_.find(name);
        if (it == results_.end())
            continue;
        const QueryImageResult& result = it->second;
        if (result.compared) {
            ordered.compared.push_back(result);
            ordered.rankings.Add(result.name, result.tNM, result.tHD, result.tHM);
        } else {
            ordered.skipped.push_back(result);
        }
    }
    return ordered;
}

// An image held with an error is not missing, so it is not named here.
std::vector<std::string> QueryResultSet::Missing(const std::vector<std::string>& listing) const
{
    std::vector<std::string> missing;
    for (const std::string& name : listing) {
        if (!Holds(name))
            missing.push_back(name);
    }
    return missing;
}

std::vector<std::string> QueryResultSet::Names() const
{
    std::vector<std::string> names;
    for (const auto& entry : results_)
        names.push_back(entry.first);
    // The map yields names in std::string order, which need not be the listing's.
    SortInListingOrder(names);
    return names;
}

}  // namespace rarure
