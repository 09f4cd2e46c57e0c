#pragma once

// A full disk for the tests: a small memory filesystem mounted for the test
// (as root, where the system allows mounting) that can be filled to the last
// byte.

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

class SmallFilesystem {
public:
    // Mounts a filesystem of `kilobytes` at `folder` (made here). Path() is
    // empty, and `why` says why, where that is not allowed.
    SmallFilesystem(const std::filesystem::path& folder, int kilobytes, std::string& why)
    {
        std::error_code error;
        std::filesystem::create_directories(folder, error);
        const std::string options = "size=" + std::to_string(kilobytes) + "k,mode=0777";
        if (mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
            why = "cannot mount a small filesystem at " + folder.string() + ": " + std::strerror(errno);
            return;
        }
        path_ = folder.string();
    }
    ~SmallFilesystem()
    {
        if (!path_.empty())
            umount2(path_.c_str(), MNT_DETACH);
    }
    SmallFilesystem(const SmallFilesystem&) = delete;
    SmallFilesystem& operator=(const SmallFilesystem&) = delete;

    const std::string& Path() const { return path_; }

    // Fills the filesystem with a file of its own until no byte more fits.
    void Fill() const
    {
        const int fd = open((path_ + "/.filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const std::vector<char> block(4096, 'x');
        for (std::size_t size = block.size(); fd >= 0 && size > 0;) {
            if (write(fd, block.data(), size) < 0)
                size /= 2;
        }
        if (fd >= 0)
            close(fd);
    }

    // Room again for the files of the next case.
    void Empty() const { unlink((path_ + "/.filler").c_str()); }

private:
    std::string path_;
};
