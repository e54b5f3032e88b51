#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace tarvex::watch {

// The inotify watches of one watched tree: one watch per directory, each knowing its parent and its name, so
// that the path of any directory relative to the root follows renames of its ancestors at no cost.
// Not thread-safe: the reader calls it under its own lock.
class WatchTree {
public:
    WatchTree(int inotifyFd, std::string rootPath);

    // The events every watch subscribes to; changing it re-arms the existing watches.
    void setMask(std::uint32_t mask);
    // Most watches this tree may hold before adding one fails with ENOSPC (0: only the system's limit).
    void setWatchCap(std::size_t cap) { cap_ = cap; }

    // Watches the root directory. False with errno set when inotify refuses.
    bool addRoot();
    int root() const { return root_; }
    bool known(int wd) const { return nodes_.count(wd) != 0; }
    std::size_t size() const { return nodes_.size(); }

    // Watches the directory `name` inside the watched directory `parent`: its wd, or -1 with errno set.
    // An inode that is already watched gives its existing wd.
    int addChild(int parent, const std::string& name);
    // The watch of the directory `name` inside `parent`, or -1.
    int child(int parent, const std::string& name) const;

    // Relative path of a watched directory ("" for the root) and of an entry inside it, "/"-separated.
    std::string relPath(int wd) const;
    std::string entryPath(int wd, const std::string& name) const;
    std::string absPath(int wd) const;

    // A watched directory moved within the tree: it and its descendants keep their watches under the new
    // name.
    void move(int wd, int newParent, const std::string& newName);
    // The kernel dropped the watch (IN_IGNORED): forget it.
    void forget(int wd);
    // Removes the watches of a directory and everything below it (it left the tree).
    void removeSubtree(int wd);
    // Removes every watch below the root.
    void removeAllBelowRoot();

    // Walks the directory `wd` and, below it, every directory not yet watched, adding watches parent first.
    // `onEntry(parentWd, name, isDir)` is called for every entry found when given; its names are remembered
    // so that a later IN_CREATE for the same entry is not reported twice (takeScanned). Returns false when a
    // watch could not be added for lack of watches (ENOSPC); other failures (a directory gone meanwhile, no
    // access) skip that directory.
    bool scan(int wd, const std::function<void(int, const std::string&, bool)>& onEntry);
    // True (and forgets it) when a scan already reported `name` inside `wd`.
    bool takeScanned(int wd, const std::string& name);

private:
    struct Node {
        int parent = -1;
        std::string name;
        std::unordered_map<std::string, int> children;
        std::unordered_set<std::string> scanned;
    };
    int addWatch(const std::string& path);
    void erase(int wd);

    int fd_;
    std::string rootPath_;
    std::uint32_t mask_ = 0;
    std::size_t cap_ = 0;
    int root_ = -1;
    std::unordered_map<int, Node> nodes_;
};

// The number of directories of a tree (the root included), for the message about the watch limit.
std::size_t countDirectories(const std::string& rootPath);

}  // namespace tarvex::watch
