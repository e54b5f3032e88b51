#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tarvex::watch {

// The records ReadDirectoryChangesW and ReadDirectoryChangesExW write into a read's buffer. Only the
// Windows change reader reads them; the layouts are plain bytes, so the parser is tested and fuzzed on
// every system.
//
// FILE_NOTIFY_INFORMATION (little-endian, records on 4-byte boundaries):
//    0 NextEntryOffset (u32, 0 = last)   4 Action (u32, 1..5)   8 FileNameLength (u32, bytes)
//   12 FileName (UTF-16LE)
// FILE_NOTIFY_EXTENDED_INFORMATION (records on 8-byte boundaries):
//    0 NextEntryOffset   4 Action   8..55 times and lengths   56 FileAttributes (u32)   60 ReparsePointTag
//   64 FileId   72 ParentFileId   80 FileNameLength (u32, bytes)   84 FileName (UTF-16LE)
inline constexpr std::size_t kRecordHeaderSize = 12;
inline constexpr std::size_t kExtRecordHeaderSize = 84;
inline constexpr std::size_t kExtOffsetAttributes = 56;
inline constexpr std::size_t kExtOffsetNameLength = 80;
inline constexpr std::uint32_t kFileAttributeDirectory = 0x10;

// One record as the system wrote it.
struct NotifyRecord {
    std::uint32_t action = 0;  // 1..5
    std::u16string name;       // relative, as the record holds it
    bool isDir = false;        // the directory bit of FileAttributes (extended records only)
};

// Walks the chain of records from the first byte along NextEntryOffset and appends each record whose action
// is 1..5 to `out`, in buffer order. A record with another action (the all-zero record of an empty
// completion among them) is passed over; a record or an offset that would reach past `bytes` ends the walk;
// a name of odd byte length loses its half unit. Nothing outside `bytes` is ever read.
void parseNotifyRecords(const std::uint8_t* buffer, std::size_t bytes, bool extended,
                        std::vector<NotifyRecord>& out);

}  // namespace tarvex::watch
