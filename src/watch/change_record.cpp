#include "watch/change_record.h"

#include <cstring>

#include "platform/codepage.h"

namespace tarvex::watch {

namespace {

std::uint32_t readU32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void writeU32(std::string& out, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        out[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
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
        if (pos + kRecordHeaderSize > size) {
            return;
        }
        const std::uint8_t* rec = buffer + pos;
        const std::uint32_t next = readU32(rec);
        const std::uint32_t action = readU32(rec + 4);
        const std::uint32_t nameBytes = readU32(rec + 8);
        if (nameBytes > size - pos - kRecordHeaderSize) {
            return;
        }
        const std::string_view name = actionName(action);
        if (!name.empty()) {
            std::u16string wide(nameBytes / 2, u'\0');
            for (std::size_t i = 0; i < wide.size(); ++i) {
                wide[i] = static_cast<char16_t>(rec[kRecordHeaderSize + 2 * i] |
                                                rec[kRecordHeaderSize + 2 * i + 1] << 8);
            }
            onRecord(name, wideToAnsi(wide));
        }
        if (next == 0 || next > size - pos) {
            return;
        }
        pos += next;
    }
}

bool appendChangeRecord(std::string& out, std::size_t& lastRecordStart, std::uint32_t action,
                        std::u16string_view name, std::size_t capacity) {
    const std::size_t start = out.empty() ? 0 : (out.size() + 3) & ~static_cast<std::size_t>(3);
    const std::size_t end = start + kRecordHeaderSize + name.size() * 2;
    if (end > capacity) {
        return false;
    }
    if (!out.empty()) {
        writeU32(out, lastRecordStart, static_cast<std::uint32_t>(start - lastRecordStart));
    }
    out.resize(end, '\0');
    writeU32(out, start, 0);
    writeU32(out, start + 4, action);
    writeU32(out, start + 8, static_cast<std::uint32_t>(name.size() * 2));
    for (std::size_t i = 0; i < name.size(); ++i) {
        out[start + kRecordHeaderSize + 2 * i] = static_cast<char>(name[i] & 0xFF);
        out[start + kRecordHeaderSize + 2 * i + 1] = static_cast<char>(name[i] >> 8);
    }
    lastRecordStart = start;
    return true;
}

}  // namespace tarvex::watch
