#include "watch/linux/watch_tree_linux.h"

#include "watch/fs/fs_kind.h"

#include <sys/inotify.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace tarvex::watch {

WatchTree::WatchTree(WatchFs& fs, std::string rootPath) : fs_(fs), rootPath_(std::move(rootPath)) {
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
        // Re-adding a watched inode replaces its mask and keeps its wd. One that fails has gone meanwhile:
        // its removal comes as an event of its own.
        (void)fs_.addWatch(absPath(wd), mask_ | IN_ONLYDIR | (wd == root_ ? 0 : IN_DONT_FOLLOW));
    }
}

Result<int> WatchTree::addWatch(const std::string& path) {
    if (cap_ != 0 && nodes_.size() >= cap_) {
        return WatchError::ofCode(ENOSPC);
    }
    const bool isRoot = root_ < 0;
    return fs_.addWatch(path, mask_ | IN_ONLYDIR | IN_EXCL_UNLINK | (isRoot ? 0 : IN_DONT_FOLLOW));
}

Status WatchTree::addRoot() {
    root_ = -1;
    const Result<int> wd = addWatch(rootPath_);
    if (!wd) {
        return wd.error();
    }
    root_ = wd.value();
    nodes_[root_] = Node{};
    addAncestors();
    return {};
}

// Every folder on the way to the root, named as the path names it: a rename, removal or creation of the
// next name, or the folder itself moved or removed, is an event of one of them, in order with the tree's own
// events. A folder that cannot be watched is looked at by the periodic check only.
void WatchTree::addAncestors() {
    removeAncestors();
    if (rootPath_.empty() || rootPath_.front() != '/') {
        return;
    }
    constexpr std::uint32_t kMask =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    std::string path = rootPath_;
    while (path.size() > 1) {
        const std::size_t cut = path.rfind('/');
        const std::string name = path.substr(cut + 1);
        path.resize(cut == 0 ? 1 : cut);
        if (name.empty() || name == "." || name == "..") {
            continue;
        }
        if (const Result<int> wd = fs_.addAncestorWatch(path, kMask)) {
            ancestors_.emplace_back(wd.value(), name);
        }
    }
}

void WatchTree::removeAncestors() {
    for (const auto& [wd, name] : ancestors_) {
        if (nodes_.count(wd) == 0) {
            fs_.removeWatch(wd);
        }
    }
    ancestors_.clear();
}

WatchTree::RootAtPath WatchTree::rootAtPath() {
    // Re-adding the watch of an inode that has one gives its descriptor back and changes nothing.
    const Result<int> watched = fs_.addWatch(rootPath_, mask_ | IN_ONLYDIR | IN_EXCL_UNLINK);
    if (!watched) {
        // A share that does not answer says nothing of what is at the path: the polling tells it dropped.
        return shareDropped(watched.error().code) ? RootAtPath::kSame : RootAtPath::kNothing;
    }
    const int wd = watched.value();
    if (wd == root_) {
        return RootAtPath::kSame;
    }
    if (nodes_.count(wd) == 0) {
        fs_.removeWatch(wd);  // the directory now at the path is watched anew when the root is attached again
    }
    return RootAtPath::kAnother;
}

bool WatchTree::touchesRootPath(int wd, const std::string& name) const {
    for (const auto& [ancestor, next] : ancestors_) {
        if (ancestor == wd && (name.empty() || name == next)) {
            return true;
        }
    }
    return false;
}

bool WatchTree::isAncestorOrSelf(int ancestor, int wd) const {
    for (std::size_t guard = 0; guard <= nodes_.size(); ++guard) {
        if (wd == ancestor) {
            return true;
        }
        const auto it = nodes_.find(wd);
        if (it == nodes_.end() || wd == root_) {
            return false;
        }
        wd = it->second.parent;
    }
    return false;
}

Result<WatchTree::Child> WatchTree::addChild(int parent, const std::string& name) {
    const Result<int> watched = addWatch(absPath(parent) + "/" + name);
    if (!watched) {
        return watched.error();
    }
    const int wd = watched.value();
    const auto known = nodes_.find(wd);
    if (known != nodes_.end()) {
        if (known->second.parent == parent && known->second.name == name) {
            return Child{Added::kAlreadyHere, wd};
        }
        // The same directory by a second path: inside itself (a loop), or still where it was watched first
        // (a bind mount elsewhere in the tree). Otherwise it moved while its events were lost: follow it.
        if (wd == root_ || isAncestorOrSelf(wd, parent) || fs_.isDirectory(absPath(wd))) {
            return Child{Added::kReachedTwice, wd};
        }
        move(wd, parent, name);
        return Child{Added::kMovedHere, wd};
    }
    Node node;
    node.parent = parent;
    node.name = name;
    nodes_.emplace(wd, std::move(node));
    nodes_[parent].children[name] = wd;
    return Child{Added::kNew, wd};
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
    return rootPath_ == "/" ? "/" + rel : rootPath_ + "/" + rel;
}

