#include "watch/recovery.h"

#include <algorithm>
#include <utility>

#include "watch/change.h"
#include "watch/dir_scan.h"
#include "watch/notify_filter.h"

namespace tarvex::watch {

namespace {

constexpr char kSep = TreeSnapshot::kSeparator;

// FNV-1a: the same on every system. Two paths that share a hash can only hide a change whose path also
// was recorded by a comparison a moment before, which 64 bits make negligible.
std::uint64_t pathKey(const std::string& rel) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : rel) {
        h = (h ^ static_cast<unsigned char>(c)) * 0x100000001b3ull;
    }
    return h;
}

std::string parentOf(const std::string& rel) {
    const std::size_t cut = rel.rfind(kSep);
    return cut == std::string::npos ? std::string() : rel.substr(0, cut);
}

}  // namespace

Recovery::Recovery(std::string rootPath, bool subtree, std::uint32_t notifyFilter)
    : root_(std::move(rootPath)), subtree_(subtree), filter_(notifyFilter) {}

ScanStats Recovery::build(const ScanControl& control) {
    return snapshot_.scan(root_, subtree_, control);
}

bool Recovery::stateOf(const std::string& relPath, EntryState& state) {
    const std::string parent = parentOf(relPath);
    const std::string name = parent.empty() ? relPath : relPath.substr(parent.size() + 1);
    int error = 0;
    ListedEntry entry;
    if (parentOpen_ && openParent_ == parent && parentLister_.lookup(name, entry, error)) {
        state = entry.state;
        return true;
    }
    // Not found in the folder held open: that folder may have been replaced since, so look again afresh.
    {
        std::string dir = root_;
        if (!parent.empty()) {
            if (dir.empty() || dir.back() != kSep) {
                dir += kSep;
            }
            dir += parent;
        }
        parentLister_ = DirLister();
        parentOpen_ = parentLister_.openRoot(dir, error);
        openParent_ = parent;
        if (!parentOpen_) {
            return false;
        }
    }
    if (!parentLister_.lookup(name, entry, error)) {
        return false;
    }
    state = entry.state;
    return true;
}

// An entry the snapshot should know, with its state; folders above it that the snapshot lacks (made while
// their kind was not watched) come first. Nothing is taken in silently from the disk: a folder counts as
// empty until its content is reported, so an entry whose report a later loss swallows is still found by the
// comparison after that loss. (The content of a folder moved in, never reported, is then found too.)
void Recovery::takeIn(const std::string& relPath) {
    std::vector<std::string> missing{relPath};
    for (std::string up = parentOf(relPath); !up.empty() && !snapshot_.find(up); up = parentOf(up)) {
        missing.push_back(up);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        EntryState state;
        if (!stateOf(*it, state)) {
            return;  // gone again: its removal follows
        }
        snapshot_.noteAdded(*it, state);
    }
}

bool Recovery::repeats(const std::string& relPath, Recorded kind) {
    if (recovered_.empty()) {
        return false;
    }
    const auto it = recovered_.find(pathKey(relPath));
    if (it == recovered_.end()) {
        return false;
    }
    const bool same = it->second == kind;
    recovered_.erase(it);
    return same;
}

std::optional<std::string> Recovery::apply(std::vector<Change>& changes) {
    std::optional<std::string> rescan;
    std::vector<bool> repeated(changes.size(), false);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const Change& c = changes[i];
        const std::string& rel = c.name;
        switch (c.action) {
            case kActionAdded:
                repeated[i] = repeats(rel, Recorded::kAdded);
                takeIn(rel);
                break;
            case kActionRemoved:
                repeated[i] = repeats(rel, Recorded::kRemoved);
                snapshot_.noteRemoved(rel);
                break;
            case kActionModified: {
                // Always recorded: a write after the comparison is a change of its own.
                EntryState state;
                if (stateOf(rel, state)) {
                    snapshot_.noteModified(rel, state);
                }
                break;
            }
            case kActionRenamedOldName:
                if (i + 1 < changes.size() && changes[i + 1].action == kActionRenamedNewName) {
                    // A rename the comparison already recorded as a removal and an addition.
                    const std::string& to = changes[i + 1].name;
                    const bool gone = repeats(rel, Recorded::kRemoved);
                    const bool added = repeats(to, Recorded::kAdded);
                    repeated[i] = repeated[i + 1] = gone && added;
                    snapshot_.noteRenamed(rel, to);
                    ++i;
                }
                break;
            case kActionRenamedNewName:
                // Without its first half: an addition.
                repeated[i] = repeats(rel, Recorded::kAdded);
                takeIn(rel);
                break;
            case kActionChangesLost:
                switch (c.reason) {
                    case LossReason::kDirectoryLoop:
                    case LossReason::kRootGone:
                        break;  // nothing was missed there, or nothing is there to compare
                    case LossReason::kWatchLimit:
                    case LossReason::kNoPermission:
                        rescan = rel;
                        break;
                    default:
                        rescan = std::string();
                        break;
                }
                break;
            case kActionWatchResumed:
                rescan = std::string();
                break;
        }
    }
    // No folder stays open between batches: an open folder would hold back the report of its deletion.
    parentLister_ = DirLister();
    parentOpen_ = false;
    if (std::find(repeated.begin(), repeated.end(), true) != repeated.end()) {
        std::size_t kept = 0;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            if (!repeated[i]) {
                if (kept != i) {
                    changes[kept] = std::move(changes[i]);
                }
                ++kept;
            }
        }
        changes.resize(kept);
    }
    return rescan;
}

std::vector<Change> Recovery::recover(const std::string& relDir, const ScanControl& control) {
    std::vector<Change> out;
    for (Difference& d : snapshot_.rescan(root_, relDir, subtree_, control)) {
        // Remembered whatever the filter: a change of an entry the filter leaves out never comes anyway.
        const std::uint64_t key = pathKey(d.relPath);
        if (d.kind == DiffKind::Modified) {
            recovered_.erase(key);
        } else {
            recovered_[key] = d.kind == DiffKind::Added ? Recorded::kAdded : Recorded::kRemoved;
        }
        ChangeAction action = kActionAdded;
        bool wanted = false;
        switch (d.kind) {
            case DiffKind::Added:
                action = kActionAdded;
                wanted = (filter_ & (d.isDir ? kNotifyDirName : kNotifyFileName)) != 0;
                break;
            case DiffKind::Removed:
                action = kActionRemoved;
                wanted = (filter_ & (d.isDir ? kNotifyDirName : kNotifyFileName)) != 0;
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
    return out;
}

}  // namespace tarvex::watch
