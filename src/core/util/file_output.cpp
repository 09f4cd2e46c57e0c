#include "core/util/file_output.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rarure {

int WriteAll(int fd, const void* data, std::size_t size)
{
    const char* bytes = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size;) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

namespace {

std::string SystemReason(int error)
{
    return std::strerror(error);
}

// The folder part of `path` ("." for none) and its file name.
std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The temporary files written and not yet renamed or removed, so that a
// signal can remove them before the program ends. Renames of temporaries
// happen under the mutex too, so the program never ends between two renames
// of a set. Never destroyed: a signal may come while the program exits.
std::mutex& TemporariesMutex()
{
    static std::mutex* mutex = new std::mutex;
    return *mutex;
}

std::set<std::string>& Temporaries()
{
    static std::set<std::string>* names = new std::set<std::string>;
    return *names;
}

// Creates a new file beside `path` with a name no other writer uses: the
// program's process id and a count. Made with the permissions the umask
// allows, as the target itself would be.
int CreateTemporary(const std::string& path, std::string& name)
{
    static std::atomic<unsigned> count{0};
    const std::string stem = FolderOf(path) + "/." + NameOf(path) + "." + std::to_string(getpid()) + ".";
    for (;;) {
        name = stem + std::to_string(count.fetch_add(1)) + ".part";
        const std::lock_guard<std::mutex> lock(TemporariesMutex());
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0)
            Temporaries().insert(name);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
}

// Removes a temporary file that will not be renamed.
void RemoveTemporary(const std::string& name)
{
    const std::lock_guard<std::mutex> lock(TemporariesMutex());
    unlink(name.c_str());
    Temporaries().erase(name);
}

// Whether `path` names something that is neither a file nor a folder: a
// device ("/dev/null", "/dev/stdout" to a terminal), a pipe or a socket.
// Such a target is written into, not replaced: renaming a file over it would
// put a file where the device was.
bool IsSpecialFile(const std::string& path)
{
    struct stat target {};
    return stat(path.c_str(), &target) == 0 && !S_ISREG(target.st_mode) && !S_ISDIR(target.st_mode);
}

Status WriteIntoSpecialFile(const std::string& path, const void* data, std::size_t size)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return Status::Refused(SystemReason(errno));
    int error = WriteAll(fd, data, size);
    if (close(fd) != 0 && error == 0)
        error = errno;
    return error == 0 ? Status() : Status::Refused(SystemReason(error));
}

// Writes the bytes to a new temporary file beside `path`; on success
// `temporary` names it.
Status WriteTemporary(const std::string& path, const void* data, std::size_t size, std::string& temporary)
{
    if (path.empty())
        return Status::Refused("No file name was given");
    if (path.back() == '/')
        return Status::Refused("The name ends in \"/\", so it names a folder, not a file");
    // A folder in the file's place is found now rather than when the rename
    // fails, after all the writing (in a set: with other files renamed).
    struct stat earlier {};
    const bool exists = stat(path.c_str(), &earlier) == 0;
    if (exists && S_ISDIR(earlier.st_mode))
        return Status::Refused(SystemReason(EISDIR));
    std::string name;
    const int fd = CreateTemporary(path, name);
    if (fd < 0)
        return Status::Refused(SystemReason(errno));
    int error = 0;
    // A file that replaces an earlier one keeps its permissions.
    if (exists && S_ISREG(earlier.st_mode) && fchmod(fd, earlier.st_mode & 07777) != 0)
        error = errno;
    if (error == 0)
        error = WriteAll(fd, data, size);
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        RemoveTemporary(name);
        return Status::Refused(SystemReason(error));
    }
    temporary = std::move(name);
    return Status();
}

// Renames `temporary` over `path`, or removes it. With TemporariesMutex held.
Status RenameOverLocked(const std::string& temporary, const std::string& path)
{
    const bool renamed = std::rename(temporary.c_str(), path.c_str()) == 0;
    const int error = errno;
    if (!renamed)
        unlink(temporary.c_str());
    Temporaries().erase(temporary);
    return renamed ? Status() : Status::Refused(SystemReason(error));
}

Status RenameOver(const std::string& temporary, const std::string& path)
{
    const std::lock_guard<std::mutex> lock(TemporariesMutex());
    return RenameOverLocked(temporary, path);
}

}  // namespace

