#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

// A real full disk for tests of failed writes. The folder gets a tmpfs of its
// own, 256 KiB large; files written there before Fill() land normally, and
// after it every write of data fails with ENOSPC, in this process and in the
// programs it starts. Mounting needs root (or a user namespace's root);
// Mounted() says whether the folder is a file system of its own, and a test
// that cannot do without one skips.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& folder) : mFolder(folder) {
        std::filesystem::create_directories(folder);
        mMounted = ::mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256k,mode=0777") == 0;
    }
    ~SmallFileSystem() {
        if (mMounted) {
            ::umount2(mFolder.c_str(), MNT_DETACH);
        }
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool Mounted() const { return mMounted; }

    // Takes every free block with a filler file of its own.
    void Fill() {
        const std::string filler = mFolder + "/.filler";
        const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) {
            return;
        }
        const std::vector<char> block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        // The last partial page.
        while (::write(fd, block.data(), 1) > 0) {
        }
        ::close(fd);
    }

private:
    std::string mFolder;
    bool mMounted = false;
};
