// Bad input and a hostile environment: one line on standard error and a
// status, never a crash.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../core/hostile_image_files.h"
#include "core/probes/feature_catalogue.h"
#include "image_output_test.h"
#include "run_cli.h"

using namespace rarure;

namespace {

const std::string kSquare = std::string(RARURE_FIXTURES) + "/square_16x12.png";

using BadInputTest = ImageOutputTest;

// Exactly one line on standard error.
void ExpectOneLine(const RunResult& run, const std::string& what)
{
    ASSERT_FALSE(run.err.empty()) << what;
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << what << ": " << run.err;
}

TEST_F(BadInputTest, HostileImageFilesGiveTheReadersReasonAndStatusOne)
{
    for (const HostileImageFile& file : MakeHostileImageFiles(dir_)) {
        // As the only image, and for two of them as the second one of a pair.
        std::vector<std::string> runs = {"describe '" + file.path + "' --size 4000 --features 0"};
        if (file.name == "PNM with maxval 0" || file.name == "/dev/zero")
            runs.push_back("nearness " + kSquare + " '" + file.path + "' --features 0");
        for (const std::string& arguments : runs) {
            const RunResult run = RunCli(arguments);
            if (file.reason.empty()) {
                EXPECT_EQ(run.status, 0) << file.name << ": " << run.err;
                continue;
            }
            EXPECT_EQ(run.status, 1) << file.name << ": " << arguments;
            EXPECT_TRUE(run.out.empty()) << file.name;
            ExpectOneLine(run, file.name);
            const std::string command = arguments.substr(0, arguments.find(' '));
            EXPECT_EQ(run.err.rfind("rarure " + command + ": cannot read image \"" + file.path + "\": " + file.reason, 0),
                      0u)
                << run.err;
        }
    }
}

TEST_F(BadInputTest, NoProbeFunctionIsABadArgumentOfEveryCommand)
{
    for (const std::string& command : {"describe " + kSquare, "eqclasses " + kSquare, "tolclasses " + kSquare,
                                       "nearness " + kSquare + " " + kSquare}) {
        const RunResult run = RunCli(command + " --mask 0");
        EXPECT_EQ(run.status, 2) << command;
        EXPECT_TRUE(run.out.empty()) << command;
        ExpectOneLine(run, command);
        EXPECT_NE(run.err.find(kNoProbeFunctionMessage), std::string::npos) << run.err;
    }
}

TEST_F(BadInputTest, NoCommandIsAUsageErrorWithTheHelp)
{
    const RunResult run = RunCli("");
    EXPECT_EQ(run.status, 2);
    EXPECT_TRUE(run.out.empty());
    EXPECT_NE(run.err.find("Usage"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("tolclasses"), std::string::npos) << run.err;
}

TEST_F(BadInputTest, EveryCommandsHelpNamesTheProbeFunctionsByNumber)
{
    for (const char* command : {"describe", "eqclasses", "feature", "tolclasses", "nearness", "query", "cech", "nsi"}) {
        const RunResult run = RunCli(std::string(command) + " --help");
        EXPECT_EQ(run.status, 0) << command;
        for (int bit : {0, 9, 17, 27}) {
            char line[64];
            std::snprintf(line, sizeof line, "%2d  %s", bit, FeatureNames[bit + 1]);
            EXPECT_NE(run.out.find(line), std::string::npos) << command << ": " << line;
        }
    }
}

TEST_F(BadInputTest, RunningOutOfMemoryEndsACommandWithOneLine)
{
    // A 2000 x 2000 image described at size 1 by all 28 probe functions
    // needs a table of 448 MB, more than the address space allowed here: the
    // budget follows the limit, so the image is refused before it is read.
    ASSERT_TRUE(WriteImageFile(Output("large.png"), Image(2000, 2000), ImageFormat::kPng));
    const RunResult run = RunCli("describe " + Output("large.png") + " --size 1", "prlimit --as=400000000");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_TRUE(run.out.empty());
    ExpectOneLine(run, "out of memory");
    EXPECT_NE(run.err.find("the memory a calculation may use"), std::string::npos) << run.err;
}

// What a run in an address space of `addressBytes` printed and ended with,
// and its peak resident memory.
struct MeasuredRun {
    int status = -1;  // -1 when a signal ended it
    std::string err;
    long peakBytes = 0;
};

MeasuredRun RunCliMeasured(const std::vector<std::string>& arguments, rlim_t addressBytes, const std::string& errFile)
{
    std::vector<char*> argv{const_cast<char*>(RARURE_CLI)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    MeasuredRun run;
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{addressBytes, addressBytes};
        const int out = open("/dev/null", O_WRONLY);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (setrlimit(RLIMIT_AS, &limit) != 0 || out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0)
            _exit(127);
        execv(RARURE_CLI, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) != child)
        return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.peakBytes = usage.ru_maxrss * 1024L;
    std::ifstream in(errFile);
    run.err.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return run;
}

// Files whose fields claim gigabytes, or inflate to them, are refused (or
// read without the part that inflates) within the memory budget, even where
// the address space is no larger than a small container's: one line and
// status 1, never an end by the system.
TEST_F(BadInputTest, FilesClaimingGigabytesStayWithinTheMemoryBudget)
{
    constexpr long kBudget = 100L << 20;
    // What the program takes besides the budget's own: its libraries and the
    // image of a few kilobytes.
    constexpr long kProgram = 80L << 20;
    for (const HostileImageFile& file : MakeMemoryHostileImageFiles(dir_)) {
        const MeasuredRun run = RunCliMeasured(
            {"describe", file.path, "--size", "4000", "--features", "0", "--max-memory", "100M"}, 400000000,
            Output("err.txt"));
        EXPECT_LT(run.peakBytes, kBudget + kProgram) << file.name;
        if (file.reason.empty()) {
            EXPECT_EQ(run.status, 0) << file.name << ": " << run.err;
            continue;
        }
        EXPECT_EQ(run.status, 1) << file.name << ": " << run.err;
        ExpectOneLine({run.status, "", run.err}, file.name);
        EXPECT_NE(run.err.find("\": " + file.reason), std::string::npos) << file.name << ": " << run.err;
    }
}

// With no thread to be had beyond the program's own, the calculations go on
// on the threads they have and give the same results.
TEST_F(BadInputTest, CalculationsGoOnWhenNoThreadCanBeStarted)
{
    // The process limit binds only users without the right to pass it.
    const std::string limit = geteuid() == 0
                                  ? "setpriv --reuid=65534 --regid=65534 --clear-groups prlimit --nproc=1 "
                                  : "prlimit --nproc=1 ";
    if (std::system((limit + "true").c_str()) != 0)
        GTEST_SKIP() << "cannot limit the number of processes here";
    for (const std::string& arguments : {"describe " + kSquare + " --size 3", "eqclasses " + kSquare + " --size 3",
                                        "tolclasses " + kSquare + " --size 3 --epsilon 0.2 --threads 3",
                                        "nearness " + kSquare + " " + kSquare + " --size 5 --threads 3"}) {
        const RunResult free = RunCli(arguments);
        ASSERT_EQ(free.status, 0) << arguments << ": " << free.err;
        const RunResult limited = RunCli(arguments, limit);
        EXPECT_EQ(limited.status, 0) << arguments << ": " << limited.err;
        EXPECT_EQ(limited.out, free.out) << arguments;
        if (std::thread::hardware_concurrency() > 1 || arguments.find("--threads") != std::string::npos) {
            EXPECT_NE(limited.err.find("Could not start"), std::string::npos) << arguments << ": " << limited.err;
        }
    }
}

} // namespace

namespace {

// Outputs that cannot be written are found before anything is read or
// calculated: one line naming the output, status 1, nothing on standard
// output and no progress line.
TEST_F(BadInputTest, OutputsThatCannotBeWrittenStopEveryCommandBeforeItStarts)
{
    std::ofstream(Output("file")) << "in the way";
    std::filesystem::create_directories(Output("folder.png"));
    const std::string missing = Output("missing/out.png");
    const std::string throughFile = Output("file/out.png");
    // The options after the operands: --features takes every value it is given.
    const std::string options = " --size 4 --features 0,1 ";
    const std::string image = kSquare + options;
    const std::string fixtures = RARURE_FIXTURES;
    const struct {
        std::string arguments;
        std::string says;
    } cases[] = {
        {"eqclasses " + image + "--quotient " + missing,
         "cannot write \"" + missing + "\": the directory \"" + Output("missing") + "\" does not exist"},
        {"eqclasses " + image + "--highlight 0,0 --out " + throughFile,
         "cannot write \"" + throughFile + "\": \"" + Output("file") + "\" is not a directory"},
        {"eqclasses " + image + "--quotient " + Output("folder.png"),
         "cannot write \"" + Output("folder.png") + "\": it is a directory"},
        {"feature " + kSquare + " --feature 0 --out " + missing, "cannot write \"" + missing + "\""},
        {"tolclasses " + image + "--draw 0,0,1 --out " + missing, "cannot write \"" + missing + "\""},
        {"nsi " + kSquare + " " + kSquare + options + "--segment-view " + missing, "cannot write \"" + missing + "\""},
        {"nsi " + kSquare + " " + kSquare + options + "--quotient " + missing, "cannot write \"" + missing + "\""},
        {"query " + kSquare + " " + fixtures + options + "--out-dir " + Output("file/values"),
         "cannot create directory \"" + Output("file/values") + "\""},
        {"cech " + kSquare + " " + kSquare + " --roi-q 0,0,3,3 --roi-t 0,0,3,3 --size 4 --out-dir " + Output("file"),
         "cannot create directory \"" + Output("file") + "\": it exists and is not a directory"},
    };
    for (const auto& c : cases) {
        const RunResult run = RunCli(c.arguments);
        EXPECT_EQ(run.status, 1) << c.arguments;
        EXPECT_TRUE(run.out.empty()) << c.arguments;
        ExpectOneLine(run, c.arguments);
        const std::string command = c.arguments.substr(0, c.arguments.find(' '));
        EXPECT_EQ(run.err.rfind("rarure " + command + ": " + c.says, 0), 0u) << run.err;
    }
    EXPECT_FALSE(std::filesystem::exists(Output("missing")));

    // A directory the user may not write into (root may write anywhere).
    if (geteuid() != 0) {
        std::filesystem::create_directories(Output("locked"));
        std::filesystem::permissions(Output("locked"), std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_exec);
        const RunResult run = RunCli("feature " + kSquare + " --feature 0 --out " + Output("locked/f.png"));
        EXPECT_EQ(run.status, 1);
        ExpectOneLine(run, "locked");
        EXPECT_NE(run.err.find("is not writable"), std::string::npos) << run.err;
        std::filesystem::permissions(Output("locked"), std::filesystem::perms::owner_all);
    }

    // An output directory that is missing is made, as before.
    const RunResult made = RunCli("query " + kSquare + " " + fixtures + options + "--out-dir " + Output("new/values"));
    EXPECT_EQ(made.status, 0) << made.err;
    EXPECT_TRUE(std::filesystem::exists(Output("new/values/tNM_values.txt")));
}

} // namespace
