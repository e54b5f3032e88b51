#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarvex::watch {

// The notification buffer's size. Large enough for the longest record the system can report (a relative
// name of 4,096 bytes is up to 8 KB of UTF-16, plus the record's header) and for a burst of short records, so
// that no change is ever dropped for lack of room.
inline constexpr std::uint32_t kNotifyBufferSize = 64 * 1024;

// The change record layout (little-endian, records start on 4-byte boundaries):
//   0 NextEntryOffset (u32, 0 = last)   4 Action (u32, 1..5)   8 FileNameLength (u32, bytes)   12 FileName
//   (UTF-16LE)
inline constexpr std::size_t kRecordHeaderSize = 12;

enum ChangeAction : std::uint32_t {
    kActionAdded = 1,
    kActionRemoved = 2,
    kActionModified = 3,
    kActionRenamedOldName = 4,
    kActionRenamedNewName = 5,
};

// Action names for the codes 1..5; index 0 is code 1.
inline constexpr std::array<std::string_view, 5> ActionNames = {"ADDED", "DELETED", "MODIFIED", "RENAME...",
                                                                "RENAMED"};

// The action name of a code, or an empty view for a code outside 1..5 (never reads outside the table).
std::string_view actionName(std::uint32_t action);

// Walks the chain of records from the first byte along NextEntryOffset and calls `onRecord` once per record
// with its action name and its name converted afresh to the system code page, in buffer order. A record whose
// action code is outside 1..5 (the all-zero record of an empty completion) is passed over. A record or offset
// that would reach past `size` ends the walk. An exception from `onRecord` ends the walk and passes on.
void decodeNotifications(
    const std::uint8_t* buffer, std::size_t size,
    const std::function<void(std::string_view action, const std::string& name)>& onRecord);

// Builds records in the same layout (tests and the Linux reader): appends one record to `out`, padding the
// previous record to a 4-byte boundary and linking it. Returns false, leaving `out` unchanged, when the
// record would not fit into `capacity` bytes.
bool appendChangeRecord(std::string& out, std::size_t& lastRecordStart, std::uint32_t action,
                        std::u16string_view name, std::size_t capacity = kNotifyBufferSize);

// --- The extended change record layout (FILE_NOTIFY_EXTENDED_INFORMATION) ---------------------------------
// Little-endian, each record starting on an 8-byte boundary:
//    0 NextEntryOffset (u32, 0 = last)   4 Action (u32)   8 CreationTime   16 LastModificationTime
//   24 LastChangeTime   32 LastAccessTime   40 AllocatedLength   48 FileSize (i64 each)   56 FileAttributes
//   (u32) 60 ReparsePointTag (u32)   64 FileId   72 ParentFileId (i64 each)   80 FileNameLength (u32, bytes)
//   84 FileName (UTF-16LE)
// FileAttributes carries the directory bit of the entry as it was when the change happened, so a deleted or
// renamed-away entry keeps its true kind.
inline constexpr std::size_t kExtRecordHeaderSize = 84;
inline constexpr std::size_t kExtOffsetFileSize = 48;
inline constexpr std::size_t kExtOffsetAttributes = 56;
inline constexpr std::size_t kExtOffsetReparseTag = 60;
inline constexpr std::size_t kExtOffsetFileId = 64;
inline constexpr std::size_t kExtOffsetNameLength = 80;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;

// Our own action codes beside the system's 1..5, for what a change reader could not deliver. A record with
// one of them names a directory relative to the watched one ("" for the watched directory itself):
//   kActionChangesLost: changes in that directory (the whole subtree below it) were missed. ReparsePointTag
//     holds the LossReason, FileSize how many changes were lost (0: not known), FileId the system error code
//     of a failed read or watch (0: none).
//   kActionWatchResumed: the watched directory is there again and watched anew (its content is unknown).
inline constexpr std::uint32_t kActionChangesLost = 0x100;
inline constexpr std::uint32_t kActionWatchResumed = 0x101;

enum class LossReason : std::uint32_t {
    kOverflow = 1,    // the system's queue of changes overflowed (a 0-byte completion, ERROR_NOTIFY_ENUM_DIR)
    kQueueFull = 2,   // the reader's own queue of changes was full
    kWatchLimit = 3,  // a directory could not be watched: the system's limit of watches is reached
    kNoPermission = 4,   // a directory could not be watched or read: access denied
    kReadFailed = 5,     // reading changes failed with a system error
    kRootGone = 6,       // the watched directory was deleted, moved away or unmounted
    kDirectoryLoop = 7,  // a directory reached a second time (bind mount, loop): watched once, not descended
};

// One decoded record of the extended layout.
struct ChangeNotice {
    std::uint32_t action = 0;      // 1..5, kActionChangesLost or kActionWatchResumed
    std::string_view actionName;   // the ActionNames entry for 1..5, empty otherwise
    std::u16string wideName;       // as the record holds it
    std::string name;              // converted to the system code page
    bool isDir = false;            // the directory bit of FileAttributes
    LossReason reason{};           // kActionChangesLost only
    std::uint64_t lost = 0;        // kActionChangesLost: how many changes, 0 when not known
    std::uint32_t systemCode = 0;  // kActionChangesLost: the system error code, 0 when none
};

// Walks the chain of extended records from the first byte along NextEntryOffset and calls `onRecord` once per
// record in buffer order. Records with an action outside 1..5 and the two codes of our own (the all-zero
// record of an empty completion) are passed over; a record or offset that would reach past `size` ends the
// walk; an exception from `onRecord` ends the walk and passes on.
void decodeExtendedNotifications(const std::uint8_t* buffer, std::size_t size,
                                 const std::function<void(const ChangeNotice&)>& onRecord);

// What the encoder writes for one record. Only the fields of this layout that the program reads are kept.
struct ExtRecord {
    std::uint32_t action = 0;
    std::u16string_view name;
    bool isDir = false;
    std::uint64_t fileSize = 0;    // the lost count of a kActionChangesLost record
    std::uint32_t reparseTag = 0;  // the LossReason of a kActionChangesLost record
    std::uint64_t fileId = 0;      // the system error code of a kActionChangesLost record
};

// The bytes one record takes at the end of `used` bytes, alignment included.
std::size_t extendedRecordEnd(std::size_t used, std::size_t nameUnits);

// Appends one extended record to `out`, padding the previous one to an 8-byte boundary and linking it.
// Returns false, leaving `out` unchanged, when the record would not fit into `capacity` bytes.
bool appendExtendedRecord(std::string& out, std::size_t& lastRecordStart, const ExtRecord& record,
                          std::size_t capacity = kNotifyBufferSize);

}  // namespace tarvex::watch
