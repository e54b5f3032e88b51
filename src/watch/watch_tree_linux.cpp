/*
 * Keeps one inotify watch per directory in a map from watch descriptor to a node holding its
 * parent's wd, its own name and its children by name, so a path is rebuilt by walking parents up
 * to the root. addRoot must come first: addWatch treats the call made while root_ is still -1 as
 * the root's, the only watch allowed to follow a symlink. scan walks directories with an explicit
 * stack, adds children through addChild and records reported names for takeScanned. move, erase
 * and removeSubtree keep the map and the kernel's watches in step; countDirectories walks by path
 * alone.
 */
#include "watch/watch_tree_linux.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace tarvex::watch {

namespace {

struct DirCloser {
    void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool isDot(const char* name) {
    return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// Some file systems leave d_type as DT_UNKNOWN; then fstatat without following links decides, so a
// symlink to a directory, or an entry whose stat fails, counts as not a directory.
bool entryIsDir(DIR* dir, const dirent* e) {
    if (e->d_type != DT_UNKNOWN) {
        return e->d_type == DT_DIR;
    }
    struct stat st {};
    return fstatat(dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

WatchTree::WatchTree(int inotifyFd, std::string rootPath) : fd_(inotifyFd), rootPath_(std::move(rootPath)) {
    // Trailing slashes are dropped but a lone "/" is kept: "/data//" becomes "/data", so absPath
    // joins with exactly one "/".
    while (rootPath_.size() > 1 && rootPath_.back() == '/') {
        rootPath_.pop_back();
    }
}

void WatchTree::setMask(std::uint32_t mask) {
    if (mask == mask_) {
        return;
    }
    mask_ = mask;
    for (const auto& [wd, node] : nodes_) {
        // Re-adding a watched inode replaces its mask and keeps its wd.
        inotify_add_watch(fd_, absPath(wd).c_str(), mask_ | IN_ONLYDIR | (wd == root_ ? 0 : IN_DONT_FOLLOW));
    }
}

int WatchTree::addWatch(const std::string& path) {
    // With a cap of 3 and 3 nodes held, the fourth add fails here with ENOSPC, just as the
    // system's own limit would be reported.
    if (cap_ != 0 && nodes_.size() >= cap_) {
        errno = ENOSPC;
        return -1;
    }
    const bool isRoot = root_ < 0;
    return inotify_add_watch(fd_, path.c_str(),
                             mask_ | IN_ONLYDIR | IN_EXCL_UNLINK | (isRoot ? 0 : IN_DONT_FOLLOW));
}

bool WatchTree::addRoot() {
    const int wd = addWatch(rootPath_);
    if (wd < 0) {
        return false;
    }
    root_ = wd;
    nodes_[wd] = Node{};
    return true;
}

int WatchTree::addChild(int parent, const std::string& name) {
    const int wd = addWatch(absPath(parent) + "/" + name);
    // inotify returns the existing wd for an inode it already watches; that node keeps its parent
    // and name, and no second child link is made.
    if (wd < 0 || nodes_.count(wd) != 0) {
        return wd;
    }
    Node node;
    node.parent = parent;
    node.name = name;
    nodes_.emplace(wd, std::move(node));
    nodes_[parent].children[name] = wd;
    return wd;
}

int WatchTree::child(int parent, const std::string& name) const {
    const auto it = nodes_.find(parent);
    if (it == nodes_.end()) {
        return -1;
    }
    const auto c = it->second.children.find(name);
    return c == it->second.children.end() ? -1 : c->second;
}

std::string WatchTree::relPath(int wd) const {
    std::vector<const std::string*> parts;
    // The guard allows at most nodes_.size()+1 steps, so a parent cycle cannot loop; an unknown wd
    // ends the walk early. Example: root, "a" (wd 2), "b" (wd 3): relPath(3) collects "b", "a" and
    // returns "a/b".
    for (std::size_t guard = 0; wd != root_ && guard <= nodes_.size(); ++guard) {
        const auto it = nodes_.find(wd);
        if (it == nodes_.end()) {
            break;
        }
        parts.push_back(&it->second.name);
        wd = it->second.parent;
    }
    std::string out;
    for (auto it = parts.rbegin(); it != parts.rend(); ++it) {
        if (!out.empty()) {
            out += '/';
        }
        out += **it;
    }
    return out;
}

std::string WatchTree::entryPath(int wd, const std::string& name) const {
    std::string rel = relPath(wd);
    return rel.empty() ? name : rel + "/" + name;
}

std::string WatchTree::absPath(int wd) const {
    const std::string rel = relPath(wd);
    if (rel.empty()) {
        return rootPath_;
    }
    // Without this case a root of "/" would give "//a".
    return rootPath_ == "/" ? "/" + rel : rootPath_ + "/" + rel;
}

void WatchTree::move(int wd, int newParent, const std::string& newName) {
    auto it = nodes_.find(wd);
    // The root never moves. The old link is removed only while it still points to wd, since
    // another directory may have taken that name meanwhile.
    if (it == nodes_.end() || wd == root_) {
        return;
    }
    auto oldParent = nodes_.find(it->second.parent);
    if (oldParent != nodes_.end()) {
        auto c = oldParent->second.children.find(it->second.name);
        if (c != oldParent->second.children.end() && c->second == wd) {
            oldParent->second.children.erase(c);
        }
    }
    it->second.parent = newParent;
    it->second.name = newName;
    // Descendants store only their names relative to their parent, so their paths follow this one
    // change.
    nodes_[newParent].children[newName] = wd;
}

void WatchTree::erase(int wd) {
    auto it = nodes_.find(wd);
    if (it == nodes_.end()) {
        return;
    }
    auto parent = nodes_.find(it->second.parent);
    if (parent != nodes_.end()) {
        auto c = parent->second.children.find(it->second.name);
        if (c != parent->second.children.end() && c->second == wd) {
            parent->second.children.erase(c);
        }
    }
    // Drops the node and all its descendants from the map only; kernel watches are left as they
    // are.
    std::vector<int> pending{wd};
    while (!pending.empty()) {
        const int w = pending.back();
        pending.pop_back();
        auto n = nodes_.find(w);
        if (n == nodes_.end()) {
            continue;
        }
        for (const auto& [name, c] : n->second.children) {
            pending.push_back(c);
        }
        nodes_.erase(n);
    }
}

void WatchTree::forget(int wd) {
    if (wd == root_) {
        // Only the root's own node goes; its children stay in the map.
        nodes_.erase(wd);
        return;
    }
    erase(wd);
}

void WatchTree::removeSubtree(int wd) {
    if (wd == root_) {
        return;
    }
    std::vector<int> pending{wd};
    while (!pending.empty()) {
        const int w = pending.back();
        pending.pop_back();
        auto n = nodes_.find(w);
        if (n == nodes_.end()) {
            continue;
        }
        for (const auto& [name, c] : n->second.children) {
            pending.push_back(c);
        }
        // Each inotify_rm_watch makes the kernel send IN_IGNORED later; forget then finds the node
        // already erased and does nothing.
        inotify_rm_watch(fd_, w);
    }
    erase(wd);
}

void WatchTree::removeAllBelowRoot() {
    auto it = nodes_.find(root_);
    if (it == nodes_.end()) {
        return;
    }
    std::vector<int> top;
    // The wds are copied first because removeSubtree erases from the root's children map, which
    // would invalidate this loop.
    for (const auto& [name, c] : it->second.children) {
        top.push_back(c);
    }
    for (int c : top) {
        removeSubtree(c);
    }
}

bool WatchTree::scan(int wd, const std::function<void(int, const std::string&, bool)>& onEntry) {
    bool ok = true;
    std::vector<int> pending{wd};
    while (!pending.empty()) {
        const int d = pending.back();
        pending.pop_back();
        DirPtr dir(opendir(absPath(d).c_str()));
        if (!dir) {
            continue;
        }
        while (const dirent* e = readdir(dir.get())) {
            if (isDot(e->d_name)) {
                continue;
            }
            const std::string name = e->d_name;
            const bool isDir = entryIsDir(dir.get(), e);
            if (onEntry) {
                // Recorded before the callback, so a later IN_CREATE for the same name can be
                // matched by takeScanned.
                nodes_[d].scanned.insert(name);
                onEntry(d, name, isDir);
            }
            // Once ENOSPC has been hit, entries are still reported, but no more watches are added
            // and nothing more is descended into.
            if (!isDir || !ok) {
                continue;
            }
            // Checked before addChild, which would otherwise make every directory look known.
            const bool wasKnown = child(d, name) >= 0;
            const int c = addChild(d, name);
            if (c < 0) {
                // Other failures (directory gone, no access) only skip this child.
                if (errno == ENOSPC) {
                    ok = false;
                }
                continue;
            }
            // A reporting scan descends only into directories it has just added, so nothing is reported
            // twice; a silent scan descends everywhere to find directories that lack a watch.
            if (!onEntry || !wasKnown) {
                pending.push_back(c);
            }
        }
    }
    return ok;
}

bool WatchTree::takeScanned(int wd, const std::string& name) {
    auto it = nodes_.find(wd);
    // erase returns how many were removed, so each scanned name is taken once; a second create of
    // the same name is reported.
    return it != nodes_.end() && it->second.scanned.erase(name) != 0;
}

std::size_t countDirectories(const std::string& rootPath) {
    std::size_t count = 0;
    std::vector<std::string> pending{rootPath};
    while (!pending.empty()) {
        const std::string path = std::move(pending.back());
        pending.pop_back();
        // Every path popped is counted, even one that cannot be opened, so the root always counts
        // as 1.
        ++count;
        DirPtr dir(opendir(path.c_str()));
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
