#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "watch/exclude_patterns.h"
#include "watch/linux/watch_fs_linux.h"

namespace tarvex::watch {

// The inotify watches of one watched tree: one watch per directory, each knowing its parent and its name, so
// that the path of any directory relative to the root follows renames of its ancestors at no cost.
// Not thread-safe: the reader calls it under its own lock.
class WatchTree {
public:
    WatchTree(WatchFs& fs, std::string rootPath);

    // The events every watch subscribes to; changing it re-arms the existing watches.
    void setMask(std::uint32_t mask);
    // Most watches this tree may hold before adding one fails with ENOSPC (0: only the system's limit).
    void setWatchCap(std::size_t cap) { cap_ = cap; }
    // Directories and files left out: a scan neither reports them nor watches them.
    void setExclusions(const ExcludePatterns* exclude) { exclude_ = exclude; }
    // The entry `name` inside the watched `parent` is left out.
    bool leftOut(int parent, const std::string& name) const {
        return exclude_ != nullptr && !exclude_->empty() && exclude_->excludesEntry(entryPath(parent, name));
    }
    // Set from another thread to end a scan in progress at its next directory.
    void setCancel(const std::atomic<bool>* cancel) { cancel_ = cancel; }
    bool cancelled() const { return cancel_ != nullptr && cancel_->load(std::memory_order_relaxed); }
    // Called by scan before each directory it takes up and once at its end when nothing is left: how many
    // directories it has done and how many it knows of so far (done == known at the end of a whole scan).
    using OnProgress = std::function<void(std::size_t done, std::size_t known)>;
    void setProgress(OnProgress progress) { progress_ = std::move(progress); }

    // Watches the root directory, and the folders above it for what may take the directory from its path.
    // The errno when inotify refuses the root.
    Status addRoot();

    // Whether the watched path still names the watched directory (its device and inode, as inotify tells
    // by the watch descriptor it gives the path).
    enum class RootAtPath { kSame, kNothing, kAnother };
    RootAtPath rootAtPath();
    // True when the event of watch `wd` on `name` (empty: the folder itself) may have changed what the
    // watched path names: a folder above it renamed, removed or made, a link on the way replaced.
    bool touchesRootPath(int wd, const std::string& name) const;
    int root() const { return root_; }
    bool known(int wd) const { return nodes_.count(wd) != 0; }
    std::size_t size() const { return nodes_.size(); }
    const std::string& rootPath() const { return rootPath_; }

    // kMovedHere: watched elsewhere in the tree before, followed here (it moved while its events were lost).
    enum class Added { kNew, kAlreadyHere, kMovedHere, kReachedTwice };
    struct Child {
        Added added;
        int wd;  // the directory's watch
    };
    // Watches the directory `name` inside the watched directory `parent`; the errno when inotify refuses it.
    // A directory that already has a watch elsewhere in the tree (a bind mount, a mount of the tree inside
    // itself) is reached a second time: it keeps its one watch and is not recorded here, so no walk ever
    // descends into it twice.
    Result<Child> addChild(int parent, const std::string& name);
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
    // Removes every watch, the root's too (the watched directory is gone).
    void removeAll();

    // A directory (`name` inside the watched `parent`) that could not be watched or is not descended, and
    // why: an errno, or 0 for a directory reached a second time.
    using OnProblem = std::function<void(int parent, const std::string& name, int error)>;
    // Walks the directory `wd` and, below it, every directory not yet watched, adding watches parent first.
    // `onEntry(parentWd, name, isDir)` is called for every entry found when given; its names are remembered
    // so that a later IN_CREATE for the same entry is not reported twice (takeScanned). Returns false when a
    // watch could not be added for lack of watches (ENOSPC). Every directory that could not be watched
    // (lack of watches, no permission) or was reached twice goes to `onProblem`; a directory gone meanwhile
    // is passed over.
    // `whole`: a reporting scan lists everything below `wd`, watched already or not (a folder that came with
    // its watches).
    bool scan(int wd, const std::function<void(int, const std::string&, bool)>& onEntry,
              const OnProblem& onProblem = nullptr, bool whole = false);
    // True (and forgets it) when a scan already reported `name` inside `wd`.
    bool takeScanned(int wd, const std::string& name);

private:
    struct Node {
        int parent = -1;
        std::string name;
        std::unordered_map<std::string, int> children;
        std::unordered_set<std::string> scanned;
    };
    Result<int> addWatch(const std::string& path);
    // Whether the link count of the directory `wd` says that its watched sub-directories are all it has,
    // each still the one watched under its name.
    bool watchedAreAll(int wd, const std::string& path);
    void erase(int wd);
    bool isAncestorOrSelf(int ancestor, int wd) const;

    void addAncestors();
    void removeAncestors();

    WatchFs& fs_;
    std::string rootPath_;
    // The folders above the root, each with the name on the way down (empty for one that is not watched).
    std::vector<std::pair<int, std::string>> ancestors_;
    std::uint32_t mask_ = 0;
    std::size_t cap_ = 0;
    const std::atomic<bool>* cancel_ = nullptr;
    const ExcludePatterns* exclude_ = nullptr;
    OnProgress progress_;
    int root_ = -1;
    std::unordered_map<int, Node> nodes_;
};

}  // namespace tarvex::watch
