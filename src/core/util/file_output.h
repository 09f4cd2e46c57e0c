#pragma once

// Writing files whole or not at all: every file the program writes (result
// images, values files, plots, step images) is written to a temporary file
// beside its target and renamed over it only once complete, so a full disk, a
// signal or a second writer never leaves a half-written file, and an earlier
// file of the same name stays as it was when writing fails.

#include <cstddef>
#include <string>
#include <vector>

#include "core/util/status.h"

namespace rarure {

// Writes all of `size` bytes to `fd`, going on after a short write or an
// interrupted one; 0, or the error (errno) that stopped it.
int WriteAll(int fd, const void* data, std::size_t size);

// Writes `size` bytes to `path` (bytes as the operating system takes them):
// first to a new file in the same folder, flushed to the disk, then renamed
// over `path`. A new file gets the permissions the umask allows; one that
// replaces an earlier file keeps that file's. On failure nothing is left but
// what was there before, and the reason is the cause in the system's words
// ("No space left on device", "Permission denied"); the caller names the file.
// A device or a pipe ("/dev/null") is written into instead, as it stands.
Status WriteFileWhole(const std::string& path, const void* data, std::size_t size);
inline Status WriteFileWhole(const std::string& path, const std::string& text)
{
    return WriteFileWhole(path, text.data(), text.size());
}

// `name` in `directory` (the working directory when empty), made absolute
// where the working directory is known, as the log names files.
std::string PathInDirectory(const std::string& directory, const std::string& name);

// Several files that appear together or not at all: each is written to its
// temporary file by Add; Commit renames them all over their targets, one
// after the other, once every one of them is complete. Files not committed
// are removed with the set.
class FileSet {
public:
    FileSet() = default;
    FileSet(const FileSet&) = delete;
    FileSet& operator=(const FileSet&) = delete;
    ~FileSet();

    // Writes the temporary file of `path`. A failure gives the cause as
    // WriteFileWhole does; the set then commits nothing.
    Status Add(const std::string& path, const void* data, std::size_t size);
    Status Add(const std::string& path, const std::string& text) { return Add(path, text.data(), text.size()); }
    // Renames every file added over its target. Returns the first failure.
    // When an Add failed, nothing is renamed and the temporaries go.
    Status Commit();
    // Removes the temporaries: nothing of the set appears.
    void Discard();

private:
    struct Pending {
        std::string path;
        std::string temporary;
    };
    std::vector<Pending> pending_;
    bool failed_ = false;
};

// Makes SIGINT, SIGTERM and SIGHUP end the program only after every
// temporary file not yet renamed over its target is removed, and never between
// two renames of a FileSet's Commit: a signal then leaves the earlier files or
// the complete new ones, never a part. The program still ends by the signal
// (a non-zero status). For a program without an event loop of its own (the
// command line); call it at the start of main, before any thread starts, as it
// holds the signals for a thread of its own.
void EndOnSignalsLeavingNoPartialFiles();

// While a command can stop cleanly by itself (keep what it finished, write no
// half of anything), SIGINT and SIGTERM ask it to stop instead of ending the
// program: `request` is called with the signal's number, on the thread that
// waits for the signals. A second such signal still asks; SIGHUP always ends
// the program. Null puts back the ending. With EndOnSignalsLeavingNoPartialFiles.
using StopRequest = void (*)(int signal);
void SetStopRequest(StopRequest request);

// Keeps two runs from writing their sets of files into one folder at once:
// held on a lock file in the folder (".rarure.lock", left in place) for as
// long as the object lives. A second run asking for the same folder while
// the first holds it is refused at once, never made to wait.
class FolderLock {
public:
    FolderLock() = default;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    FolderLock(FolderLock&& other) noexcept;
    FolderLock& operator=(FolderLock&& other) noexcept;
    ~FolderLock();

    // Takes the lock of `folder` (the working directory when empty). Refuses,
    // with a sentence for the user, when another run holds it or the lock
    // file cannot be made.
    Status Acquire(const std::string& folder);

private:
    int fd_ = -1;
};

}  // namespace rarure
