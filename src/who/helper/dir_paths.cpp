/*
 * Maps fanotify directory file handles to paths relative to the watched root. walk fills paths_ at
 * start by taking name_to_handle_at on every folder of the root's file system, and walkFrom adds
 * subtrees that appear later. place resolves unknown handles with open_by_handle_at and the
 * /proc/self/fd link, caching hits in paths_ and misses in outside_. forget drops a moved
 * subtree's entries and empties outside_.
 */
#include "who/helper/dir_paths.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace tarvex::who {

namespace {

// The room after struct file_handle's header; handleOf and place size their buffers from it.
constexpr std::size_t kMaxHandle = 128;  // MAX_HANDLE_SZ
// The cap on outside_, checked in place.
constexpr std::size_t kMaxOutside = 65536;

// The handle of `name` in `dirFd` as the bytes fanotify reports: handle_bytes, handle_type, f_handle.
std::optional<std::string> handleOf(int dirFd, const char* name) {
    alignas(file_handle) char buffer[sizeof(file_handle) + kMaxHandle];
    auto* h = reinterpret_cast<file_handle*>(buffer);
    h->handle_bytes = kMaxHandle;
    int mountId = 0;
    // An empty name with AT_EMPTY_PATH asks for the handle of dirFd itself.
    if (name_to_handle_at(dirFd, name, h, &mountId, name[0] == '\0' ? AT_EMPTY_PATH : 0) != 0) {
        return std::nullopt;
    }
    // The key is the header plus the handle_bytes the kernel filled in, the same layout as an
    // event's handle, so lookups compare equal.
    return std::string(buffer, sizeof(file_handle) + h->handle_bytes);
}

std::string join(const std::string& rel, std::string_view name) {
    return rel.empty() ? std::string(name) : rel + "/" + std::string(name);
}

}  // namespace

DirPaths::DirPaths(std::string root, int mountFd) : root_(std::move(root)), mountFd_(mountFd) {}

void DirPaths::add(int dirFd, const std::string& rel, int parentFd, const char* name) {
    // A handle that cannot be taken is not recorded; such a folder can still be placed later by
    // opening its handle.
    if (auto h = dirFd >= 0 ? handleOf(dirFd, "") : handleOf(parentFd, name)) {
        paths_[std::move(*h)] = rel;
    }
}

std::size_t DirPaths::walk() {
    const UniqueFd fd(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0) {
        return 0;
    }
    add(fd.get(), "", -1, "");
    walkDir(fd.get(), "", st.st_dev);
    return paths_.size();
}

void DirPaths::walkFrom(const std::string& rel) {
    // O_NOFOLLOW refuses a symbolic link at the last name of rel.
    const UniqueFd fd(open((root_ + "/" + rel).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || fstat(fd.get(), &st) != 0) {
        return;
    }
    outside_.clear();  // it may have been seen outside before
    add(fd.get(), rel, -1, "");
    walkDir(fd.get(), rel, st.st_dev);
}

void DirPaths::walkDir(int dirFd, const std::string& rel, dev_t dev) {
    // Depth first with an explicit stack of open folders would hold a descriptor per level; the names of a
    // folder are read whole first, then each subfolder is walked.
    const int copy = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0) {
        return;
    }
    DIR* dir = fdopendir(copy);
    if (!dir) {
        close(copy);
        return;
    }
    std::vector<std::string> subdirs;
    while (const dirent* e = readdir(dir)) {
        const std::string_view name = e->d_name;
        if (name == "." || name == "..") {
            continue;
        }
        bool isDir = e->d_type == DT_DIR;
        // Where a file system leaves d_type unfilled, fstatat decides without following a symbolic
        // link.
        if (e->d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir) {
            subdirs.emplace_back(name);
        }
    }
    closedir(dir);
    for (const std::string& name : subdirs) {
        // O_NOFOLLOW keeps a symbolic link to a folder from being walked as part of the tree.
        const UniqueFd sub(openat(dirFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        struct stat st {};
        if (!sub || fstat(sub.get(), &st) != 0 || st.st_dev != dev) {
            continue;  // gone, unreadable, or another file system (not marked)
        }
        const std::string subRel = join(rel, name);
        add(sub.get(), subRel, -1, "");
        walkDir(sub.get(), subRel, dev);
    }
}

std::optional<std::string> DirPaths::place(std::string_view handle) {
    const std::string key(handle);
    if (const auto it = paths_.find(key); it != paths_.end()) {
        return it->second;
    }
    // A handle known to be outside is not opened again, and one shorter than the header cannot be
    // a file_handle.
    if (outside_.count(key) != 0 || handle.size() < sizeof(file_handle)) {
        return std::nullopt;
    }
    alignas(file_handle) char buffer[sizeof(file_handle) + kMaxHandle];
    if (handle.size() > sizeof buffer) {
        return std::nullopt;
    }
    std::copy(handle.begin(), handle.end(), buffer);
    const UniqueFd fd(
        open_by_handle_at(mountFd_, reinterpret_cast<file_handle*>(buffer), O_PATH | O_CLOEXEC));
    if (!fd) {
        return std::nullopt;  // gone (ESTALE) and never known: cannot be placed
    }
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd.get());
    std::string path(4096, '\0');
    const ssize_t n = readlink(link, path.data(), path.size());
    if (n <= 0) {
        return std::nullopt;
    }
    path.resize(static_cast<std::size_t>(n));
    std::optional<std::string> rel;
    // The path must equal root_ or continue with '/' after it, so /w/ab is not taken as inside
    // /w/a; with root "/" every absolute path is inside. Example: root /w and path /w/a/b give
    // "a/b".
    if (path == root_) {
        rel = std::string();
    } else if (path.size() > root_.size() && path.compare(0, root_.size(), root_) == 0 &&
               (path[root_.size()] == '/' || root_ == "/")) {
        rel = path.substr(root_ == "/" ? 1 : root_.size() + 1);
    }
    if (rel) {
        // emplace keeps an entry that is already there.
        paths_.emplace(key, *rel);
    } else {
        if (outside_.size() >= kMaxOutside) {
            // When full, outside_ is emptied whole rather than losing one entry; the lost handles
            // are simply opened again when next seen.
            outside_.clear();
        }
        outside_.insert(key);
    }
    return rel;
}

void DirPaths::forget(const std::string& rel) {
    const std::string below = rel + "/";
    for (auto it = paths_.begin(); it != paths_.end();) {
        // The "/" suffix keeps a/bc from matching when a/b is forgotten.
        if (it->second == rel || it->second.compare(0, below.size(), below) == 0) {
            it = paths_.erase(it);
        } else {
            ++it;
        }
    }
    // A handle cached as outside may lie inside after the move, so every such handle is looked up
    // afresh.
    outside_.clear();
}

}  // namespace tarvex::who
