#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tarvex::watch {

// The notification buffer's size: one more than 4096 bytes.
inline constexpr std::uint32_t kNotifyBufferSize = 4097;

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

}  // namespace tarvex::watch
