/*
 * Decodes the records a directory change read leaves in its buffer into NotifyRecord values,
 * stepping from record to record by each one's next offset. Every field is read byte by byte as
 * little-endian, and every step is checked against `bytes` before it is taken, so any count, zero
 * included, ends the walk cleanly.
 */
#include "watch/win/notify_records.h"

namespace tarvex::watch {

namespace {

// Assembled from single bytes, so neither the host's byte order nor the alignment of `p` matters.
std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

void parseNotifyRecords(const std::uint8_t* buffer, std::size_t bytes, bool extended,
                        std::vector<NotifyRecord>& out) {
    const std::size_t header = extended ? kExtRecordHeaderSize : kRecordHeaderSize;
    const std::size_t nameLengthAt = extended ? kExtOffsetNameLength : 8;
    std::size_t pos = 0;
    for (;;) {
        // `bytes < header` is tested first so that `bytes - header` cannot wrap; with bytes 20 and
        // header 12, a record at pos 8 fits and one at pos 12 stops the walk.
        if (bytes < header || pos > bytes - header) {
            return;
        }
        const std::uint8_t* rec = buffer + pos;
        const std::uint32_t next = readU32(rec);
        const std::uint32_t action = readU32(rec + 4);
        const std::uint32_t nameBytes = readU32(rec + nameLengthAt);
        // The name must fit between the end of the header and `bytes`; `pos + header <= bytes`
        // holds here, so the subtraction cannot wrap.
        if (nameBytes > bytes - pos - header) {
            return;
        }
        if (action >= 1 && action <= 5) {
            NotifyRecord r;
            r.action = action;
            // A length of 7 bytes gives 3 units, and the last byte is left out.
            r.name.resize(nameBytes / 2);
            const std::uint8_t* name = rec + header;
            for (std::size_t i = 0; i < r.name.size(); ++i) {
                r.name[i] = static_cast<char16_t>(name[2 * i] | name[2 * i + 1] << 8);
            }
            r.isDir = extended && (readU32(rec + kExtOffsetAttributes) & kFileAttributeDirectory) != 0;
            out.push_back(std::move(r));
        }
        // An offset of 0 marks the last record.
        if (next == 0 || next > bytes - pos) {
            return;
        }
        pos += next;
    }
}

}  // namespace tarvex::watch
