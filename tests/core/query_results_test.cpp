// The results file of a query: what its first line records and which
// difference a run that goes on (or a merge) names, the lines read back with
// every digit, a line cut short by a killed run, lines that are not results,
// names that are not UTF-8; and the results put together in listing order.
#include "core/runs/query_results.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/runs/results_file.h"

using namespace rarure;

namespace {

namespace fs = std::filesystem;

class QueryResultsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("rarure_query_results_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    static QueryRecord Record()
    {
        QueryRecord record;
        record.query = "query.png";
        record.queryDigest = ContentDigest(std::string("query bytes"));
        record.directory = "my images";
        record.listed = 3;
        record.listingDigest = NamesDigest({"a.png", "b.png", "c.png"});
        ToleranceParameters parameters;
        parameters.describe.subimageSize = 8;
        parameters.describe.features = 0x3;
        parameters.epsilon = 0.2;
        record.parameters = QueryParametersRecord(parameters);
        record.shard = QueryShard{2, 3};
        return record;
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    void Write(const std::string& name, const std::string& text) const
    {
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    fs::path dir_;
};

TEST_F(QueryResultsTest, ADifferentRunIsNamedByWhatDiffers)
{
    const QueryRecord record = Record();
    EXPECT_EQ(QueryRecordDifference(record, record, true), "");
    const struct {
        const char* what;
        std::function<void(QueryRecord&)> change;
        std::string difference;
        bool shardOnly = false;
    } cases[] = {
        {"query", [](QueryRecord& r) { r.query = "other.png"; }, "the query image \"other.png\", not \"query.png\""},
        {"query file", [](QueryRecord& r) { r.queryDigest = "0"; },
         "the query image \"query.png\" as its file was then (it has changed since)"},
        {"directory", [](QueryRecord& r) { r.directory = "photos"; },
         "the directory \"photos\", not \"my images\""},
        {"listing", [](QueryRecord& r) { r.listed = 4; }, "the directory listing 4 images, not 3"},
        {"files", [](QueryRecord& r) { r.listingDigest = NamesDigest({"a.png", "b.png", "d.png"}); },
         "the directory listing 3 images, not 3 other ones (its files have changed since)"},
        {"epsilon", [](QueryRecord& r) { r.parameters["epsilon"] = 0.3; }, "--epsilon 0.3, not 0.2"},
        {"features", [](QueryRecord& r) { r.parameters["features"] = {0, 7}; }, "--features [0,7], not [0,1]"},
        {"edges", [](QueryRecord& r) { r.parameters["scale"] = 2; }, "--scale 2, which the other does not have"},
        {"shard", [](QueryRecord& r) { r.shard = QueryShard{1, 3}; }, "shard 1/3, not 2/3", true},
    };
    for (const auto& c : cases) {
        QueryRecord changed = record;
        c.change(changed);
        EXPECT_EQ(QueryRecordDifference(changed, record, true), c.difference) << c.what;
        // A merge takes parts of different shards.
        EXPECT_EQ(QueryRecordDifference(changed, record, false).empty(), c.shardOnly) << c.what;
    }
    // Results do not depend on the threads: they are not recorded.
    ToleranceParameters parameters;
    ToleranceParameters more = parameters;
    more.searchThreads = 16;
    more.describe.threads = 3;
    EXPECT_EQ(QueryParametersRecord(parameters), QueryParametersRecord(more));
    // The edge parameters only where a probe function uses them.
    parameters.describe.features = 0x1;
    EXPECT_FALSE(QueryParametersRecord(parameters).contains("scale"));
    parameters.describe.features = 0x200;
    EXPECT_EQ(QueryParametersRecord(parameters)["threshold"], 100);
}

// Written and read back: the record, every digit of the measures, the
// reason of an image skipped and names that are no UTF-8; a line cut short
// at the end is passed over, and writing goes on after the last whole line.
TEST_F(QueryResultsTest, LinesReadBackExactlyAndALineCutShortIsPassedOver)
{
    const std::string path = Path("part.jsonl");
    const QueryRecord record = Record();
    std::vector<QueryImageResult> results(3);
    results[0].name = "a.png";
    results[0].compared = true;
    results[0].tNM = 1.0 / 3.0;
    results[0].tHD = std::nextafter(std::sqrt(2.0), 0.0);
    results[0].tHM = std::numeric_limits<double>::denorm_min();
    results[1].name = "broken.png";
    results[1].error = "It is not a valid PNG file (bad signature)";
    results[2].name = std::string("caf\xe9.png");  // Latin-1, not UTF-8
    results[2].compared = true;
    {
        ResultsFileWriter writer;
        ASSERT_TRUE(writer.Create(path, QueryRecordJson(record)));
        for (const QueryImageResult& result : results)
            ASSERT_TRUE(writer.Append(QueryResultJson(result)));
        ASSERT_TRUE(writer.Close());
    }
    // A run killed while it wrote a line.
    const std::uintmax_t whole = fs::file_size(path);
    std::ofstream(path, std::ios::app) << "{\"name\":\"d.png\",\"tNM\":0.12";

    QueryResultsFile file;
    ASSERT_TRUE(ReadQueryResults(path, file));
    ASSERT_TRUE(file.hasRecord);
    EXPECT_EQ(QueryRecordDifference(file.record, record, true), "");
    EXPECT_EQ(file.completeBytes, whole);
    ASSERT_EQ(file.results.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(file.results[i].name, results[i].name);
        EXPECT_EQ(file.results[i].compared, results[i].compared);
        EXPECT_EQ(file.results[i].tNM, results[i].tNM);
        EXPECT_EQ(file.results[i].tHD, results[i].tHD);
        EXPECT_EQ(file.results[i].tHM, results[i].tHM);
        EXPECT_EQ(file.results[i].error, results[i].error);
    }

    // Going on cuts the broken line and appends after the whole ones.
    {
        ResultsFileWriter writer;
        ASSERT_TRUE(writer.Continue(path, file.completeBytes));
        QueryImageResult d;
        d.name = "d.png";
        d.error = "x";
        ASSERT_TRUE(writer.Append(QueryResultJson(d)));
        ASSERT_TRUE(writer.Close());
    }
    ASSERT_TRUE(ReadQueryResults(path, file));
    ASSERT_EQ(file.results.size(), 4u);
    EXPECT_EQ(file.results[3].name, "d.png");
    EXPECT_EQ(file.completeBytes, fs::file_size(path));
}

TEST_F(QueryResultsTest, WhatIsNoResultsFileIsRefusedWithTheReason)
{
    const std::string record = QueryRecordJson(Record()).dump() + "\n";
    const struct {
        const char* name;
        std::string text;
        std::string reason;  // empty: read, without a record
    } cases[] = {
        {"empty", "", ""},
        {"cut record", record.substr(0, 20), ""},
        {"other file", "{\"image\":\"x.png\"}\n", "It is not the results file of a query: its first line does not record one"},
        {"not json", "tNM_values\n", "Line 1 is not a line of a results file"},
        {"bad line", record + "{\"name\":\"a.png\",\"tNM\":1}\n", "Line 2 is not the result of an image"},
        {"twice", record + "{\"name\":\"a.png\",\"error\":\"x\"}\n{\"name\":\"a.png\",\"error\":\"y\"}\n",
         "It holds the image \"a.png\" twice"},
    };
    for (const auto& c : cases) {
        Write(c.name, c.text);
        QueryResultsFile file;
        const Status read = ReadQueryResults(Path(c.name), file);
        EXPECT_EQ(read.Reason(), c.reason) << c.name;
        EXPECT_FALSE(file.hasRecord) << c.name;
    }
    fs::create_directory(dir_ / "folder.jsonl");
    QueryResultsFile file;
    EXPECT_EQ(ReadQueryResults(Path("folder.jsonl"), file).Reason(), "It is a folder");
    EXPECT_FALSE(ReadQueryResults(Path("missing.jsonl"), file));
    // A named pipe is refused at once, not waited on for a writer.
    ASSERT_EQ(mkfifo(Path("pipe.jsonl").c_str(), 0600), 0);
    EXPECT_EQ(ReadQueryResults(Path("pipe.jsonl"), file).Reason(), "It is not a regular file");
    ResultsFileWriter writer;
    EXPECT_FALSE(writer.Create(Path("folder.jsonl"), QueryRecordJson(Record())));
}

// Put together in listing order whatever order the results came in, with
// ties ranked in listing order.
TEST_F(QueryResultsTest, ResultsInListingOrder)
{
    QueryResultSet set;
    const auto result = [](const char* name, double value) {
        QueryImageResult r;
        r.name = name;
        r.compared = value >= 0;
        r.tNM = r.tHD = r.tHM = value;
        if (!r.compared)
            r.error = "unreadable";
        return r;
    };
    EXPECT_TRUE(set.Add(result("c.png", 0.5)));
    EXPECT_TRUE(set.Add(result("b.png", -1)));
    EXPECT_TRUE(set.Add(result("a.png", 0.5)));
    EXPECT_FALSE(set.Add(result("a.png", 0.1)));
    const std::vector<std::string> listing = {"a.png", "b.png", "c.png", "d.png"};
    EXPECT_EQ(set.Missing(listing), std::vector<std::string>{"d.png"});
    EXPECT_EQ(set.Names(), (std::vector<std::string>{"a.png", "b.png", "c.png"}));
    const QueryResultSet::Ordered ordered = set.InOrder(listing);
    ASSERT_EQ(ordered.compared.size(), 2u);
    EXPECT_EQ(ordered.compared[0].name, "a.png");
    ASSERT_EQ(ordered.skipped.size(), 1u);
    EXPECT_EQ(ordered.skipped[0].name, "b.png");
    EXPECT_EQ(ordered.rankings.Ranked(QueryMeasure::kTNM), (std::vector<std::string>{"a.png", "c.png"}));

    EXPECT_EQ(ShardOf(listing, QueryShard{2, 3}), std::vector<std::string>{"b.png"});
    EXPECT_EQ(ShardOf(listing, QueryShard{1, 3}), (std::vector<std::string>{"a.png", "d.png"}));
    EXPECT_TRUE(ShardOf(listing, QueryShard{6, 6}).empty());
}

} // namespace
