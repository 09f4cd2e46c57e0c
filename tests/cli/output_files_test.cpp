// Every file the program writes appears whole or not at all: a result image
// on its own, and a Cech series' step images, values file and plot as one
// set. Each output is tried on a full disk, over the files of an earlier run,
// with a signal while it runs and with two runs writing at once; afterwards
// the folder holds exactly the earlier run's files or exactly the new run's.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "small_filesystem.h"

namespace {

namespace fs = std::filesystem;

const std::string kColours = std::string(RARURE_FIXTURES) + "/colours_10x7.ppm";
const std::string kSquare = std::string(RARURE_FIXTURES) + "/square_16x12.png";

// A run of the program started in the background, its outputs on pipes.
struct Spawned {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

struct Finished {
    int status = -1;  // the exit status, or minus the signal that ended it
    std::string out;
    std::string err;
};

// Starts the program with `arguments`; with `fileSizeLimit`, no file it
// writes may grow past that many bytes (its writes then fail with EFBIG).
Spawned Spawn(const std::vector<std::string>& arguments, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    std::vector<char*> argv{const_cast<char*>(RARURE_CLI)};
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]})
            close(fd);
        if (fileSizeLimit != RLIM_INFINITY) {
            signal(SIGXFSZ, SIG_IGN);  // a failed write, not the end of the program
            const rlimit limit{fileSizeLimit, fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(RARURE_CLI, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    return {pid, out[0], err[0]};
}

Finished Wait(const Spawned& run)
{
    Finished finished;
    pollfd fds[2] = {{run.out, POLLIN, 0}, {run.err, POLLIN, 0}};
    std::string* texts[2] = {&finished.out, &finished.err};
    int open = 2;
    while (open > 0 && poll(fds, 2, -1) >= 0) {
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buffer[4096];
            const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                texts[i]->append(buffer, static_cast<size_t>(n));
            } else {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    int raw = 0;
    waitpid(run.pid, &raw, 0);
    finished.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : WIFSIGNALED(raw) ? -WTERMSIG(raw) : -1000;
    return finished;
}

Finished RunToEnd(const std::vector<std::string>& arguments, rlim_t fileSizeLimit = RLIM_INFINITY)
{
    return Wait(Spawn(arguments, fileSizeLimit));
}

// The files of a folder and their bytes, but for the folder's lock (left in
// place by design) and the filler of a full disk. A temporary left behind
// shows as a file of its own.
using Folder = std::map<std::string, std::string>;

Folder Contents(const fs::path& folder)
{
    Folder files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name == ".rarure.lock" || name == ".filler")
            continue;
        std::ifstream in(entry.path(), std::ios::binary);
        files[name] = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    return files;
}

void Put(const Folder& files, const fs::path& folder)
{
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name != ".filler")
            fs::remove_all(entry.path());
    }
    for (const auto& [name, bytes] : files)
        std::ofstream(folder / name, std::ios::binary) << bytes;
}

std::string Names(const Folder& files)
{
    std::string names;
    for (const auto& file : files)
        names += file.first + " (" + std::to_string(file.second.size()) + " bytes) ";
    return names;
}

// An output of the program: the arguments that write it into `folder`, in
// one of three variants that write different bytes under the same names.
struct Output {
    const char* name;
    std::function<std::vector<std::string>(const std::string& folder, int variant)> arguments;
    bool locksFolder;  // a second run into the folder is refused while one writes
};

const Output kOutputs[] = {
    {"quotient image",
     [](const std::string& folder, int variant) {
         return std::vector<std::string>{"eqclasses", kSquare, "--size", std::to_string(2 + variant), "--features",
                                         "0,1",       "--seed", "3",     "--quotient", folder + "/q.bmp"};
     },
     false},
    {"Cech series with its plot",
     [](const std::string& folder, int variant) {
         const char* query[] = {"2,2,9,9", "0,0,5,5", "4,4,12,10"};
         return std::vector<std::string>{"cech",     kSquare,          kColours,    "--roi-q", query[variant],
                                         "--roi-t",  "1,1,5,4",        "--size",    "2",       "--features",
                                         "0,1",      "--epsilon",      "0.2",       "--seed",  "5",
                                         "--iterations", "3",          "--out-dir", folder,    "--plot"};
     },
     true},
};

class OutputFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = fs::temp_directory_path() / ("rarure_output_files_" + std::to_string(getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    // What each variant of `output` writes into an empty folder.
    std::vector<Folder> Expected(const Output& output)
    {
        std::vector<Folder> expected;
        for (int variant = 0; variant < 3; ++variant) {
            const fs::path folder = dir_ / ("expected" + std::to_string(variant));
            fs::remove_all(folder);
            fs::create_directories(folder);
            const Finished run = RunToEnd(output.arguments(folder.string(), variant));
            EXPECT_EQ(run.status, 0) << output.name << ": " << run.err;
            expected.push_back(Contents(folder));
            EXPECT_FALSE(expected.back().empty()) << output.name;
        }
        EXPECT_NE(expected[0], expected[1]) << output.name;
        EXPECT_NE(expected[1], expected[2]) << output.name;
        return expected;
    }

    fs::path dir_;
};

// Over the files of an earlier run, a run replaces every one of them.
TEST_F(OutputFilesTest, EarlierFilesAreReplacedWhole)
{
    for (const Output& output : kOutputs) {
        const std::vector<Folder> expected = Expected(output);
        const fs::path folder = dir_ / "out";
        fs::create_directories(folder);
        Put(expected[0], folder);
        const Finished run = RunToEnd(output.arguments(folder.string(), 1));
        EXPECT_EQ(run.status, 0) << output.name << ": " << run.err;
        EXPECT_EQ(Contents(folder), expected[1]) << output.name;
    }
}

// On a full disk the run ends with status 1 and the system's reason, and the
// earlier run's files are as they were: nothing emptied, nothing half
// written, no temporary left. The disk is a small memory filesystem where
// one can be mounted (as root); otherwise a file size limit of 0 bytes makes
// every write fail in the same place.
TEST_F(OutputFilesTest, AFullDiskKeepsTheEarlierFilesAndSaysWhy)
{
    std::string why;
    const SmallFilesystem disk(dir_ / "disk", 1024, why);
    for (const Output& output : kOutputs) {
        const std::vector<Folder> expected = Expected(output);
        const bool small = !disk.Path().empty();
        const fs::path folder = small ? fs::path(disk.Path()) : dir_ / "limited";
        fs::create_directories(folder);
        Put(expected[0], folder);
        if (small)
            disk.Fill();
        const Finished run = RunToEnd(output.arguments(folder.string(), 1), small ? RLIM_INFINITY : 0);
        const std::string reason = small ? "No space left on device" : "File too large";
        EXPECT_EQ(run.status, 1) << output.name << ": " << run.err;
        EXPECT_NE(run.err.find(reason), std::string::npos) << output.name << ": " << run.err;
        EXPECT_EQ(Contents(folder), expected[0]) << output.name << ": " << Names(Contents(folder));
        if (small)
            disk.Empty();
    }
    if (disk.Path().empty())
        std::printf("(the full disk was a file size limit: %s)\n", why.c_str());
}

// A signal at any moment of a run leaves the earlier files or every new one,
// never a mixture and never a part; the run never ends with status 0 unless
// it wrote everything.
TEST_F(OutputFilesTest, ASignalLeavesTheEarlierFilesOrTheNewOnes)
{
    for (const Output& output : kOutputs) {
        const std::vector<Folder> expected = Expected(output);
        const fs::path folder = dir_ / "signalled";
        fs::create_directories(folder);
        int interrupted = 0;
        for (int delay : {0, 1, 2, 4, 8, 12, 16, 24, 32, 48, 64, 96, 128, 192, 256}) {
            for (int signal : {SIGINT, SIGTERM}) {
                Put(expected[0], folder);
                const Spawned spawned = Spawn(output.arguments(folder.string(), 1));
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
                kill(spawned.pid, signal);
                const Finished run = Wait(spawned);
                const Folder after = Contents(folder);
                const std::string what = std::string(output.name) + ", " + strsignal(signal) + " after " +
                                         std::to_string(delay) + " ms: " + Names(after);
                EXPECT_TRUE(after == expected[0] || after == expected[1]) << what;
                if (run.status == 0)
                    EXPECT_EQ(after, expected[1]) << what;
                else
                    EXPECT_EQ(run.status, -signal) << what << run.err;
                interrupted += run.status != 0;
            }
        }
        // Some signals came before the end (which ones depends on the machine).
        EXPECT_GT(interrupted, 0) << output.name;
    }
}

// Two runs writing into one folder at once: the folder ends with one run's
// files, never some of each. A run that locks its folder refuses to start
// while the other writes there, with status 1 and one line saying so.
TEST_F(OutputFilesTest, TwoWritersNeverMixTheirFiles)
{
    for (const Output& output : kOutputs) {
        const std::vector<Folder> expected = Expected(output);
        const fs::path folder = dir_ / "shared";
        fs::create_directories(folder);
        for (int round = 0; round < 8; ++round) {
            Put(expected[0], folder);
            const Spawned first = Spawn(output.arguments(folder.string(), 1));
            const Spawned second = Spawn(output.arguments(folder.string(), 2));
            const Finished runs[2] = {Wait(first), Wait(second)};
            const Folder after = Contents(folder);
            const std::string what = std::string(output.name) + ", round " + std::to_string(round) + ": " + Names(after);
            EXPECT_TRUE(after == expected[1] || after == expected[2]) << what;
            for (int i = 0; i < 2; ++i) {
                if (runs[i].status == 0)
                    continue;
                EXPECT_TRUE(output.locksFolder) << what << runs[i].err;
                EXPECT_EQ(runs[i].status, 1) << what << runs[i].err;
                EXPECT_NE(runs[i].err.find("Another run is writing its files into the folder"), std::string::npos)
                    << what << runs[i].err;
                EXPECT_EQ(runs[i].err.find('\n'), runs[i].err.size() - 1) << what << runs[i].err;
                EXPECT_EQ(after, expected[2 - i]) << what;
            }
            EXPECT_TRUE(runs[0].status == 0 || runs[1].status == 0) << what;
        }
    }
}

// JSON cut short by a full standard output ends with status 1 and the reason.
TEST_F(OutputFilesTest, AFullStandardOutputIsAFailure)
{
    if (!fs::is_character_file("/dev/full"))
        GTEST_SKIP() << "no /dev/full here";
    const std::string command = std::string(RARURE_CLI) + " cech " + kSquare + " " + kColours +
                                " --roi-q 2,2,9,9 --roi-t 1,1,5,4 --size 2 --iterations 2 >/dev/full 2>" +
                                (dir_ / "err.txt").string();
    const int raw = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 1);
    std::ifstream in(dir_ / "err.txt");
    const std::string err((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(err.find("rarure cech: cannot write the output: No space left on device\n"), std::string::npos) << err;
}

}  // namespace
