#include "watch/linux/inotify_translator_linux.h"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>

#include "watch/notify_filter.h"

namespace tarvex::watch {

namespace {

constexpr std::uint32_t kWriteBits = kNotifySize | kNotifyLastWrite;
constexpr std::uint32_t kAttribBits = kNotifyAttributes | kNotifySecurity | kNotifyCreation;

}  // namespace

void forEachInotifyEvent(const char* data, std::size_t size,
                         const std::function<void(const InotifyEvent&)>& onEvent) {
    InotifyEvent ev;
    for (std::size_t pos = 0; pos + sizeof(inotify_event) <= size;) {
        inotify_event raw;
        std::memcpy(&raw, data + pos, sizeof raw);
        const std::size_t end = pos + sizeof(inotify_event) + raw.len;
        if (end > size) {
            return;
        }
        ev.wd = raw.wd;
        ev.mask = raw.mask;
        ev.cookie = raw.cookie;
        // The name is padded with NULs up to its length.
        const char* name = data + pos + sizeof(inotify_event);
        ev.name.assign(name, strnlen(name, raw.len));
        onEvent(ev);
        pos = end;
    }
}

std::uint32_t inotifyMask(std::uint32_t filter) {
    // Creations, deletions and moves are always watched: the tree of watches (and what its scans have already
    // reported) follows them whatever the filter. Attribute changes too: a folder that could not be read is
    // watched once its permissions allow it.
    std::uint32_t mask =
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ATTRIB;
    if (filter & kWriteBits) {
        mask |= IN_MODIFY;
    }
    if (filter & kNotifyLastAccess) {
        mask |= IN_ACCESS;
    }
    return mask;
}

InotifyTranslator::InotifyTranslator(WatchFs& fs, std::string rootPath, std::size_t maxQueuedRecords,
                                     std::size_t maxWatches)
    : fs_(fs), tree_(fs, std::move(rootPath)), maxQueued_(maxQueuedRecords) {
    tree_.setWatchCap(maxWatches);
}

bool InotifyTranslator::wants(bool isDir) const {
    return (filter_ & (isDir ? kNotifyDirName : kNotifyFileName)) != 0;
}

void InotifyTranslator::push(ChangeAction action, int wd, const std::string& name, bool isDir) {
    const bool inSubdir = wd != tree_.root();
    if (inSubdir && !subtree_) {
        return;
    }
    if (queue_.size() >= maxQueued_) {
        pushLoss(LossReason::kQueueFull, {});
        return;
    }
    std::string rel = tree_.entryPath(wd, name);
    // Several writes to one file in a row are one change to the user.
    if (action == kActionModified && !queue_.empty() && queue_.back().action == kActionModified &&
        queue_.back().name == rel) {
        return;
    }
    queue_.push_back(Change{action, std::move(rel), isDir});
}

void InotifyTranslator::pushLoss(LossReason reason, const std::string& dir, int code) {
    const bool counted = reason == LossReason::kQueueFull;
    if (!queue_.empty()) {
        Change& last = queue_.back();
        if (last.action == kActionChangesLost && last.reason == reason && last.name == dir) {
            last.lost += counted ? 1 : 0;
            return;
        }
    }
    Change p;
    p.action = kActionChangesLost;
    p.name = dir;
    p.isDir = true;
    p.reason = reason;
    p.lost = counted ? 1 : 0;
    p.systemCode = static_cast<std::uint32_t>(code);
    queue_.push_back(std::move(p));
}

void InotifyTranslator::pushLossForError(const std::string& dir, int error) {
    if (error == ENOSPC) {
        pushLoss(LossReason::kWatchLimit, dir, error);
    } else if (error == EACCES || error == EPERM) {
        pushLoss(LossReason::kNoPermission, dir, error);
    }
    // Anything else: the directory is gone again, and its removal is reported by its parent's watch.
}

WatchTree::OnProblem InotifyTranslator::problemReporter() {
    return [this](int parent, const std::string& name, int error) {
        const std::string rel = tree_.entryPath(parent, name);
        if (error == 0) {
            // Said once per session: the scans after every overflow meet it again.
            if (loopsSaid_.emplace(parent, name).second) {
                pushLoss(LossReason::kDirectoryLoop, rel);
            }
            return;
        }
        if (error == EACCES || error == EPERM) {
            unreadable_.emplace(parent, name);
        } else if (error == ENOSPC && !limited_.emplace(parent, name).second) {
            return;  // said before, and still waiting
        }
        pushLossForError(rel, error);
    };
}

void InotifyTranslator::watchNewDirectory(int parent, const std::string& name, bool report) {
    if (tree_.leftOut(parent, name)) {
        return;  // left out of the watch: no watch, nothing below it reported
    }
    const Result<WatchTree::Child> child = tree_.addChild(parent, name);
    if (!child && (child.error().code == ENOENT || child.error().code == ENOTDIR)) {
        // Gone (its removal follows), or a folder above it moved on and the queue has not said so yet.
        unplaced_[{parent, name}] = report;
        return;
    }
    if (!child || child.value().added == WatchTree::Added::kReachedTwice) {
        problemReporter()(parent, name, child ? 0 : child.error().code);
        return;
    }
    const auto [added, wd] = child.value();
    if (added != WatchTree::Added::kNew && added != WatchTree::Added::kMovedHere) {
        return;
    }
    if (report) {
        // Created: watched first, then scanned, and what the scan finds is reported as created, so nothing
        // made in the gap is lost and nothing is reported twice.
        tree_.scan(
            wd,
            [this](int d, const std::string& entry, bool isDir) {
                if (wants(isDir)) {
                    push(kActionAdded, d, entry, isDir);
                }
            },
            problemReporter(), added == WatchTree::Added::kMovedHere);
    } else {
        // Moved in: one addition of the folder; its content is watched from now on, not reported.
        tree_.scan(wd, nullptr, problemReporter());
    }
}

void InotifyTranslator::retryUnplaced() {
    std::map<std::pair<int, std::string>, bool> waiting;
    waiting.swap(unplaced_);
    for (const auto& [where, report] : waiting) {
        if (tree_.known(where.first) && tree_.child(where.first, where.second) < 0) {
            watchNewDirectory(where.first, where.second, report);  // still nowhere: waits again
        }
    }
}

Status InotifyTranslator::arm(std::uint32_t filter, bool subtree) {
    filter_ = filter;
    tree_.setMask(inotifyMask(filter));
    if (rootGone_) {
        subtree_ = subtree;
        return {};  // the read stays pending until the directory is back
    }
    const bool first = !everArmed_;
    if (first) {
        if (Status rooted = tree_.addRoot(); !rooted) {
            return rooted;
        }
        everArmed_ = true;
    }
    if (subtree && !subtreeWatched_) {
        subtreeWatched_ = true;
        const std::size_t queued = queue_.size();
        // Only the walk of the first arming is shown: the later ones run while the watch is on.
        tree_.setProgress(first ? setupProgress_ : nullptr);
        const bool whole = tree_.scan(tree_.root(), nullptr, problemReporter());
        tree_.setProgress(nullptr);
        // Past the watch limit Start watches what fits: each folder left out says so in a loss row and is
        // watched as soon as a watch is free (the limit raised, another program's watches gone), as during a
        // watch. Stopped, Start ends at once, and its watches go with the inotify descriptor, all at once:
        // taking them out one by one costs a system call each (a second and more for a large tree).
        (void)whole;
        if (first && tree_.cancelled()) {
            subtreeWatched_ = false;
            queue_.resize(queued);
            unreadable_.clear();
            unplaced_.clear();
            limited_.clear();
            return WatchError::ofCode(ECANCELED);
        }
    } else if (!subtree && subtreeWatched_) {
        tree_.removeAllBelowRoot();
        subtreeWatched_ = false;
        unreadable_.clear();
        unplaced_.clear();
        limited_.clear();
        dropSubdirChanges();
    }
    subtree_ = subtree;
    return {};
}

void InotifyTranslator::flushMove() {
    if (!moveFrom_) {
        return;
    }
    MoveFrom from = std::move(*moveFrom_);
    moveFrom_.reset();
    if (!tree_.known(from.wd)) {
        return;
    }
    if (wants(from.isDir)) {
        push(kActionRemoved, from.wd, from.name, from.isDir);
    }
    if (from.isDir) {
        unreadable_.erase({from.wd, from.name});
        unplaced_.erase({from.wd, from.name});
        const int gone = tree_.child(from.wd, from.name);
        if (gone >= 0) {
            tree_.removeSubtree(gone);
        }
    }
}

void InotifyTranslator::endOfRoot() {
    rootGone_ = true;
    moveFrom_.reset();
    tree_.removeAll();
    unreadable_.clear();
    unplaced_.clear();
    limited_.clear();
    subtreeWatched_ = false;
    pushLoss(LossReason::kRootGone, {});
}

bool InotifyTranslator::checkRootPath() {
    if (rootGone_ || !everArmed_) {
        return false;
    }
    const WatchTree::RootAtPath now = tree_.rootAtPath();
    if (now == WatchTree::RootAtPath::kSame) {
        return false;
    }
    flushMove();
    endOfRoot();
    if (now == WatchTree::RootAtPath::kAnother) {
        tryReattach();
    }
    return true;
}

bool InotifyTranslator::retryLimited() {
    if (limited_.empty() || rootGone_ || !subtreeWatched_) {
        return false;
    }
    bool any = false;
    std::set<std::pair<int, std::string>> waiting;
    waiting.swap(limited_);
    for (const auto& [parent, name] : waiting) {
        if (!tree_.known(parent) || tree_.child(parent, name) >= 0) {
            continue;  // left the tree with its parent, or watched meanwhile
        }
        const Result<WatchTree::Child> child = tree_.addChild(parent, name);
        if (!child) {
            if (child.error().code == ENOSPC) {
                limited_.emplace(parent, name);  // still waiting, already said
            }
            continue;  // anything else: gone, and its removal is reported by its parent's watch
        }
        if (child.value().added == WatchTree::Added::kNew) {
            // Folders below it that the limit still stops say so themselves.
            tree_.scan(child.value().wd, nullptr, problemReporter());
        }
        Change resumed;
        resumed.action = kActionWatchResumed;
        resumed.name = tree_.entryPath(parent, name);
        resumed.isDir = true;
        resumed.reason = LossReason::kWatchLimit;  // watched at last, rather than back
        queue_.push_back(std::move(resumed));
        any = true;
    }
    return any;
}

bool InotifyTranslator::tryReattach() {
    if (!rootGone_ || !fs_.isDirectory(tree_.rootPath())) {
        return false;
    }
    if (!tree_.addRoot()) {
        return false;  // tried again later
    }
    rootGone_ = false;
    if (subtree_) {
        subtreeWatched_ = true;
        tree_.scan(tree_.root(), nullptr, problemReporter());
    }
    Change resumed;
    resumed.action = kActionWatchResumed;
    resumed.isDir = true;
    queue_.push_back(std::move(resumed));
    return true;
}

void InotifyTranslator::readFailed(int code) {
    pushLoss(LossReason::kReadFailed, {}, code);
}

void InotifyTranslator::handle(const InotifyEvent& ev) {
    if (rootGone_) {
        return;
    }
    if (ev.mask & IN_Q_OVERFLOW) {
        flushMove();
        if (checkRootPath()) {
            return;  // the comparison after the re-attach covers what overflowed
        }
        pushLoss(LossReason::kOverflow, {});
        if (subtreeWatched_) {
            // Directories made meanwhile still need their watches.
            tree_.scan(tree_.root(), nullptr, problemReporter());
        }
        return;
    }
    if (moveFrom_ && !((ev.mask & IN_MOVED_TO) && ev.cookie == moveFrom_->cookie)) {
        flushMove();
    }
    // In queue order: nothing the old directory does after it left the path is taken as the watched one's.
    if (tree_.touchesRootPath(ev.wd, ev.name) && checkRootPath()) {
        return;
    }
    if (!tree_.known(ev.wd)) {
        if ((ev.mask & IN_IGNORED) && !limited_.empty()) {
            retryLimited();  // a watch of ours was freed
        }
        return;
    }
    if (ev.wd == tree_.root() && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
        endOfRoot();
        return;
    }
    if (ev.mask & IN_IGNORED) {
        tree_.forget(ev.wd);
        if (!limited_.empty()) {
            retryLimited();
        }
        return;
    }
    if (ev.name.empty()) {
        return;  // a sub-directory's own events: its parent's watch reports them by name
    }
    const std::string& name = ev.name;
    const bool isDir = (ev.mask & IN_ISDIR) != 0;
    if (ev.mask & IN_CREATE) {
        if (tree_.takeScanned(ev.wd, name)) {
            // Already reported by the scan of a new directory; it still needs its watch if it was made anew.
            if (isDir && subtreeWatched_ && tree_.child(ev.wd, name) < 0) {
                watchNewDirectory(ev.wd, name, true);
            }
            return;
        }
        if (wants(isDir)) {
            push(kActionAdded, ev.wd, name, isDir);
        }
        if (isDir && subtreeWatched_) {
            watchNewDirectory(ev.wd, name, true);
        }
    } else if (ev.mask & IN_DELETE) {
        tree_.takeScanned(ev.wd, name);
        if (isDir) {
            unreadable_.erase({ev.wd, name});
            unplaced_.erase({ev.wd, name});
        }
        if (wants(isDir)) {
            push(kActionRemoved, ev.wd, name, isDir);
        }
    } else if (ev.mask & IN_MOVED_FROM) {
        tree_.takeScanned(ev.wd, name);
        moveFrom_ = MoveFrom{ev.wd, name, ev.cookie, isDir};
    } else if (ev.mask & IN_MOVED_TO) {
        onMovedTo(ev.wd, name, ev.cookie, isDir);
    } else if (ev.mask & IN_MODIFY) {
        if (!isDir && (filter_ & kWriteBits)) {
            push(kActionModified, ev.wd, name, isDir);
        }
    } else if (ev.mask & IN_ATTRIB) {
        onAttrib(ev.wd, name, isDir);
    } else if (ev.mask & IN_ACCESS) {
        // Reading a directory (our own scans among others) is not a change to report.
        if (!isDir && (filter_ & kNotifyLastAccess)) {
            push(kActionModified, ev.wd, name, isDir);
        }
    }
}

void InotifyTranslator::onAttrib(int wd, const std::string& name, bool isDir) {
    if (isDir && subtreeWatched_ && unreadable_.erase({wd, name}) != 0) {
        // Tried again; still unreadable, it is remembered (and said) again.
        watchNewDirectory(wd, name, false);
    }
    if (filter_ & kAttribBits) {
        push(kActionModified, wd, name, isDir);
    }
}

void InotifyTranslator::onMovedTo(int wd, const std::string& name, std::uint32_t cookie, bool isDir) {
    if (moveFrom_ && moveFrom_->cookie == cookie) {
        const MoveFrom from = std::move(*moveFrom_);
        moveFrom_.reset();
        const bool fromSeen = tree_.known(from.wd) && (from.wd == tree_.root() || subtree_);
        const bool toSeen = wd == tree_.root() || subtree_;
        // Both halves are queued together, so a read never takes one without the other.
        if (wants(isDir) && fromSeen && toSeen) {
            if (queue_.size() + 2 > maxQueued_) {
                pushLoss(LossReason::kQueueFull, {});
                queue_.back().lost += 1;
            } else {
                queue_.push_back(Change{kActionRenamedOldName, tree_.entryPath(from.wd, from.name), isDir});
                queue_.push_back(Change{kActionRenamedNewName, tree_.entryPath(wd, name), isDir});
            }
        } else if (wants(isDir)) {
            // One half lies where the current read does not look: report what it sees.
            if (tree_.known(from.wd)) {
                push(kActionRemoved, from.wd, from.name, isDir);
            }
            push(kActionAdded, wd, name, isDir);
        }
        if (isDir) {
            // A folder that had no watch yet (made and moved before its creation was read) had its content
            // never told: it is, as a created folder's. One that could not be watched keeps it untold.
            unplaced_.erase({from.wd, from.name});
            const bool untold =
                unreadable_.erase({from.wd, from.name}) == 0 && limited_.erase({from.wd, from.name}) == 0;
            const int moved = tree_.known(from.wd) ? tree_.child(from.wd, from.name) : -1;
            if (moved >= 0) {
                tree_.move(moved, wd, name);
                if (!unplaced_.empty()) {
                    retryUnplaced();
                }
            } else if (subtreeWatched_) {
                watchNewDirectory(wd, name, untold);
            }
        }
        return;
    }
    // Moved in from outside the tree: an addition, and a folder's content as a created folder's (watched
    // first, then scanned): what is made in it before its watch is added is not lost, and every entry that
    // later goes had its creation recorded.
    if (wants(isDir)) {
        push(kActionAdded, wd, name, isDir);
    }
    if (isDir && subtreeWatched_) {
        watchNewDirectory(wd, name, true);
    }
}

// The subtree box was unticked: changes from below the directory (a name with a separator) go. A rename
// with one half below keeps its other half as what the directory itself sees, a removal or an addition.
void InotifyTranslator::dropSubdirChanges() {
    const auto inSubdir = [](const Change& c) { return c.name.find('/') != std::string::npos; };
    std::deque<Change> kept;
    for (std::size_t i = 0; i < queue_.size(); ++i) {
        Change& p = queue_[i];
        const bool pair = p.action == kActionRenamedOldName && i + 1 < queue_.size() &&
                          queue_[i + 1].action == kActionRenamedNewName;
        if (pair && inSubdir(p) != inSubdir(queue_[i + 1])) {
            Change& seen = inSubdir(p) ? queue_[i + 1] : p;
            seen.action = inSubdir(p) ? kActionAdded : kActionRemoved;
            kept.push_back(std::move(seen));
            ++i;
            continue;
        }
        if (!inSubdir(p) || p.isNotice()) {
            kept.push_back(std::move(p));
        }
    }
    queue_ = std::move(kept);
}

}  // namespace tarvex::watch
