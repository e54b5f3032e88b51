/*
 * Reads and writes the two little-endian change record layouts byte by byte, so nothing depends on
 * the host's byte order or alignment. Each decoder walks the chain from offset 0 along
 * NextEntryOffset and checks every header and name against size before reading it. Each encoder
 * appends one record at the next aligned offset and links the previous record to it, with
 * lastRecordStart carried between calls as the start of the last record in out.
 */
#include "watch/change_record.h"

#include <cstring>

#include "platform/codepage.h"

namespace tarvex::watch {

namespace {

// Little-endian: p[0] is the lowest byte, so the bytes 10 00 00 00 give 16.
std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint64_t readU64(const std::uint8_t* p) {
    return static_cast<std::uint64_t>(readU32(p)) | static_cast<std::uint64_t>(readU32(p + 4)) << 32;
}

void writeU32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
}

void writeU64(std::string& out, std::size_t at, std::uint64_t v) {
    writeU32(out, at, static_cast<std::uint32_t>(v & 0xFFFFFFFFu));
    writeU32(out, at + 4, static_cast<std::uint32_t>(v >> 32));
}

// A record's name: UTF-16LE code units, read from or written to the bytes after its header.
std::u16string readName(const std::uint8_t* p, std::size_t units) {
    std::u16string wide(units, u'\0');
    for (std::size_t i = 0; i < units; ++i) {
        // Two bytes per unit, low byte first; because callers pass nameBytes / 2, a name with an
        // odd byte count loses its last byte.
        wide[i] = static_cast<char16_t>(p[2 * i] | p[2 * i + 1] << 8);
    }
    return wide;
}

void writeName(std::string& out, std::size_t at, std::u16string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        out[at + 2 * i] = static_cast<char>(name[i] & 0xFF);
        out[at + 2 * i + 1] = static_cast<char>(name[i] >> 8);
    }
}

std::size_t alignUp8(std::size_t n) {
    return (n + 7) & ~static_cast<std::size_t>(7);
}

}  // namespace

std::string_view actionName(std::uint32_t action) {
    if (action < 1 || action > ActionNames.size()) {
        return {};
    }
    return ActionNames[action - 1];
}

void decodeNotifications(
    const std::uint8_t* buffer, std::size_t size,
    const std::function<void(std::string_view action, const std::string& name)>& onRecord) {
    std::size_t pos = 0;
    for (;;) {
        // Checked first so that size - pos - kRecordHeaderSize below cannot wrap around.
        if (pos + kRecordHeaderSize > size) {
            return;
        }
        const std::uint8_t* rec = buffer + pos;
        const std::uint32_t next = readU32(rec);
        const std::uint32_t action = readU32(rec + 4);
        const std::uint32_t nameBytes = readU32(rec + 8);
        // The name must end inside the buffer; a record that claims more ends the walk before any
        // of its bytes are read.
        if (nameBytes > size - pos - kRecordHeaderSize) {
            return;
        }
        const std::string_view name = actionName(action);
        if (!name.empty()) {
            onRecord(name, wideToAnsi(readName(rec + kRecordHeaderSize, nameBytes / 2)));
        }
        // 0 marks the last record; an offset reaching past the buffer's end also ends the walk, so
        // pos never passes size.
        if (next == 0 || next > size - pos) {
            return;
        }
        pos += next;
    }
}

bool appendChangeRecord(std::string& out, std::size_t& lastRecordStart, std::uint32_t action,
                        std::u16string_view name, std::size_t capacity) {
    // The next 4-byte boundary: with 22 bytes used the record starts at 24 and ends at 24 + 12 + 2
    // * units.
    const std::size_t start = out.empty() ? 0 : (out.size() + 3) & ~static_cast<std::size_t>(3);
    const std::size_t end = start + kRecordHeaderSize + name.size() * 2;
    // Checked before out is touched, so a record that does not fit leaves out and lastRecordStart
    // as they were.
    if (end > capacity) {
        return false;
    }
    if (!out.empty()) {
        // Links the previous record to this one: the offset is the distance between the two
        // starts, padding included.
        writeU32(out, lastRecordStart, static_cast<std::uint32_t>(start - lastRecordStart));
    }
    // Zero-fills the padding and the new record; its NextEntryOffset stays 0 until another record
    // is appended.
    out.resize(end, '\0');
    writeU32(out, start, 0);
    writeU32(out, start + 4, action);
    writeU32(out, start + 8, static_cast<std::uint32_t>(name.size() * 2));
    writeName(out, start + kRecordHeaderSize, name);
    lastRecordStart = start;
    return true;
}

