#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "watch/result.h"

namespace tarvex::watch {

// One entry of a directory listing.
struct DirEntry {
    std::string name;
    bool isDir = false;
};

// The system side of watching a tree: inotify watches and directory listings. The translation from events to
// typed changes goes through it only, so that tests drive it with a made-up file system.
class WatchFs {
public:
    virtual ~WatchFs() = default;
    // inotify_add_watch: the watch descriptor, or the errno. The system hands out one descriptor per
    // directory (device and inode): a directory reached by a second path gets the same one.
    virtual Result<int> addWatch(const std::string& path, std::uint32_t mask) = 0;
    virtual void removeWatch(int wd) = 0;
    // The entries of a directory, "." and ".." left out; the errno when it cannot be read.
    virtual Status list(const std::string& path, std::vector<DirEntry>& out) = 0;
    // True when `path` is a directory now (the watched directory back after it was gone).
    virtual bool isDirectory(const std::string& path) = 0;
    // How many sub-directories the directory at `path` holds, as its link count says on the file systems
    // known to keep it (2 + one per sub-directory); -1 when not known. Spares listing a directory of many
    // files only to find its folders.
    virtual long subdirCount(const std::string& path) {
        (void)path;
        return -1;
    }
    // A watch on a folder above the watched one, added to whatever watch it may have (IN_MASK_ADD); ENOENT
    // when there is none (a made-up file system has no folders above).
    virtual Result<int> addAncestorWatch(const std::string& path, std::uint32_t mask) {
        (void)path;
        (void)mask;
        return WatchError::ofCode(ENOENT);
    }
};

// The real one, on an inotify instance. A listing ends early, failing with ECANCELED, once `cancel` is set
// (looked at every kListCancelEvery entries).
class InotifyFs : public WatchFs {
public:
    explicit InotifyFs(int inotifyFd, const std::atomic<bool>* cancel = nullptr)
        : fd_(inotifyFd), cancel_(cancel) {}
    Result<int> addWatch(const std::string& path, std::uint32_t mask) override;
    void removeWatch(int wd) override;
    Status list(const std::string& path, std::vector<DirEntry>& out) override;
    bool isDirectory(const std::string& path) override;
    long subdirCount(const std::string& path) override;
    Result<int> addAncestorWatch(const std::string& path, std::uint32_t mask) override;

private:
    int fd_;
    const std::atomic<bool>* cancel_;
};

// The number of directories of a tree (the root included), for the message about the watch limit.
std::size_t countDirectories(const std::string& rootPath);

}  // namespace tarvex::watch
