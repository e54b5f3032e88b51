#include "who/helper/dir_tree.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace tarvex::who {

namespace {

constexpr std::size_t kMaxHandle = 128;  // MAX_HANDLE_SZ

// The handle of the folder open as `fd`, as the bytes fanotify reports: handle_bytes, handle_type, f_handle.
std::optional<std::string> handleOf(int fd) {
    alignas(file_handle) char buffer[sizeof(file_handle) + kMaxHandle];
    auto* h = reinterpret_cast<file_handle*>(buffer);
    h->handle_bytes = kMaxHandle;
    int mountId = 0;
    if (name_to_handle_at(fd, "", h, &mountId, AT_EMPTY_PATH) != 0) {
        return std::nullopt;
    }
    return std::string(buffer, sizeof(file_handle) + h->handle_bytes);
}

// One step down: the folder `name` in the folder `dirFd`, never through a symbolic link, never out of it.
int openChild(int dirFd, std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
        errno = EINVAL;
        return -1;
    }
    const std::string n(name);
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH | RESOLVE_NO_XDEV;
    const long fd = syscall(SYS_openat2, dirFd, n.c_str(), &how, sizeof how);
    if (fd >= 0 || (errno != ENOSYS && errno != EPERM)) {
        return static_cast<int>(fd);
    }
    // Kernels before 5.6: one name, so O_NOFOLLOW covers every step.
    return openat(dirFd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

DirTree::DirTree(int rootFd) : rootFd_(rootFd) {}

std::string DirTree::nameKey(Id parent, std::string_view name) {
    std::string key(sizeof parent, '\0');
    std::memcpy(key.data(), &parent, sizeof parent);
    key.append(name);
    return key;
}

std::size_t DirTree::walk() {
    nodes_.clear();
    free_.clear();
    byHandle_.clear();
    byName_.clear();
    struct stat st {};
    const auto handle = handleOf(rootFd_);
    if (fstat(rootFd_, &st) != 0 || !handle) {
        return 0;
    }
    dev_ = st.st_dev;
    nodes_.emplace_back();
    nodes_[kRoot].handle = &byHandle_.emplace(*handle, kRoot).first->first;
    walkBelow(kRoot);
    return size();
}

DirTree::Id DirTree::find(std::string_view handle) const {
    const auto it = byHandle_.find(std::string(handle));
    return it == byHandle_.end() ? kNone : it->second;
}

DirTree::Id DirTree::child(Id parent, std::string_view name) const {
    const auto it = byName_.find(nameKey(parent, name));
    return it == byName_.end() ? kNone : it->second;
}

std::string DirTree::path(Id id) const {
    std::vector<Id> chain;
    std::size_t length = 0;
    for (Id at = id; at != kRoot && at != kNone; at = nodes_[at].parent) {
        chain.push_back(at);
        length += nodes_[at].name.size() + 1;
    }
    std::string out;
    out.reserve(length);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if (!out.empty()) {
            out += '/';
        }
        out += nodes_[*it].name;
    }
    return out;
}

UniqueFd DirTree::open(Id id) const {
    if (id == kRoot) {
        return UniqueFd(fcntl(rootFd_, F_DUPFD_CLOEXEC, 0));
    }
    if (id >= nodes_.size() || nodes_[id].handle == nullptr) {
        return UniqueFd();
    }
    const std::string& handle = *nodes_[id].handle;
    alignas(file_handle) char buffer[sizeof(file_handle) + kMaxHandle];
    if (handle.size() > sizeof buffer) {
        return UniqueFd();
    }
    std::memcpy(buffer, handle.data(), handle.size());
    return UniqueFd(open_by_handle_at(rootFd_, reinterpret_cast<file_handle*>(buffer),
                                      O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

void DirTree::added(Id parent, std::string_view name) {
    if (parent >= nodes_.size() || nodes_[parent].handle == nullptr) {
        return;
    }
    const UniqueFd dir = open(parent);
    const UniqueFd fd(dir ? openChild(dir.get(), name) : -1);
    if (!fd) {
        removed(parent, name);  // gone again, or not a folder (a symbolic link put in its place)
        return;
    }
    const auto [id, fresh] = place(parent, name, fd.get());
    if (id != kNone && fresh) {
        walkBelow(id);
    }
}

void DirTree::removed(Id parent, std::string_view name) {
    if (const Id id = child(parent, name); id != kNone) {
        drop(id);
    }
}

std::pair<DirTree::Id, bool> DirTree::place(Id parent, std::string_view name, int fd) {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_dev != dev_) {
        removed(parent, name);
        return {kNone, false};  // another file system: not marked
    }
    auto handle = handleOf(fd);
    if (!handle) {
        removed(parent, name);
        return {kNone, false};
    }
    const Id there = child(parent, name);
    if (there != kNone) {
        if (*nodes_[there].handle == *handle) {
            return {there, false};  // already known at this very place
        }
        drop(there);  // the name holds another folder now
    }
    if (const auto it = byHandle_.find(*handle); it != byHandle_.end()) {
        drop(it->second);  // known elsewhere: its move was missed, walked again here
    }
    if (nodes_[parent].handle == nullptr) {
        return {kNone, false};  // the parent was below it: the tree is walked afresh from a live folder
    }
    Id id;
    if (!free_.empty()) {
        id = free_.back();
        free_.pop_back();
        nodes_[id] = Node();
    } else {
        id = static_cast<Id>(nodes_.size());
        nodes_.emplace_back();
    }
    Node& n = nodes_[id];
    n.parent = parent;
    n.name.assign(name);
    n.handle = &byHandle_.emplace(std::move(*handle), id).first->first;
    n.nameKey = &byName_.emplace(nameKey(parent, name), id).first->first;
    n.next = nodes_[parent].firstChild;
    if (n.next != kNone) {
        nodes_[n.next].prev = id;
    }
    nodes_[parent].firstChild = id;
    return {id, true};
}

void DirTree::walkBelow(Id top) {
    // Breadth first from a list of folder ids: two descriptors open at a time, whatever the depth.
    std::vector<Id> todo{top};
    std::vector<std::string> subdirs;
    while (!todo.empty()) {
        const Id id = todo.back();
        todo.pop_back();
        UniqueFd fd = open(id);
        if (!fd) {
            continue;
        }
        subdirs.clear();
        {
            const int copy = fcntl(fd.get(), F_DUPFD_CLOEXEC, 0);
            DIR* dir = copy >= 0 ? fdopendir(copy) : nullptr;
            if (!dir) {
                if (copy >= 0) {
                    close(copy);
                }
                continue;
            }
            rewinddir(dir);  // a copy of the watched folder's descriptor shares its position
            while (const dirent* e = readdir(dir)) {
                const std::string_view name = e->d_name;
                if (name == "." || name == ".." || (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN)) {
                    continue;
                }
                subdirs.emplace_back(name);
            }
            closedir(dir);
        }
        for (const std::string& name : subdirs) {
            const UniqueFd sub(openChild(fd.get(), name));
            if (!sub) {
                continue;  // gone, not a folder, or a symbolic link
            }
            const auto [child, fresh] = place(id, name, sub.get());
            if (child != kNone && fresh) {
                todo.push_back(child);
            }
        }
    }
}

void DirTree::drop(Id top) {
    if (top == kRoot || top >= nodes_.size() || nodes_[top].handle == nullptr) {
        return;
    }
    // Unlinked from its parent first, then it and everything below are freed.
    Node& t = nodes_[top];
    if (t.prev != kNone) {
        nodes_[t.prev].next = t.next;
    } else if (t.parent != kNone) {
        nodes_[t.parent].firstChild = t.next;
    }
    if (t.next != kNone) {
        nodes_[t.next].prev = t.prev;
    }
    std::vector<Id> todo{top};
    while (!todo.empty()) {
        const Id id = todo.back();
        todo.pop_back();
        Node& n = nodes_[id];
        for (Id c = n.firstChild; c != kNone; c = nodes_[c].next) {
            todo.push_back(c);
        }
        const std::string handle = *n.handle;  // not erased through a reference to its own key
        const std::string key = *n.nameKey;
        byHandle_.erase(handle);
        byName_.erase(key);
        n = Node();
        free_.push_back(id);
    }
}

}  // namespace tarvex::who
