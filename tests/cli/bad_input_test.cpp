// Bad input and a hostile environment: one line on standard error and a
// status, never a crash.
#include <cstdio>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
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

// What a run in an address space of `addressBytes` (0: as the tests have
// it) and in the cgroup directory `cgroup` (empty: the tests' own) printed and
// ended with, and its peak resident memory.
struct MeasuredRun {
    int status = -1;  // -1 when a signal ended it
    std::string err;
    long peakBytes = 0;
};

MeasuredRun RunCliMeasured(const std::vector<std::string>& arguments, rlim_t addressBytes, const std::string& errFile,
                           const std::string& cgroup = "")
{
    std::vector<char*> argv{const_cast<char*>(RARURE_CLI)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string procs = cgroup + "/cgroup.procs";
    MeasuredRun run;
    const pid_t child = fork();
    if (child == 0) {
        const rlimit limit{addressBytes, addressBytes};
        const int out = open("/dev/null", O_WRONLY);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if ((addressBytes != 0 && setrlimit(RLIMIT_AS, &limit) != 0) || out < 0 || err < 0 || dup2(out, 1) < 0 ||
            dup2(err, 2) < 0)
            _exit(127);
        if (!cgroup.empty()) {
            const int join = open(procs.c_str(), O_WRONLY);
            if (join < 0 || write(join, "0", 1) != 1)
                _exit(126);
            close(join);
        }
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

// A memory cgroup of version 2 for the test's children, limited to `bytes`
// with no swap, made beside nothing but in the test's own cgroup, where the
// memory controller must already be on for child groups (the test turns on
// nothing). Empty, with the reason in `why`, where there is none to be had.
class MemoryCgroup {
public:
    MemoryCgroup(std::uint64_t bytes, std::string& why)
    {
        std::ifstream mounts("/proc/self/mounts");
        std::string device, mount, type, rest;
        std::string root;
        while (mounts >> device >> mount >> type && std::getline(mounts, rest))
            if (type == "cgroup2")
                root = mount;
        std::ifstream self("/proc/self/cgroup");
        std::string line, own;
        while (std::getline(self, line))
            if (line.rfind("0::", 0) == 0)
                own = line.substr(3);
        if (root.empty() || own.empty()) {
            why = "no cgroup of version 2 is mounted here";
            return;
        }
        const std::string parent = root + (own == "/" ? "" : own);
        std::ifstream controls(parent + "/cgroup.subtree_control");
        const std::string enabled((std::istreambuf_iterator<char>(controls)), std::istreambuf_iterator<char>());
        if (enabled.find("memory") == std::string::npos) {
            why = "the memory controller is not on for the child groups of " + parent +
                  " (the memory cgroup here is of version 1, or held by the system)";
            return;
        }
        const std::string path = parent + "/rarure-test-" + std::to_string(getpid());
        if (mkdir(path.c_str(), 0755) != 0) {
            why = "cannot make " + path + ": " + std::strerror(errno);
            return;
        }
        path_ = path;
        std::ofstream(path + "/memory.max") << bytes;
        std::ofstream(path + "/memory.swap.max") << 0;
        std::ifstream limit(path + "/memory.max");
        std::uint64_t set = 0;
        if (!(limit >> set) || set > bytes) {
            why = "cannot limit " + path + "/memory.max";
            Remove();
        }
    }
    ~MemoryCgroup() { Remove(); }
    const std::string& Path() const { return path_; }
    // The most the group's processes held at once, where the kernel says.
    long PeakBytes() const
    {
        std::ifstream peak(path_ + "/memory.peak");
        long bytes = 0;
        return peak >> bytes ? bytes : 0;
    }

private:
    void Remove()
    {
        if (!path_.empty())
            rmdir(path_.c_str());
        path_.clear();
    }
    std::string path_;
};

// The files of the test above, in a container's memory limit of 400 MB (a
// memory cgroup) instead of an address-space limit: the program's budget
// follows the limit, and none of the files gets it ended by the system.
TEST_F(BadInputTest, FilesClaimingGigabytesStayWithinAMemoryCgroup)
{
    constexpr std::uint64_t kLimit = 400000000;
    std::string why;
    const MemoryCgroup group(kLimit, why);
    if (group.Path().empty())
        GTEST_SKIP() << "no memory cgroup for this test: " << why;
    for (const HostileImageFile& file : MakeMemoryHostileImageFiles(dir_)) {
        for (const char* budget : {"100M", ""}) {
            std::vector<std::string> arguments = {"describe", file.path, "--size", "4000", "--features", "0"};
            if (*budget)
                arguments.insert(arguments.end(), {"--max-memory", budget});
            const MeasuredRun run = RunCliMeasured(arguments, 0, Output("err.txt"), group.Path());
            const std::string what = file.name + (*budget ? " with --max-memory 100M" : " with the cgroup's budget");
            if (file.reason.empty()) {
                EXPECT_EQ(run.status, 0) << what << ": " << run.err;
                continue;
            }
            EXPECT_EQ(run.status, 1) << what << ": " << run.err;
            ExpectOneLine({run.status, "", run.err}, what);
            EXPECT_NE(run.err.find("\": " + file.reason), std::string::npos) << what << ": " << run.err;
        }
    }
    if (group.PeakBytes() != 0) {
        EXPECT_LT(group.PeakBytes(), static_cast<long>(kLimit));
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
// Numbers are taken only as plain decimals, lists without empty items, and
// no name is empty: anything else is status 2 and one line naming the option
// and what is wrong, for every command that has the option.
TEST_F(BadInputTest, ParameterStringsAreTakenOnlyAsWritten)
{
    const std::string describe = "describe " + kSquare + " --features 0 ";
    const std::string tol = "tolclasses " + kSquare + " --size 4 ";
    const std::string query = "query " + kSquare + " " + RARURE_FIXTURES + " --size 4 ";
    const std::string cech = "cech " + kSquare + " " + kSquare + " --roi-q 0,0,3,3 --roi-t 0,0,3,3 --size 4 ";
    const std::string notWhole = "is not a whole number in decimal digits";
    const std::string notDecimal = "is not a number in decimal (such as 0.25 or 1e-3)";
    const struct {
        std::string arguments;
        std::string says;  // after "rarure COMMAND: "
    } cases[] = {
        {describe + "--size 0x10", "--size: \"0x10\" " + notWhole},
        {describe + "--size ' 7'", "--size: \" 7\" " + notWhole},
        {describe + "--size '7 '", "--size: \"7 \" " + notWhole},
        {describe + "--size +7", "--size: \"+7\" " + notWhole},
        {describe + "--size 7.0", "--size: \"7.0\" " + notWhole},
        {describe + "--size abc", "--size: \"abc\" " + notWhole},
        {describe + "--size ''", "--size: the value is empty"},
        {describe + "--size 99999999999", "--size: 99999999999 is out of range: it must be from 1 to 2147483647"},
        {describe + "--size 0", "--size: 0 is out of range: it must be from 1 to 2147483647"},
        {tol + "--epsilon 0x1p-3", "--epsilon: \"0x1p-3\" " + notDecimal},
        {tol + "--epsilon inf", "--epsilon: \"inf\" " + notDecimal},
        {tol + "--epsilon nan", "--epsilon: \"nan\" " + notDecimal},
        {tol + "--epsilon 1e999", "--epsilon: 1e999 is out of range: it must be at least 0"},
        {tol + "--epsilon -0.5", "--epsilon: -0.5 is out of range: it must be at least 0"},
        {tol + "--epsilon 0,5", "--epsilon: \"0,5\" " + notDecimal},
        {"describe " + kSquare + " --features 0,,7", "--features: \"0,,7\" has an empty item"},
        {"describe " + kSquare + " --features 7,", "--features: \"7,\" has an empty item"},
        {"describe " + kSquare + " --features ' 7'", "--features: \" 7\" " + notWhole},
        {"describe " + kSquare + " --features 28", "--features: 28 is out of range: it must be from 0 to 27"},
        {"describe " + kSquare + " --features ''", "--features: the value is empty"},
        {"eqclasses " + kSquare + " --quotient ''", "--quotient: the value is empty"},
        {cech + "--out-dir ''", "--out-dir: the value is empty"},
        {cech + "--roi-t 0,0,3,", "--roi-t: \"0,0,3,\" has an empty item"},
        {cech + "--iterations 1e3", "--iterations: \"1e3\" " + notWhole},
        {query + "--out-dir ''", "--out-dir: the value is empty"},
        {query + "--iterations -1", "--iterations: -1 is out of range: it must be from 1 to 2147483647"},
        {query + "--checks -1", "--checks: -1 is out of range: it must be from 1 to 2147483647"},
        {query + "--trees 0", "--trees: 0 is out of range: it must be from 1 to 2147483647"},
        {query + "--branching 1", "--branching: 1 is out of range: it must be from 2 to 2147483647"},
        {query + "--target-precision 1.5", "--target-precision: 1.5 is out of range: it must be from 0 to 1"},
        {query + "--cb-index -1", "--cb-index: -1 is out of range: it must be at least 0"},
        {tol + "--threads 0x2", "--threads: \"0x2\" " + notWhole},
        {tol + "--max-memory 0x10M", "--max-memory: \"0x10M\" is not a memory size such as 512M or 2G"},
        {tol + "--max-memory ' 5M'", "--max-memory: \" 5M\" is not a memory size such as 512M or 2G"},
        {tol + "--max-memory 1.5.2M", "--max-memory: \"1.5.2M\" is not a memory size such as 512M or 2G"},
    };
    for (const auto& c : cases) {
        const RunResult run = RunCli(c.arguments);
        EXPECT_EQ(run.status, 2) << c.arguments;
        EXPECT_TRUE(run.out.empty()) << c.arguments;
        ExpectOneLine(run, c.arguments);
        const std::string command = c.arguments.substr(0, c.arguments.find(' '));
        EXPECT_EQ(run.err, "rarure " + command + ": " + c.says + "\n") << c.arguments;
    }

    // Plain decimals are taken as written: "010" is ten, not eight.
    const RunResult ten = RunCli("describe " + kSquare + " --features 0 --size 010");
    ASSERT_EQ(ten.status, 0) << ten.err;
    EXPECT_NE(ten.out.find("\"size\":10,"), std::string::npos);
    for (const char* epsilon : {".5", "5e-1", "0.50", "1E-1"}) {
        const RunResult run = RunCli(tol + "--epsilon " + epsilon);
        EXPECT_EQ(run.status, 0) << epsilon << ": " << run.err;
    }
}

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
