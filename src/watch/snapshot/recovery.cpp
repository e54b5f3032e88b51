#include "watch/snapshot/recovery.h"

#include <cerrno>
#include <utility>

#include "watch/change.h"
#include "watch/fs/dir_scan.h"
#include "watch/fs/fs_kind.h"
#include "watch/notify_filter.h"

namespace tarvex::watch {

namespace {

constexpr char kSep = TreeSnapshot::kSeparator;
#ifdef _WIN32
constexpr int kAccessDenied = 5;  // ERROR_ACCESS_DENIED
#else
constexpr int kAccessDenied = EACCES;
#endif

std::string parentOf(const std::string& rel) {
    const std::size_t cut = rel.rfind(kSep);
    return cut == std::string::npos ? std::string() : rel.substr(0, cut);
}

}  // namespace

// Two folders to compare after a batch: the one that holds both (the whole tree, for simplicity).
void Recovery::widen(std::optional<std::string>& rescan, const std::string& dir) {
    if (!rescan) {
        rescan = dir;
    } else if (*rescan != dir) {
        rescan = std::string();
    }
}

Recovery::Recovery(std::string rootPath, bool subtree, std::uint32_t notifyFilter, ArrivingContent arriving)
    : root_(std::move(rootPath)), subtree_(subtree), filter_(notifyFilter), arriving_(arriving) {}

ScanStats Recovery::build(const ScanControl& control) {
    return snapshot_.scan(root_, subtree_, control);
}

bool Recovery::stateOf(const std::string& relPath, EntryState& state) {
    const std::string parent = parentOf(relPath);
    const std::string name = parent.empty() ? relPath : relPath.substr(parent.size() + 1);
    if (parentOpen_ && openParent_ == parent) {
        if (const Result<ListedEntry> found = parentLister_.lookup(name)) {
            state = found.value().state;
            return true;
        }
    }
    // Not found in the folder held open: that folder may have been replaced since, so look again afresh.
    std::string dir = root_;
    if (!parent.empty()) {
        if (dir.empty() || dir.back() != kSep) {
            dir += kSep;
        }
        dir += parent;
    }
    parentLister_ = DirLister();
    parentOpen_ = parentLister_.openRoot(dir).ok();
    openParent_ = parent;
    if (!parentOpen_) {
        return false;
    }
    const Result<ListedEntry> found = parentLister_.lookup(name);
    if (!found) {
        return false;
    }
    state = found.value().state;
    return true;
}

bool Recovery::wants(bool isDir) const {
    return (filter_ & (isDir ? kNotifyDirName : kNotifyFileName)) != 0;
}

void Recovery::appendDifferences(std::vector<Difference> found, std::vector<Change>& out) const {
    for (Difference& d : found) {
        ChangeAction action = kActionAdded;
        bool wanted = false;
        switch (d.kind) {
            case DiffKind::Added:
                action = kActionAdded;
                wanted = wants(d.isDir);
                break;
            case DiffKind::Removed:
                action = kActionRemoved;
                wanted = wants(d.isDir);
                break;
            case DiffKind::Modified:
                action = kActionModified;
                wanted = !d.isDir && (filter_ & (kNotifySize | kNotifyLastWrite)) != 0;
                break;
        }
        if (wanted) {
            out.push_back(Change{action, std::move(d.relPath), d.isDir});
        }
    }
}

void Recovery::compareName(const std::string& relPath, const ScanControl& control, std::vector<Change>& out) {
    // The folder held open may be replaced by what the comparison finds.
    parentLister_ = DirLister();
    parentOpen_ = false;
    appendDifferences(snapshot_.rescan(root_, relPath, subtree_, control), out);
}

// The snapshot holds what the rows have told: an entry it holds already was told (by a comparison, while
// its creation was still queued), and an entry whose folder it does not hold lies below a folder told gone
// (its change was queued before that) or a folder whose kind the filter leaves out. Either way the disk
// says what is there now. A folder taken in counts as empty: its content is told by changes of its own, or
// found by the comparison after the loss that swallowed them.
void Recovery::added(Change c, const ScanControl& control, std::vector<Change>& out,
                     std::optional<std::string>& rescan) {
    const std::optional<EntryState> have = snapshot_.find(c.name);
    const bool oneWatch = arriving_ == ArrivingContent::kListedHere;
    // One watch over the whole tree tells every change in a folder from the moment it is there: one told
    // already needs no second look.
    if (have && have->isDir == c.isDir && (!c.isDir || oneWatch)) {
        return;
    }
    // A folder told already was told by a comparison that may have come before the folder was watched:
    // what changed in it in between gave no change, and the content told is compared again.
    if (have || !snapshot_.holdsFolder(parentOf(c.name))) {
        compareName(c.name, control, out);
        return;
    }
    EntryState state{c.isDir, 0, 0};
    EntryState disk;
    if (stateOf(c.name, disk) && disk.isDir == c.isDir) {
        state = disk;
    }
    // Taken in even when gone again: its removal follows, and must find it.
    snapshot_.noteAdded(c.name, state);
    const bool list = oneWatch && c.isDir && subtree_;
    std::string name = list ? c.name : std::string();
    out.push_back(std::move(c));
    if (list) {
        // The folder's own change says nothing of what it brought: what is in it now is told as added, and
        // the changes still queued for that content find it told.
        compareName(name, control, out);
        if (const ScanStats& stats = snapshot_.lastStats(); stats.unreadable != 0) {
            // Not read to its end (held open by another program a moment, no permission): what it brought
            // is not known. Said, and compared again once the batch is recorded.
            Change loss{
                kActionChangesLost, name, true,
                stats.firstError == kAccessDenied ? LossReason::kNoPermission : LossReason::kReadFailed};
            loss.systemCode = static_cast<std::uint32_t>(stats.firstError);
            out.push_back(std::move(loss));
            widen(rescan, name);
        }
    }
}

void Recovery::removed(Change c, std::vector<Change>& out) {
    const std::optional<EntryState> have = snapshot_.find(c.name);
    if (!have) {
        return;  // told gone already
    }
    snapshot_.noteRemoved(c.name);
    c.isDir = have->isDir;
    out.push_back(std::move(c));
}

void Recovery::modified(Change c, std::vector<Change>& out) {
    const std::optional<EntryState> have = snapshot_.find(c.name);
    if (!have) {
        if (!wants(c.isDir)) {
            // The filter leaves out the names of its kind: its creation is never told, so the rows hold
            // nothing it could contradict.
            out.push_back(std::move(c));
        }
        return;  // told gone already, or not yet there: its creation, when it comes, says it
    }
    EntryState state;
    if (stateOf(c.name, state) && state.isDir == have->isDir) {
        snapshot_.noteModified(c.name, state);
    }
    // Always recorded: a write after the comparison is a change of its own.
    out.push_back(std::move(c));
}

void Recovery::renamed(Change from, Change to, const ScanControl& control, std::vector<Change>& out) {
    const std::optional<EntryState> haveFrom = snapshot_.find(from.name);
    const std::optional<EntryState> haveTo = snapshot_.find(to.name);
    const bool intoHeld = snapshot_.holdsFolder(parentOf(to.name));
    if (haveFrom && intoHeld && haveTo && !haveFrom->isDir && !haveTo->isDir) {
        // A file renamed over another: that one goes first.
        snapshot_.noteRemoved(to.name);
        out.push_back(Change{kActionRemoved, to.name, false});
    } else if (!haveFrom || !intoHeld || haveTo) {
        // Does not fit what the rows told (queued before a comparison that recorded part of it): the old
        // name goes if it is still held, and the new one is compared with the disk, with its content.
        if (haveFrom) {
            snapshot_.noteRemoved(from.name);
            out.push_back(Change{kActionRemoved, std::move(from.name), haveFrom->isDir});
        }
        compareName(to.name, control, out);
        return;
    }
    snapshot_.noteRenamed(from.name, to.name);
    from.isDir = to.isDir = haveFrom->isDir;
    out.push_back(std::move(from));
    out.push_back(std::move(to));
}

std::optional<std::string> Recovery::apply(std::vector<Change>& changes, const ScanControl& control) {
    std::optional<std::string> rescan;
    std::vector<Change> out = std::move(untold_);
    untold_.clear();
    out.reserve(out.size() + changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Change& c = changes[i];
        switch (c.action) {
            case kActionAdded:
            case kActionRenamedNewName:  // without its first half: an addition
                added(std::move(c), control, out, rescan);
                break;
            case kActionRemoved:
                removed(std::move(c), out);
                break;
            case kActionModified:
                modified(std::move(c), out);
                break;
            case kActionRenamedOldName:
                if (i + 1 < changes.size() && changes[i + 1].action == kActionRenamedNewName) {
                    renamed(std::move(c), std::move(changes[i + 1]), control, out);
                    ++i;
                } else {
                    removed(std::move(c), out);  // without its second half: a removal
                }
                break;
            case kActionChangesLost:
                switch (c.reason) {
                    case LossReason::kDirectoryLoop:
                    case LossReason::kRootGone:
                        break;  // nothing was missed there, or nothing is there to compare
                    case LossReason::kReadFailed:
                        if (!readLostToDroppedShare(static_cast<int>(c.systemCode))) {
                            widen(rescan, std::string());
                        }  // else compared when the share answers again
                        break;
                    case LossReason::kWatchLimit:
                    case LossReason::kNoPermission:
                        widen(rescan, c.name);
                        break;
                    default:
                        widen(rescan, std::string());
                        break;
                }
                out.push_back(std::move(c));
                break;
            case kActionWatchResumed:
                widen(rescan, c.name);  // the watched folder back (""), or a folder watched at last
                out.push_back(std::move(c));
                break;
            case kActionPolled:
                out.push_back(std::move(c));  // the poller's own row: it compared already
                break;
        }
    }
    // No folder stays open between batches: an open folder would hold back the report of its deletion.
    parentLister_ = DirLister();
    parentOpen_ = false;
    changes = std::move(out);
    return rescan;
}

void Recovery::followSubtree(bool subtree, const ScanControl& control) {
    if (subtree != subtree_) {
        subtree_ = subtree;
        appendDifferences(snapshot_.followSubtree(subtree, root_, control), untold_);
    }
}

std::vector<Change> Recovery::recover(const std::string& relDir, const ScanControl& control) {
    std::vector<Change> out;
    appendDifferences(snapshot_.rescan(root_, relDir, subtree_, control), out);
    return out;
}

}  // namespace tarvex::watch
