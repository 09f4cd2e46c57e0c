// Files written whole or not at all, sets of files that appear together, and
// one writer per folder.
#include "core/util/file_output.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace rarure;

namespace {

// Gives each test an empty folder of its own. The process id in the name keeps test programs
// running at once apart, and SetUp clears the folder first, as a run that was killed never reached
// TearDown.
class FileOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_ = std::filesystem::temp_directory_path() / ("rarure_file_output_" + std::to_string(getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }
    static std::string Contents(const std::string& path)
    {
        // A file that cannot be opened reads as "", so this alone does not show whether it exists.
        std::ifstream file(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    }
    // The names in the folder, so that a temporary left behind shows.
    std::size_t Entries() const
    {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(dir_), std::filesystem::directory_iterator()));
    }

    std::filesystem::path dir_;
};

TEST_F(FileOutputTest, ReplacesWholeKeepsPermissionsAndLeavesNothingBehind)
{
    ASSERT_TRUE(WriteFileWhole(Path("a.txt"), std::string("first")));
    // A mode set between the two writes: a replacement that took its mode from the umask, often
    // giving 0644, would fail the check below. There, 07777 drops the file type from st_mode.
    ASSERT_EQ(chmod(Path("a.txt").c_str(), 0640), 0);
    ASSERT_TRUE(WriteFileWhole(Path("a.txt"), std::string("second")));
    EXPECT_EQ(Contents(Path("a.txt")), "second");
    struct stat status {};
    ASSERT_EQ(stat(Path("a.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(FileOutputTest, FailuresNameTheCauseAndKeepTheEarlierFile)
{
    ASSERT_TRUE(WriteFileWhole(Path("kept.txt"), std::string("earlier")));
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {Path("missing/x.txt"), "No such file or directory"},
        {Path("kept.txt") + "/", "The name ends in \"/\", so it names a folder, not a file"},
        {"", "No file name was given"},
    };
    for (const auto& c : cases) {
        const Status written = WriteFileWhole(c.path, std::string("new"));
        ASSERT_FALSE(written) << c.path;
        EXPECT_EQ(written.Reason(), c.reason) << c.path;
    }
    EXPECT_EQ(Contents(Path("kept.txt")), "earlier");
    if (geteuid() != 0) {  // root writes anywhere
        // Only the folder loses its write permission; kept.txt itself stays writable. The refusal
        // thus shows that the write needs a new entry in the folder. The next check is an EXPECT
        // so that a mismatch does not skip giving the permission back, without which remove_all in
        // TearDown would fail.
        ASSERT_EQ(chmod(dir_.c_str(), 0500), 0);
        EXPECT_EQ(WriteFileWhole(Path("kept.txt"), std::string("new")).Reason(), "Permission denied");
        ASSERT_EQ(chmod(dir_.c_str(), 0700), 0);
    }
    EXPECT_EQ(Contents(Path("kept.txt")), "earlier");
    EXPECT_EQ(Entries(), 1u);
}

// A device is written into, never replaced by a file of that name (which
// would take the device's place for every program on the machine).
TEST_F(FileOutputTest, DevicesAreWrittenIntoNotReplaced)
{
    const struct {
        const char* path;
        const char* reason;  // "" when the write succeeds
    } cases[] = {{"/dev/null", ""}, {"/dev/full", "No space left on device"}};
    for (const auto& c : cases) {
        if (!std::filesystem::is_character_file(c.path))
            continue;
        // /dev/full can be opened but refuses every write for lack of space, so it tests an error
        // that comes after the open.
        const Status written = WriteFileWhole(c.path, std::string("bytes"));
        EXPECT_EQ(written.Reason(), c.reason) << c.path;
        EXPECT_TRUE(std::filesystem::is_character_file(c.path)) << c.path;
        FileSet set;
        // A set takes no device, not even /dev/null, since bytes sent to a device cannot be held
        // back until Commit.
        EXPECT_FALSE(set.Add(c.path, std::string("bytes"))) << c.path;
        EXPECT_TRUE(std::filesystem::is_character_file(c.path)) << c.path;
    }
}

TEST_F(FileOutputTest, ASetAppearsOnlyWhenCommitted)
{
    ASSERT_TRUE(WriteFileWhole(Path("one.txt"), std::string("old one")));
    {
        FileSet set;
        ASSERT_TRUE(set.Add(Path("one.txt"), std::string("new one")));
        ASSERT_TRUE(set.Add(Path("two.txt"), std::string("new two")));
        EXPECT_EQ(Contents(Path("one.txt")), "old one");
        EXPECT_FALSE(std::filesystem::exists(Path("two.txt")));
        // Abandoned: nothing of it appears, no temporary stays.
    }
    EXPECT_EQ(Contents(Path("one.txt")), "old one");
    EXPECT_EQ(Entries(), 1u);

    // One failed Add spoils the whole set: Commit then fails too, and one.txt, which was added
    // without error, keeps its old text. This set is still alive at the last Entries() check, so
    // its temporary has to go before the destructor runs.
    FileSet failing;
    ASSERT_TRUE(failing.Add(Path("one.txt"), std::string("new one")));
    EXPECT_FALSE(failing.Add(Path("missing/two.txt"), std::string("new two")));
    EXPECT_FALSE(failing.Commit());
    EXPECT_EQ(Contents(Path("one.txt")), "old one");

    FileSet set;
    ASSERT_TRUE(set.Add(Path("one.txt"), std::string("new one")));
    ASSERT_TRUE(set.Add(Path("two.txt"), std::string("new two")));
    ASSERT_TRUE(set.Commit());
    EXPECT_EQ(Contents(Path("one.txt")), "new one");
    EXPECT_EQ(Contents(Path("two.txt")), "new two");
    EXPECT_EQ(Entries(), 2u);
}

TEST_F(FileOutputTest, OneRunAtATimeWritesIntoAFolder)
{
    FolderLock first;
    ASSERT_TRUE(first.Acquire(dir_.string()));
    // Both locks belong to the same process, so the lock has to be held per object; one held per
    // process would let the second in.
    FolderLock second;
    const Status refused = second.Acquire(dir_.string());
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.Reason().find("Another run is writing its files into the folder"), std::string::npos)
        << refused.Reason();
    // Assigning an empty lock gives up the folder. The refused lock can then be tried again as it
    // is.
    first = FolderLock();  // released
    EXPECT_TRUE(second.Acquire(dir_.string()));
    EXPECT_FALSE(FolderLock().Acquire(Path("missing")));
}

}  // namespace