std::string PathInDirectory(const std::string& directory, const std::string& name)
{
    const std::filesystem::path path = directory.empty() ? std::filesystem::path(name)
                                                         : std::filesystem::path(directory) / name;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return (error ? path : absolute).string();
}

Status WriteFileWhole(const std::string& path, const void* data, std::size_t size)
{
    if (IsSpecialFile(path))
        return WriteIntoSpecialFile(path, data, size);
    std::string temporary;
    Status written = WriteTemporary(path, data, size, temporary);
    if (!written)
        return written;
    return RenameOver(temporary, path);
}

FolderLock::FolderLock(FolderLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FolderLock::~FolderLock()
{
    if (fd_ >= 0)
        close(fd_);  // releases the lock
}

Status FolderLock::Acquire(const std::string& folder)
{
    const std::string shown = folder.empty() ? std::string(".") : folder;
    const std::string path = PathInDirectory(folder, ".rarure.lock");
    const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
        return Status::Refused("Cannot lock the folder \"" + shown + "\": " + SystemReason(errno));
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        close(fd);
        if (error == EWOULDBLOCK)
            return Status::Refused("Another run is writing its files into the folder \"" + shown +
                                   "\"; wait for it to end or choose another folder");
        return Status::Refused("Cannot lock the folder \"" + shown + "\": " + SystemReason(error));
    }
    if (fd_ >= 0)
        close(fd_);
    fd_ = fd;
    return Status();
}

FileSet::~FileSet()
{
    Discard();
}

void FileSet::Discard()
{
    for (const Pending& file : pending_)
        RemoveTemporary(file.temporary);
    pending_.clear();
}

Status FileSet::Add(const std::string& path, const void* data, std::size_t size)
{
    std::string temporary;
    // A device or a pipe cannot be part of a set that appears whole.
    Status written = IsSpecialFile(path) ? Status::Refused("It is a device or a pipe, not a file")
                                         : WriteTemporary(path, data, size, temporary);
    if (!written) {
        failed_ = true;
        return written;
    }
    pending_.push_back({path, std::move(temporary)});
    return Status();
}

Status FileSet::Commit()
{
    if (failed_) {
        Discard();
        return Status::Refused("Not every file could be written");
    }
    Status result;
    {
        // All renamed before a signal can end the program.
        const std::lock_guard<std::mutex> lock(TemporariesMutex());
        for (const Pending& file : pending_) {
            Status renamed = RenameOverLocked(file.temporary, file.path);
            if (!renamed && result)
                result = std::move(renamed);
        }
    }
    pending_.clear();
    return result;
}

namespace {

sigset_t EndingSignals()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (int signal : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    return signals;
}

std::atomic<StopRequest> gStopRequest{nullptr};

void* AwaitEndingSignal(void*)
{
    const sigset_t signals = EndingSignals();
    int signal = 0;
    for (;;) {
        if (sigwait(&signals, &signal) != 0)
            continue;
        const StopRequest request = gStopRequest.load();
        if (request == nullptr || signal == SIGHUP)
            break;
        request(signal);
    }
    // Waits for a set being renamed, and keeps the next one from starting.
    TemporariesMutex().lock();
    for (const std::string& name : Temporaries())
        unlink(name.c_str());
    // Ends the program by the same signal, as it would have ended without this thread.
    std::signal(signal, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    raise(signal);
    _exit(128 + signal);
}

}  // namespace

void SetStopRequest(StopRequest request)
{
    gStopRequest.store(request);
}

void EndOnSignalsLeavingNoPartialFiles()
{
    static std::once_flag once;
    std::call_once(once, [] {
        const sigset_t signals = EndingSignals();
        sigset_t previous;
        // Every thread started from here on inherits the mask, so only the
        // thread below receives them.
        if (pthread_sigmask(SIG_BLOCK, &signals, &previous) != 0)
            return;
        pthread_t thread;
        if (pthread_create(&thread, nullptr, AwaitEndingSignal, nullptr) != 0) {
            // No thread to be had: the signals end the program as they always did.
            pthread_sigmask(SIG_SETMASK, &previous, nullptr);
            return;
        }
        pthread_detach(thread);
    });
}

}  // namespace rarure
