#include "watch/linux/watch_fs_linux.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <cerrno>

#include "watch/fs/dir_scan.h"

namespace tarvex::watch {

Result<int> InotifyFs::addWatch(const std::string& path, std::uint32_t mask) {
    const int wd = inotify_add_watch(fd_, path.c_str(), mask);
    if (wd < 0) {
        return WatchError::ofCode(errno);
    }
    return wd;
}

Result<int> InotifyFs::addAncestorWatch(const std::string& path, std::uint32_t mask) {
    return addWatch(path, mask | IN_MASK_ADD);
}

void InotifyFs::removeWatch(int wd) {
    inotify_rm_watch(fd_, wd);
}

Status InotifyFs::list(const std::string& path, std::vector<DirEntry>& out) {
    out.clear();
    DirLister dir;
    if (Status opened = dir.openRoot(path); !opened) {
        return opened;
    }
    Status listed = dir.listKinds(
        [&out](const ListedEntry& e) {
            out.push_back(DirEntry{std::string(e.name), e.state.isDir});
        },
        cancel_);
    if (!listed) {
        out.clear();
    }
    return listed;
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
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_nlink < 2) {
        return -1;
    }
    return static_cast<long>(st.st_nlink) - 2;
}

std::size_t countDirectories(const std::string& rootPath) {
    std::size_t count = 0;
    std::vector<std::string> pending{rootPath};
    while (!pending.empty()) {
        const std::string path = std::move(pending.back());
        pending.pop_back();
        ++count;
        DirLister dir;
        if (!dir.openRoot(path)) {
            continue;  // counted, not entered: the count is for a message, and an estimate
        }
        // A folder that cannot be read to its end is counted with what was read of it.
        (void)dir.listKinds([&](const ListedEntry& e) {
            if (e.descend) {
                pending.push_back(path + "/" + std::string(e.name));
            }
        });
    }
    return count;
}

}  // namespace tarvex::watch
