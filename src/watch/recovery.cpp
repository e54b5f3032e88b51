#include "watch/recovery.h"

#include <utility>

#include "platform/codepage.h"
#include "watch/change_record.h"
#include "watch/dir_scan.h"
#include "watch/notify_filter.h"

namespace tarvex::watch {

namespace {

constexpr char kSep = TreeSnapshot::kSeparator;

// Record names (system code page) and the snapshot's names (the system's own bytes: Linux the raw bytes,
// Windows UTF-8) are the same on Linux.
std::string nativeName(const ChangeNotice& n) {
#ifdef _WIN32
    return wideToCodePage(n.wideName, "65001");
#else
    return n.name;
#endif
}

std::string hostName(const std::string& native) {
#ifdef _WIN32
    return wideToAnsi(codePageToWide(native, "65001"));
#else
    return native;
#endif
}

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

bool Recovery::stateOf(const std::string& relPath, EntryState& state) const {
    const std::string parent = parentOf(relPath);
    const std::string name = parent.empty() ? relPath : relPath.substr(parent.size() + 1);
    std::string dir = root_;
    if (!parent.empty()) {
        if (dir.empty() || dir.back() != kSep) {
            dir += kSep;
        }
        dir += parent;
    }
    DirLister lister;
    int error = 0;
    ListedEntry entry;
    if (!lister.openRoot(dir, error) || !lister.lookup(name, entry, error)) {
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

std::optional<std::string> Recovery::apply(const std::uint8_t* buffer, std::size_t size,
                                           std::vector<bool>& repeated) {
    repeated.clear();
    std::optional<std::string> rescan;
    std::optional<std::string> renamedFrom;
    std::size_t renamedFromIndex = 0;
    decodeExtendedNotifications(buffer, size, [&](const ChangeNotice& n) {
        const std::string rel = nativeName(n);
        repeated.push_back(false);
        switch (n.action) {
            case kActionAdded:
                repeated.back() = repeats(rel, Recorded::kAdded);
                takeIn(rel);
                break;
            case kActionRemoved:
                repeated.back() = repeats(rel, Recorded::kRemoved);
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
                renamedFrom = rel;
                renamedFromIndex = repeated.size() - 1;
                break;
            case kActionRenamedNewName:
                if (renamedFrom) {
                    // A rename the comparison already recorded as a removal and an addition.
                    const bool gone = repeats(*renamedFrom, Recorded::kRemoved);
                    const bool added = repeats(rel, Recorded::kAdded);
                    if (gone && added) {
                        repeated[renamedFromIndex] = true;
                        repeated.back() = true;
                    }
                    snapshot_.noteRenamed(*renamedFrom, rel);
                    renamedFrom.reset();
                } else {
                    repeated.back() = repeats(rel, Recorded::kAdded);
                    takeIn(rel);
                }
                break;
            case kActionChangesLost:
                switch (n.reason) {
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
                rescan = rel;  // the watched folder back (""), or a folder watched at last
                break;
            default:
                break;
        }
    });
    return rescan;
}

std::vector<RecoveredChange> Recovery::recover(const std::string& relDir, const ScanControl& control) {
    std::vector<RecoveredChange> out;
    for (Difference& d : snapshot_.rescan(root_, relDir, subtree_, control)) {
        // Remembered whatever the filter: a change of an entry the filter leaves out never comes anyway.
        const std::uint64_t key = pathKey(d.relPath);
        if (d.kind == DiffKind::Modified) {
            recovered_.erase(key);
        } else {
            recovered_[key] = d.kind == DiffKind::Added ? Recorded::kAdded : Recorded::kRemoved;
        }
        std::string_view action;
        bool wanted = false;
        switch (d.kind) {
            case DiffKind::Added:
                action = "ADDED";
                wanted = (filter_ & (d.isDir ? kNotifyDirName : kNotifyFileName)) != 0;
                break;
            case DiffKind::Removed:
                action = "DELETED";
                wanted = (filter_ & (d.isDir ? kNotifyDirName : kNotifyFileName)) != 0;
                break;
            case DiffKind::Modified:
                action = "MODIFIED";
                wanted = !d.isDir && (filter_ & (kNotifySize | kNotifyLastWrite)) != 0;
                break;
        }
        if (wanted) {
            out.push_back(RecoveredChange{action, hostName(d.relPath), d.isDir});
        }
    }
    return out;
}

}  // namespace tarvex::watch