void WatchTree::move(int wd, int newParent, const std::string& newName) {
    auto it = nodes_.find(wd);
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
        fs_.removeWatch(w);
    }
    erase(wd);
}

void WatchTree::removeAllBelowRoot() {
    auto it = nodes_.find(root_);
    if (it == nodes_.end()) {
        return;
    }
    std::vector<int> top;
    for (const auto& [name, c] : it->second.children) {
        top.push_back(c);
    }
    for (int c : top) {
        removeSubtree(c);
    }
}

void WatchTree::removeAll() {
    removeAncestors();
    for (const auto& [wd, node] : nodes_) {
        fs_.removeWatch(wd);
    }
    nodes_.clear();
    root_ = -1;
}

bool WatchTree::scan(int wd, const std::function<void(int, const std::string&, bool)>& onEntry,
                     const OnProblem& onProblem, bool whole) {
    bool ok = true;
    // Each directory to list, and whether everything below it is to be listed (a reporting scan in a folder
    // that came with its watches: its content was told under another name, or never).
    std::vector<std::pair<int, bool>> pending{{wd, whole}};
    std::vector<DirEntry> entries;
    std::size_t done = 0;
    while (!pending.empty() && !cancelled()) {
        if (progress_ && done != 0) {
            progress_(done, done + pending.size());
        }
        ++done;
        const auto [d, whole] = pending.back();
        pending.pop_back();
        if (!known(d)) {
            continue;
        }
        const std::string path = absPath(d);
        // A silent scan looks only for folders: where the link count says that the directory holds as many
        // sub-directories as it has watched here, and each of them is still the one watched under its name,
        // they are all there is to look at, and a folder of a million files is not listed.
        if (!onEntry && !whole && watchedAreAll(d, path)) {
            for (const auto& [name, childWd] : nodes_[d].children) {
                pending.emplace_back(childWd, false);
            }
            continue;
        }
        if (!fs_.list(path, entries)) {
            continue;  // gone meanwhile, or unreadable: its watch says when it can be read
        }
        for (const DirEntry& e : entries) {
            if (leftOut(d, e.name)) {
                continue;
            }
            if (onEntry) {
                nodes_[d].scanned.insert(e.name);
                onEntry(d, e.name, e.isDir);
            }
            if (!e.isDir) {
                continue;
            }
            if (!ok) {
                // The limit is reached: not tried, but said, so that it is tried again later.
                if (onProblem) {
                    onProblem(d, e.name, ENOSPC);
                }
                continue;
            }
            const Result<Child> child = addChild(d, e.name);
            if (!child) {
                const int error = child.error().code;
                if (error == ENOSPC) {
                    ok = false;
                }
                if (onProblem && (error == ENOSPC || error == EACCES || error == EPERM)) {
                    onProblem(d, e.name, error);
                }
                continue;
            }
            const auto [added, c] = child.value();
            if (added == Added::kReachedTwice) {
                if (onProblem) {
                    onProblem(d, e.name, 0);
                }
                continue;
            }
            // A reporting scan descends only into directories it has just added or followed here, so nothing
            // is reported twice; a silent scan descends everywhere to find directories that lack a watch.
            if (!onEntry || added == Added::kNew || added == Added::kMovedHere || whole) {
                pending.emplace_back(c, whole || added == Added::kMovedHere);
            }
        }
    }
    if (progress_ && pending.empty()) {
        progress_(done, done);
    }
    return ok;
}

bool WatchTree::watchedAreAll(int wd, const std::string& path) {
    const long subdirs = fs_.subdirCount(path);
    if (subdirs < 0 || static_cast<std::size_t>(subdirs) != nodes_[wd].children.size()) {
        return false;
    }
    std::vector<std::string> names;
    for (const auto& [name, childWd] : nodes_[wd].children) {
        names.push_back(name);
    }
    for (const std::string& name : names) {
        const Result<Child> c = addChild(wd, name);
        if (!c || c.value().added != Added::kAlreadyHere) {
            return false;  // moved or replaced while its events were lost: listed after all
        }
    }
    return true;
}

bool WatchTree::takeScanned(int wd, const std::string& name) {
    auto it = nodes_.find(wd);
    return it != nodes_.end() && it->second.scanned.erase(name) != 0;
}

}  // namespace tarvex::watch
