// rarure query --results, --resume and --shard, and rarure merge: every split
// of a directory into shards merges to exactly what one run prints and
// writes; a run stopped by a signal or cut short goes on to the same output;
// a results file of another query, a folder in its place and parts that do
// not belong together are refused, naming why.
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include "core/image/image.h"
#include "core/image/image_files.h"
#include "image_output_test.h"
#include "run_cli.h"

using namespace rarure;

namespace {

namespace fs = std::filesystem;

// Runs the rarure program through the shell on small generated pictures and compares its output
// byte for byte with one uninterrupted, unsharded run. The fixture writes the query and the images
// and stores that run's JSON and files. The tests then produce the same answer by other routes:
// split and merged, cut short and resumed, or stopped by a signal. The remaining tests feed it
// results files and parts that do not fit and look for the refusal text. Results files hold one
// JSON value per line, the query's record first, so the tests can count, cut and compare lines.
const std::string kNotAnImage = std::string(RARURE_FIXTURES) + "/not_an_image.png";
// Starts with a space because Query() puts it straight after the quoted folder name.
const std::string kOptions = " --size 3 --features 0,1 --epsilon 0.2";
// What one run writes besides its JSON.
const char* const kFiles[] = {"tNM_values.txt", "tHD_values.txt", "tHM_values.txt",
                              "tNM_values.png", "tHD_values.png", "tHM_values.png"};

// A file that cannot be opened reads as empty text, so callers can poll for one that does not
// exist yet.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A last line without its newline still counts as a line, and an empty or absent file gives none.
std::vector<std::string> Lines(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream text(ReadText(path));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

// Noise quantised to a few levels: images that share some classes and differ.
Image Noise(int width, int height, unsigned seed)
{
    // The standard fixes the sequence of mt19937 for a given seed, so every run of the tests sees
    // the same pictures.
    std::mt19937 random(seed);
    Image image(width, height);
    // The seed sets the number of levels, three to five: seed 10 gives 3 + 10 % 3 = 4, the values
    // 0, 60, 120 and 180. Five levels end at 240, which still fits a byte.
    for (int i = 0; i < width * height * 3; ++i)
        image.Rgb()[i] = static_cast<unsigned char>((random() % (3 + seed % 3)) * 60);
    return image;
}

// Holds the inputs and the reference answer that the tests measure against. Each test gets them
// afresh, since SetUp runs before every one.
class QueryShardsTest : public ImageOutputTest {
protected:
    // The query and a directory of seven images and one file that is no
    // image (skipped), with a space in its name.
    void SetUp() override
    {
        // The base class is set up before the first call of Output().
        ImageOutputTest::SetUp();
        query_ = Output("query.png");
        ASSERT_TRUE(WriteImageFile(query_, Noise(18, 15, 1), ImageFormat::kPng));
        images_ = Output("my images");
        fs::create_directories(images_);
        for (unsigned i = 0; i < 7; ++i)
            ASSERT_TRUE(WriteImageFile(images_ + "/image " + std::to_string(i) + ".png", Noise(18, 15, 10 + i),
                                       ImageFormat::kPng));
        // With this file the listing has eight entries, and its name sorts before "image 0.png".
        // Both facts matter to the shard numbers and messages the tests expect.
        fs::copy_file(kNotAnImage, images_ + "/broken.png");
        // Has to come last, as it queries the folder filled above. Its files stay in "single",
        // where ExpectSingleRun() reads them again.
        single_ = Single(Output("single"), "");
    }

    // Passing `options` replaces the default size, features and epsilon as a whole, which is how a
    // test asks a different query about the same folder.
    std::string Query(const std::string& more, const std::string& options = kOptions) const
    {
        // The single quotes keep the folder's name, which has a space, one argument for the shell.
        return "query '" + query_ + "' '" + images_ + "'" + options + " " + more;
    }

    // One run over the whole directory with the plots into `outDir`: its JSON.
    std::string Single(const std::string& outDir, const std::string& more) const
    {
        const RunResult run = RunCli(Query("--plot --out-dir '" + outDir + "' " + more));
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that
        // returns void.
        EXPECT_EQ(run.status, 0) << run.err;
        return run.out;
    }

    // `out` and the files in `outDir` are those of the single run.
    void ExpectSingleRun(const RunResult& run, const std::string& outDir, const std::string& what) const
    {
        EXPECT_EQ(run.status, 0) << what << ": " << run.err;
        // Text is compared, not parsed values, so the order of images and the way numbers are
        // written must agree too.
        EXPECT_EQ(run.out, single_) << what;
        for (const char* file : kFiles)
            EXPECT_EQ(ReadText(outDir + "/" + file), ReadText(Output("single/") + file)) << what << ": " << file;
    }

    std::string query_;
    std::string images_;
    std::string single_;
};

TEST_F(QueryShardsTest, EverySplitIntoShardsMergesToTheSingleRun)
{
    const nlohmann::json json = nlohmann::json::parse(single_);
    // Seven images and one skipped file show that the reference itself is complete before anything
    // is compared with it.
    ASSERT_EQ(json["images"].size(), 7u);
    ASSERT_EQ(json["skipped"].size(), 1u);
    // The comparisons side by side give what one after the other gives.
    ExpectSingleRun(RunCli(Query("--plot --threads 1 --out-dir " + Output("one"))), Output("one"), "1 thread");
    ExpectSingleRun(RunCli(Query("--plot --threads 3 --out-dir " + Output("three"))), Output("three"), "3 threads");

    // With eight entries, one shard covers the case of nothing to split, two and four divide them
    // evenly and three does not.
    for (int count = 1; count <= 4; ++count) {
        std::string parts;
        // Counts down so that merge receives the parts in reverse, for example 3, 2, 1. The output
        // must follow the listing and not the order of the arguments.
        for (int index = count; index >= 1; --index) {
            const std::string shard = std::to_string(index) + "/" + std::to_string(count);
            const std::string part = Output("part-" + std::to_string(index) + "-of-" + std::to_string(count));
            // The values files of a shard go elsewhere; they are not the merge's.
            const RunResult run =
                RunCli(Query("--shard " + shard + " --results " + part + " --out-dir " + Output("shard")));
            ASSERT_EQ(run.status, 0) << shard << ": " << run.err;
            parts += " " + part;
        }
        const std::string merged = Output("merged " + std::to_string(count));
        // Merge is given neither the query nor its options, so all it needs must come from the
        // parts.
        ExpectSingleRun(RunCli("merge" + parts + " --plot --out-dir '" + merged + "'"), merged,
                        std::to_string(count) + " shards");
    }

    // A shard without images is no failure: its part merges as the others do.
    const RunResult empty = RunCli(Query("--shard 9/9 --results " + Output("empty") + " --out-dir " + Output("e")));
    EXPECT_EQ(empty.status, 0) << empty.err;
    // Eight entries leave nothing for the ninth shard, yet its file still carries the record, and
    // that is the one line.
    EXPECT_EQ(Lines(Output("empty")).size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(empty.out)["images"].size(), 0u);
}

TEST_F(QueryShardsTest, ARunCutShortOrStoppedGoesOnToTheSingleRunsOutput)
{
    const std::string results = Output("results.jsonl");
    // This uninterrupted run supplies the lines that are cut below.
    ASSERT_EQ(RunCli(Query("--results " + results + " --out-dir " + Output("first"))).status, 0);
    const std::vector<std::string> lines = Lines(results);
    ASSERT_EQ(lines.size(), 9u);  // the record, seven images, one skipped
    const nlohmann::json record = nlohmann::json::parse(lines[0]);
    EXPECT_EQ(record["parameters"]["epsilon"], 0.2);
    // The folder and the threads are left out of the record, so a resumed run may change them. The
    // runs below rely on it: each resumes with an output folder other than "first".
    EXPECT_FALSE(record["parameters"].contains("out-dir"));
    EXPECT_FALSE(record["parameters"].contains("threads"));

    // Killed after three images, in the middle of the fourth's line.
    {
        std::ofstream cut(results, std::ios::binary | std::ios::trunc);
        for (size_t i = 0; i < 4; ++i)
            cut << lines[i] << '\n';
        // Half a line without a newline is what a write broken off in the middle leaves at the end
        // of the file.
        cut << lines[4].substr(0, lines[4].size() / 2);
    }
    const RunResult resumed = RunCli(Query("--plot --results " + results + " --resume --out-dir " + Output("r")));
    ExpectSingleRun(resumed, Output("r"), "resumed");
    // The broken fourth entry does not count as there: three whole ones are kept out of seven
    // images and one skipped file.
    EXPECT_NE(resumed.err.find("3 of 8 images are there"), std::string::npos) << resumed.err;
    // Each image once, the skipped file listed as in the single run.
    const std::vector<std::string> after = Lines(results);
    // One record, three kept entries and five new ones make nine, so the fragment did not survive
    // as a line of its own.
    EXPECT_EQ(after.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(after.begin(), after.begin() + 4),
              std::vector<std::string>(lines.begin(), lines.begin() + 4));

    // Resuming a complete file compares nothing and prints the same; a
    // missing file starts afresh.
    ExpectSingleRun(RunCli(Query("--plot --results " + results + " --resume --out-dir " + Output("again"))),
                    Output("again"), "complete file");
    ExpectSingleRun(RunCli(Query("--plot --results " + Output("new.jsonl") + " --resume --out-dir " + Output("n"))),
                    Output("n"), "missing file");

    // Stopped by SIGTERM while it compares: a status of 143, complete lines
    // only, no values file; resumed, the same output as one run.
    const std::string slow = Output("slow");
    // More and larger pictures than the fixture's, cut into smaller subimages, give the signal
    // time to arrive during the comparisons.
    fs::create_directories(slow);
    for (unsigned i = 0; i < 30; ++i)
        ASSERT_TRUE(WriteImageFile(slow + "/" + std::to_string(100 + i) + ".png", Noise(60, 48, 30 + i),
                                   ImageFormat::kPng));
    const std::string stopped = Output("stopped.jsonl");
    // Kept in one string because the resumed run below has to repeat exactly this query, results
    // file and output folder.
    const std::string arguments = "query '" + query_ + "' " + slow +
                                  " --size 2 --features 0,1 --epsilon 0.2 --threads 2 --plot --out-dir " +
                                  Output("s") + " --results " + stopped;
    const std::string command = std::string(RARURE_CLI) + " " + arguments;
    // RunCli() waits for its program to end and gives no process id, so the run to be stopped is
    // started by hand.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The shell handles quotes and redirection, and "exec" then puts the program in its place.
        // The child's id is therefore the program's own, and the signal reaches it and not a shell
        // in between.
        execl("/bin/sh", "sh", "-c", ("exec " + command + " >" + Output("s.json") + " 2>/dev/null").c_str(),
              static_cast<char*>(nullptr));
        // Reached only if the shell could not be started. _exit leaves without running the test
        // program's own exit handlers or flushing its copied buffers.
        _exit(127);
    }
    // Once two images are kept (or the run ends on its own, on a fast machine).
    for (int i = 0; i < 600 && Lines(stopped).size() < 3; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // A child that has already ended keeps its process id until waitpid collects it, so the signal
    // cannot hit another process and the exit status stays as it was.
    kill(child, SIGTERM);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The program must catch the signal and exit by itself; a process killed by SIGTERM would not
    // count as exited. 143 is 128 plus 15, the number of SIGTERM.
    ASSERT_TRUE(WIFEXITED(status));
    const std::vector<std::string> kept = Lines(stopped);
    if (WEXITSTATUS(status) == 143) {
        EXPECT_TRUE(ReadText(Output("s.json")).empty());
        EXPECT_FALSE(fs::exists(Output("s/tNM_values.txt")));
        // A finished file would have 31 lines, the record and 30 images.
        EXPECT_LT(kept.size(), 31u);
        EXPECT_EQ(ReadText(stopped).back(), '\n');
        // With false as its third argument, parse marks bad text as discarded instead of throwing,
        // so a broken line is reported with its content.
        for (const std::string& line : kept)
            EXPECT_FALSE(nlohmann::json::parse(line, nullptr, false).is_discarded()) << line;
    } else {
        // A run that finished first is no failure. Its file is complete, and the comparison below
        // then resumes a complete file.
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the run ended before the signal came";
    }
    const RunResult whole = RunCli(arguments + " --resume");
    const std::string again = Output("s2");
    // The reference for the slow folder: no results file, a folder of its own and no thread count
    // given.
    const RunResult once = RunCli("query '" + query_ + "' " + slow +
                                  " --size 2 --features 0,1 --epsilon 0.2 --plot --out-dir " + again);
    EXPECT_EQ(whole.status, 0) << whole.err;
    EXPECT_EQ(whole.out, once.out);
    for (const char* file : kFiles)
        EXPECT_EQ(ReadText(Output("s/") + file), ReadText(again + "/" + file)) << file;
}

TEST_F(QueryShardsTest, AResultsFileOfAnotherQueryOrNoneIsRefused)
{
    const std::string results = Output("results.jsonl");
    ASSERT_EQ(RunCli(Query("--shard 2/3 --results " + results + " --out-dir " + Output("o"))).status, 0);
    // Kept to show after all the refusals that none of them changed the file.
    const std::string before = ReadText(results);
    fs::create_directories(Output("folder.jsonl"));
    std::ofstream(Output("text.jsonl")) << "some notes\n";
    // The first four cases each change one thing against the shard 2/3 stored above: epsilon,
    // shard, query image, features. The others put a folder or a text file where the results
    // belong. Where both values are named, the one asked for comes first, then the stored one.
    const struct {
        std::string arguments;
        std::string says;
    } cases[] = {
        {Query("--shard 2/3 --resume --results " + results, " --size 3 --features 0,1 --epsilon 0.3"),
         "--epsilon 0.3, not 0.2"},
        {Query("--shard 1/3 --resume --results " + results), "shard 1/3, not 2/3"},
        {"query '" + images_ + "/image 1.png' '" + images_ + "'" + kOptions + " --shard 2/3 --resume --results " +
             results,
         "the query image"},
        {Query("--shard 2/3 --resume --results " + results, " --size 3 --features 0,2 --epsilon 0.2"), "--features"},
        {Query("--resume --results " + Output("folder.jsonl")), "folder"},
        {Query("--results " + Output("folder.jsonl")), "folder.jsonl"},
        {Query("--resume --results " + Output("text.jsonl")), "Line 1 is not a line of a results file"},
    };
    for (const auto& c : cases) {
        const RunResult run = RunCli(c.arguments + " --out-dir " + Output("none"));
        // Status 1 is for well-formed arguments whose files do not fit; malformed arguments give
        // 2, as the last loop checks.
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_TRUE(run.out.empty()) << c.arguments;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.arguments << ": " << run.err;
        EXPECT_FALSE(fs::exists(Output("none/tNM_values.txt"))) << c.arguments;
    }
    EXPECT_EQ(ReadText(results), before);
    // The threads and the output folder change no result: they may differ.
    EXPECT_EQ(RunCli(Query("--shard 2/3 --threads 1 --resume --results " + results + " --out-dir " + Output("x")))
                  .status,
              0);

    // A shard counts from 1 to N, so 0/3 and 4/3 are out of range. The next two lack a count or
    // have text after it, and --resume has no results file to go on from.
    for (const std::string& bad : {Query("--shard 0/3"), Query("--shard 4/3"), Query("--shard 1/"),
                                   Query("--shard 1/3x"), Query("--resume")})
        ExpectBadArguments(bad);
}

TEST_F(QueryShardsTest, TheShardOfASlurmArrayTask)
{
    // The expected shard is (ID - MIN) / STEP + 1 of COUNT, with a step of 1 where none is given.
    // Task 5 from 4 is 2/3, and task 7 from 1 in steps of 2 is 6 / 2 + 1 = 4, so 4/4. Task 8 falls
    // between two steps, task 9 lies beyond three tasks, "x" is no number, and an ID alone does
    // not tell the count.
    const struct {
        std::string environment;
        std::string shard;  // "" for bad arguments
    } cases[] = {
        {"SLURM_ARRAY_TASK_ID=5 SLURM_ARRAY_TASK_MIN=4 SLURM_ARRAY_TASK_COUNT=3", "2/3"},
        {"SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_COUNT=1", "1/1"},
        {"SLURM_ARRAY_TASK_ID=7 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_STEP=2", "4/4"},
        {"SLURM_ARRAY_TASK_ID=8 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_COUNT=4 SLURM_ARRAY_TASK_STEP=2", ""},
        {"SLURM_ARRAY_TASK_ID=9 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_COUNT=3", ""},
        {"SLURM_ARRAY_TASK_ID=x SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_COUNT=3", ""},
        {"SLURM_ARRAY_TASK_ID=2", ""},
    };
    const std::string results = Output("task.jsonl");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.environment);
        // Removed each time so that the record read below can only come from this run.
        fs::remove(results);
        const std::string arguments = Query("--results " + results + " --out-dir " + Output("o"));
        // The env command sets the variables for this one program and leaves the test's own
        // environment as it is.
        const RunResult run = RunCli(arguments, "env " + c.environment);
        if (c.shard.empty()) {
            EXPECT_EQ(run.status, 2) << run.err;
            // The refusal has to name the option that can be given instead.
            EXPECT_NE(run.err.find("--shard K/N"), std::string::npos) << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(nlohmann::json::parse(Lines(results).front())["shard"], c.shard);
    }
    // --shard wins over the array variables.
    const RunResult given =
        RunCli(Query("--shard 3/3 --results " + results + " --out-dir " + Output("o")),
               "env SLURM_ARRAY_TASK_ID=1 SLURM_ARRAY_TASK_MIN=1 SLURM_ARRAY_TASK_COUNT=2");
    EXPECT_EQ(given.status, 0) << given.err;
    // The variables alone would have meant shard 1/2.
    EXPECT_EQ(nlohmann::json::parse(Lines(results).front())["shard"], "3/3");
}

TEST_F(QueryShardsTest, PartsThatDoNotMakeOneQueryAreRefusedByName)
{
    std::string parts[3];
    for (int k = 1; k <= 3; ++k) {
        parts[k - 1] = Output("part" + std::to_string(k));
        ASSERT_EQ(RunCli(Query("--shard " + std::to_string(k) + "/3 --results " + parts[k - 1] + " --out-dir " +
                               Output("o")))
                      .status,
                  0);
    }
    const std::string other = Output("other");
    // The right shard number but another epsilon: only the query tells this part from the third
    // one made above.
    ASSERT_EQ(RunCli(Query("--shard 3/3 --results " + other + " --out-dir " + Output("o"),
                               " --size 3 --features 0,1 --epsilon 0.1"))
                        .status, 0);
    std::ofstream(Output("empty"));
    // The missing names show how the listing is dealt out in turn. Entries 1 to 8 are broken.png
    // and image 0 to image 6, and shard 2/3 takes entries 2, 5 and 8, which are image 0, 3 and 6.
    const struct {
        std::string parts;
        std::string says;
    } cases[] = {
        {parts[0] + " " + parts[1] + " " + other, "--epsilon 0.1, not 0.2"},
        {parts[0] + " " + parts[1] + " " + parts[1], "is in two parts"},
        {parts[0] + " " + parts[2], "3 images of the listing of \"" + images_ + "\" are in no part: \"image 0.png\", "
                                    "\"image 3.png\", \"image 6.png\"; merge all the parts, or give --allow-missing"},
        {parts[0] + " " + Output("empty"), "holds no query's record"},
        {parts[0] + " " + Output("missing"), Output("missing")},
    };
    for (const auto& c : cases) {
        const RunResult run = RunCli("merge " + c.parts + " --out-dir " + Output("none"));
        EXPECT_EQ(run.status, 1) << c.parts;
        EXPECT_TRUE(run.out.empty()) << c.parts;
        EXPECT_NE(run.err.find(c.says), std::string::npos) << c.parts << ": " << run.err;
        EXPECT_FALSE(fs::exists(Output("none/tNM_values.txt"))) << c.parts;
    }
    // With --allow-missing the images there are merged, in listing order.
    const RunResult some = RunCli("merge " + parts[0] + " " + parts[2] + " --allow-missing --out-dir " + Output("m"));
    EXPECT_EQ(some.status, 0) << some.err;
    std::vector<std::string> names;
    const nlohmann::json merged = nlohmann::json::parse(some.out);
    for (const auto& image : merged["images"])
        names.push_back(image["name"]);
    // Part 1 holds images 2 and 5 and part 3 holds 1 and 4, so listing order means interleaving
    // the parts, not joining them end to end.
    EXPECT_EQ(names, (std::vector<std::string>{"image 1.png", "image 2.png", "image 4.png", "image 5.png"}))
        << some.out;
    // Without any part the command line itself is wrong, hence status 2 and not 1.
    ExpectBadArguments("merge");
}

} // namespace