void decodeExtendedNotifications(const std::uint8_t* buffer, std::size_t size,
                                 const std::function<void(const ChangeNotice&)>& onRecord) {
    std::size_t pos = 0;
    for (;;) {
        if (pos + kExtRecordHeaderSize > size) {
            return;
        }
        const std::uint8_t* rec = buffer + pos;
        const std::uint32_t next = readU32(rec);
        const std::uint32_t action = readU32(rec + 4);
        const std::uint32_t nameBytes = readU32(rec + kExtOffsetNameLength);
        if (nameBytes > size - pos - kExtRecordHeaderSize) {
            return;
        }
        const std::string_view known = actionName(action);
        // The two codes of our own are kept even though actionName gives them no name; every other
        // code outside 1..5 is passed over.
        if (!known.empty() || action == kActionChangesLost || action == kActionWatchResumed) {
            ChangeNotice notice;
            notice.action = action;
            notice.actionName = known;
            notice.wideName = readName(rec + kExtRecordHeaderSize, nameBytes / 2);
            notice.name = wideToAnsi(notice.wideName);
            notice.isDir = (readU32(rec + kExtOffsetAttributes) & kFileAttributeDirectory) != 0;
            if (action == kActionChangesLost) {
                // Only a loss record reads a reason, a count and an error code, from fields whose
                // system meaning is reused; the error code keeps just the field's low 32 bits.
                notice.reason = static_cast<LossReason>(readU32(rec + kExtOffsetReparseTag));
                notice.lost = readU64(rec + kExtOffsetFileSize);
                notice.systemCode = static_cast<std::uint32_t>(readU64(rec + kExtOffsetFileId));
            }
            onRecord(notice);
        }
        if (next == 0 || next > size - pos) {
            return;
        }
        pos += next;
    }
}

std::size_t extendedRecordEnd(std::size_t used, std::size_t nameUnits) {
    // The same rule as appendExtendedRecord: used 90 with 3 units gives 96 + 84 + 6 = 186, and
    // nothing used starts at 0.
    return (used == 0 ? 0 : alignUp8(used)) + kExtRecordHeaderSize + nameUnits * 2;
}

bool appendExtendedRecord(std::string& out, std::size_t& lastRecordStart, const ExtRecord& record,
                          std::size_t capacity) {
    const std::size_t start = out.empty() ? 0 : alignUp8(out.size());
    const std::size_t end = start + kExtRecordHeaderSize + record.name.size() * 2;
    if (end > capacity) {
        return false;
    }
    if (!out.empty()) {
        writeU32(out, lastRecordStart, static_cast<std::uint32_t>(start - lastRecordStart));
    }
    out.resize(end, '\0');
    writeU32(out, start, 0);
    writeU32(out, start + 4, record.action);
    writeU64(out, start + kExtOffsetFileSize, record.fileSize);
    // A file gets an attribute value without the directory bit, so the decoder reads isDir back as
    // false.
    writeU32(out, start + kExtOffsetAttributes, record.isDir ? kFileAttributeDirectory : 0x80);
    writeU32(out, start + kExtOffsetReparseTag, record.reparseTag);
    writeU64(out, start + kExtOffsetFileId, record.fileId);
    writeU32(out, start + kExtOffsetNameLength, static_cast<std::uint32_t>(record.name.size() * 2));
    writeName(out, start + kExtRecordHeaderSize, record.name);
    lastRecordStart = start;
    return true;
}

}  // namespace tarvex::watch
