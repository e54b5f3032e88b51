/*
 * Wraps the inotify calls and directory reads the watcher needs: adding and removing watches on
 * the inotify descriptor held by InotifyFs, listing a directory without "." and "..", and
 * estimating a directory's sub-directory count from its link count. Failures come back as errno
 * values through an out parameter, not as exceptions. A listing checks the shared cancel flag
 * every kListCancelEvery entries, so a Stop cuts a long read short. countDirectories walks a tree
 * depth-first with an explicit stack instead of recursion.
 */
#include "watch/watch_fs_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "watch/dir_scan.h"

namespace tarvex::watch {

namespace {

struct DirCloser {
    // Called by the unique_ptr, so every return path of list and countDirectories closes the
    // stream.
    void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool isDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// When d_type is DT_UNKNOWN, the entry is stat'ed relative to the open directory without following
// links, so a link to a directory counts as no directory, and a failed stat does too.
bool entryIsDir(DIR* dir, const dirent* e) {
    if (e->d_type != DT_UNKNOWN) {
        return e->d_type == DT_DIR;
    }
    struct stat st {};
    return fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

int InotifyFs::addWatch(const std::string& path, std::uint32_t mask, int& error) {
    const int wd = inotify_add_watch(fd_, path.c_str(), mask);
    // errno is read at once, before another call can change it; success leaves error at 0.
    error = wd < 0 ? errno : 0;
    return wd;
}

int InotifyFs::addAncestorWatch(const std::string& path, std::uint32_t mask, int& error) {
    // IN_MASK_ADD merges the mask into an existing watch on the same inode instead of replacing
    // it, so this watch keeps the events an earlier watch asked for.
    return addWatch(path, mask | IN_MASK_ADD, error);
}

void InotifyFs::removeWatch(int wd) {
    inotify_rm_watch(fd_, wd);
}

bool InotifyFs::list(const std::string& path, std::vector<DirEntry>& out, int& error) {
    out.clear();
    DirPtr dir(opendir(path.c_str()));
    if (!dir) {
        error = errno;
        return false;
    }
    std::size_t read = 0;
    while (const dirent* e = readdir(dir.get())) {
        // The counter includes the dot entries; on cancel the partial list is cleared and
        // ECANCELED returned, so a caller never takes part of a directory for all of it.
        if (++read % kListCancelEvery == 0 && cancel_ != nullptr &&
            cancel_->load(std::memory_order_relaxed)) {
            out.clear();
            error = ECANCELED;
            return false;
        }
        if (!isDot(e->d_name)) {
            out.push_back(DirEntry{e->d_name, entryIsDir(dir.get(), e)});
        }
    }
    error = 0;
    return true;
}

bool InotifyFs::isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

long InotifyFs::subdirCount(const std::string& path) {
    // Only where a directory's link count is 2 + its sub-directories: ext2/3/4 (until the count overflows,
    // then 1), XFS, tmpfs. Btrfs, network and FUSE file systems say otherwise or nothing reliable.
    constexpr long kExt = 0xEF53, kXfs = 0x58465342, kTmpfs = 0x01021994;
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) != 0) {
        return -1;
    }
    const long type = static_cast<long>(fs.f_type);
    if (type != kExt && type != kXfs && type != kTmpfs) {
        return -1;
    }
    struct stat st {};
    // lstat makes a link to a directory give -1, and a count below 2 would make the subtraction
    // negative.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_nlink < 2) {
        return -1;
    }
    // A directory with three sub-directories has a link count of 5, giving 3.
    return static_cast<long>(st.st_nlink) - 2;
}

std::size_t countDirectories(const std::string& rootPath) {
    std::size_t count = 0;
    std::vector<std::string> pending{rootPath};
    while (!pending.empty()) {
        const std::string path = std::move(pending.back());
        pending.pop_back();
        ++count;
        DirPtr dir(opendir(path.c_str()));
        // An unreadable directory is still counted, since the count rose before opening, but
        // nothing under it is.
        if (!dir) {
            continue;
        }
        while (const dirent* e = readdir(dir.get())) {
            if (!isDot(e->d_name) && entryIsDir(dir.get(), e)) {
                pending.push_back(path + "/" + e->d_name);
            }
        }
    }
    return count;
}

}  // namespace tarvex::watch
