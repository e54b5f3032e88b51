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

std::optional<std::string> Recovery::apply(const std::uint8_t* buffer, std::size_t size) {
    std::optional<std::string> rescan;
    std::optional<std::string> renamedFrom;
    decodeExtendedNotifications(buffer, size, [&](const ChangeNotice& n) {
        const std::string rel = nativeName(n);
        switch (n.action) {
            case kActionAdded:
                takeIn(rel);
                break;
            case kActionRemoved:
                snapshot_.noteRemoved(rel);
                break;
            case kActionModified: {
                EntryState state;
                if (stateOf(rel, state)) {
                    snapshot_.noteModified(rel, state);
                }
                break;
            }
            case kActionRenamedOldName:
                renamedFrom = rel;
                break;
            case kActionRenamedNewName:
                if (renamedFrom) {
                    snapshot_.noteRenamed(*renamedFrom, rel);
                    renamedFrom.reset();
                } else {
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
                rescan = std::string();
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
