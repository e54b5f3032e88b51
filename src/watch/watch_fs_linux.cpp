#include "watch/watch_fs_linux.h"

#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>

#include "watch/dir_scan.h"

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
    int error = 0;
    if (!dir.openRoot(path, error)) {
        return WatchError::ofCode(error);
    }
    const bool listed = dir.listKinds(
        [&out](const ListedEntry& e) {
            out.push_back(DirEntry{std::string(e.name), e.state.isDir});
        },
        error, cancel_);
    if (!listed) {
        out.clear();
        return WatchError::ofCode(error);
    }
    return {};
}

bool InotifyFs::isDirectory(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::size_t countDirectories(const std::string& rootPath) {
    std::size_t count = 0;
    std::vector<std::string> pending{rootPath};
    while (!pending.empty()) {
        const std::string path = std::move(pending.back());
        pending.pop_back();
        ++count;
        DirLister dir;
        int error = 0;
        if (!dir.openRoot(path, error)) {
            continue;
        }
        dir.listKinds(
            [&](const ListedEntry& e) {
                if (e.descend) {
                    pending.push_back(path + "/" + std::string(e.name));
                }
            },
            error);
    }
    return count;
}

}  // namespace tarvex::watch
