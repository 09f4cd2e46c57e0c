#include "core/util/file_output.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rarure {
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

// Creates a new file beside `path` with a name no other writer uses: the
// program's process id and a count. Made with the permissions the umask
// allows, as the target itself would be.
int CreateTemporary(const std::string& path, std::string& name)
{
    static std::atomic<unsigned> count{0};
    const std::string stem = FolderOf(path) + "/." + NameOf(path) + "." + std::to_string(getpid()) + ".";
    for (;;) {
        name = stem + std::to_string(count.fetch_add(1)) + ".part";
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
}

// Writes the bytes to a new temporary file beside `path`; on success
// `temporary` names it.
Status WriteTemporary(const std::string& path, const void* data, std::size_t size, std::string& temporary)
{
    if (path.empty())
        return Status::Refused("No file name was given");
    if (path.back() == '/')
        return Status::Refused("The name ends in \"/\", so it names a folder, not a file");
    std::string name;
    const int fd = CreateTemporary(path, name);
    if (fd < 0)
        return Status::Refused(SystemReason(errno));
    int error = 0;
    // A file that replaces an earlier one keeps its permissions.
    struct stat earlier {};
    if (stat(path.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode) && fchmod(fd, earlier.st_mode & 07777) != 0)
        error = errno;
    const char* bytes = static_cast<const char*>(data);
    for (std::size_t done = 0; done < size && error == 0;) {
        const ssize_t n = write(fd, bytes + done, size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            error = errno;
        else
            done += static_cast<std::size_t>(n);
    }
    if (error == 0 && fsync(fd) != 0)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        unlink(name.c_str());
        return Status::Refused(SystemReason(error));
    }
    temporary = std::move(name);
    return Status();
}

Status RenameOver(const std::string& temporary, const std::string& path)
{
    if (std::rename(temporary.c_str(), path.c_str()) == 0)
        return Status();
    const int error = errno;
    unlink(temporary.c_str());
    return Status::Refused(SystemReason(error));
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
        unlink(file.temporary.c_str());
    pending_.clear();
}

Status FileSet::Add(const std::string& path, const void* data, std::size_t size)
{
    // A folder in the file's place would only be found when the set is
    // committed, with files of it renamed already.
    struct stat target {};
    if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) {
        failed_ = true;
        return Status::Refused(SystemReason(EISDIR));
    }
    std::string temporary;
    Status written = WriteTemporary(path, data, size, temporary);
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
    for (const Pending& file : pending_) {
        Status renamed = RenameOver(file.temporary, file.path);
        if (!renamed && result)
            result = std::move(renamed);
    }
    pending_.clear();
    return result;
}

}  // namespace rarure
