#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::watch {

// What happened: the system's action codes 1..5 (Windows' FILE_ACTION_*), and two of our own for what a
// source could not deliver.
enum ChangeAction : std::uint32_t {
    kActionAdded = 1,
    kActionRemoved = 2,
    kActionModified = 3,
    kActionRenamedOldName = 4,
    kActionRenamedNewName = 5,
    // Changes in the named directory (the whole subtree below it) were missed.
    kActionChangesLost = 0x100,
    // The watched directory is there again and watched anew (its content is unknown); with the reason
    // kWatchLimit, a folder left unwatched for the watch limit is watched at last.
    kActionWatchResumed = 0x101,
    // The named folder's file system does not report others' changes: it is compared with the snapshot
    // every `intervalSeconds` from now on.
    kActionPolled = 0x102,
};

// Who tells what a folder holds when it arrives in the tree with content (moved in, or filled before the
// source came to it).
enum class ArrivingContent {
    kToldByReader,  // the source lists each new folder as it watches it, and tells what it finds (inotify)
    kListedHere,    // one watch over the whole tree names the folder alone (Windows): the recovery lists it
};

// Why changes were missed.
enum class LossReason : std::uint32_t {
    kOverflow = 1,    // the system's queue of changes overflowed (a 0-byte completion, ERROR_NOTIFY_ENUM_DIR)
    kQueueFull = 2,   // the source's own queue of changes was full
    kWatchLimit = 3,  // a directory could not be watched: the system's limit of watches is reached
    kNoPermission = 4,   // a directory could not be watched or read: access denied
    kReadFailed = 5,     // reading changes failed with a system error
    kRootGone = 6,       // the watched directory was deleted, moved away or unmounted
    kDirectoryLoop = 7,  // a directory reached a second time (bind mount, loop): watched once, not descended
};

// One change as a source hands it over.
struct Change {
    ChangeAction action = kActionAdded;
    // Relative to the watched directory, in the system's own name bytes: Linux as the file system spells
    // them, '/' between parts; Windows the UTF-8 of the system's UTF-16, '\\' between parts. For a loss or
    // a resumption the directory concerned, "" for the watched directory itself.
    std::string name;
    // The entry's kind as the system reported it: a removed or renamed-away entry keeps the kind it had.
    bool isDir = false;
    // kActionChangesLost only: why, how many changes (0 when not known), the system error (0 when none).
    LossReason reason{};
    std::uint64_t lost = 0;
    std::uint32_t systemCode = 0;
    std::uint32_t intervalSeconds = 0;  // kActionPolled only

    bool isNotice() const {
        return action == kActionChangesLost || action == kActionWatchResumed || action == kActionPolled;
    }
    bool operator==(const Change&) const = default;
};

// Most changes one batch hands over.
inline constexpr std::size_t kMaxBatchChanges = 4096;

// The changes of one batch of a source, in order. A rename's two halves are never split; a loss or a
// resumption is the last change of its batch, so the session can compare with the disk right after it.
struct ChangeBatch {
    std::vector<Change> changes;
    // The source may still hold changes from before this batch (it handed over at least half of what
    // one batch takes).
    bool full = false;
};

// Action names for the codes 1..5; index 0 is code 1.
inline constexpr std::array<std::string_view, 5> ActionNames = {"ADDED", "DELETED", "MODIFIED", "RENAME...",
                                                                "RENAMED"};

// The action name of a code, or an empty view for a code outside 1..5 (never reads outside the table).
constexpr std::string_view actionName(std::uint32_t action) {
    return action < 1 || action > ActionNames.size() ? std::string_view() : ActionNames[action - 1];
}

// A change's name as a row shows it: in the system code page (Linux: the bytes as they are; Windows: the
// UTF-8 name converted to the ANSI code page, a character it lacks as "?").
std::string rowName(std::string_view systemName);

}  // namespace tarvex::watch
