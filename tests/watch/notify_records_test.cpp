// The records of ReadDirectoryChanges(Ex)W as the Windows reader parses them: the chain along
// NextEntryOffset, both layouts, and buffers that would lead a careless walk outside them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "watch/change.h"
#include "watch/win/notify_records.h"

namespace tarvex::watch {
namespace {

struct Rec {
    std::uint32_t action;
    std::u16string name;
    bool isDir = false;
    bool operator==(const Rec&) const = default;
};

void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

// Records as the system lays them out, linked, in a buffer of exactly `size` bytes (0: just large enough),
// so that a read past it is caught by the sanitizer build.
std::vector<std::uint8_t> recordsOf(const std::vector<Rec>& records, bool extended, std::size_t size = 0) {
    const std::size_t header = extended ? kExtRecordHeaderSize : kRecordHeaderSize;
    const std::size_t align = extended ? 8 : 4;
    std::vector<std::uint8_t> out;
    std::size_t last = 0;
    for (const Rec& r : records) {
        const std::size_t start = out.empty() ? 0 : (out.size() + align - 1) / align * align;
        if (!out.empty()) {
            putU32(out, last, static_cast<std::uint32_t>(start - last));
        }
        out.resize(start + header + 2 * r.name.size(), 0);
        putU32(out, start + 4, r.action);
        putU32(out, start + (extended ? kExtOffsetNameLength : 8),
               static_cast<std::uint32_t>(2 * r.name.size()));
        if (extended) {
            putU32(out, start + kExtOffsetAttributes, r.isDir ? kFileAttributeDirectory : 0x80);
        }
        for (std::size_t i = 0; i < r.name.size(); ++i) {
            out[start + header + 2 * i] = static_cast<std::uint8_t>(r.name[i] & 0xFF);
            out[start + header + 2 * i + 1] = static_cast<std::uint8_t>(r.name[i] >> 8);
        }
        last = start;
    }
    if (size != 0) {
        out.resize(size, 0);
    }
    return out;
}

std::vector<Rec> parse(const std::vector<std::uint8_t>& buffer, bool extended) {
    std::vector<NotifyRecord> records;
    parseNotifyRecords(buffer.data(), buffer.size(), extended, records);
    std::vector<Rec> out;
    for (const NotifyRecord& r : records) {
        out.push_back(Rec{r.action, r.name, r.isDir});
    }
    return out;
}

class NotifyRecords : public ::testing::TestWithParam<bool> {};

TEST_P(NotifyRecords, RecordsInBufferOrder) {
    const bool extended = GetParam();
    const std::vector<std::vector<Rec>> cases = {
        {{kActionAdded, u"new.txt"}},
        // An even-length first name: the classic second record starts right after it.
        {{kActionModified, u"ab"}, {kActionRemoved, u"c.txt"}, {kActionAdded, u"文件.txt"}},
        {{kActionRenamedOldName, u"a.txt", true}, {kActionRenamedNewName, u"b.txt", true}},
        {{kActionAdded, u"sub\\new.txt"}},
        {{kActionAdded, u""}},
        {{kActionAdded, std::u16string(u"x") + char16_t(0xD800) + u".txt"}},  // as the system gave it
    };
    for (const auto& records : cases) {
        std::vector<Rec> expected = records;
        if (!extended) {
            for (Rec& r : expected) {
                r.isDir = false;  // the classic records carry no kind
            }
        }
        EXPECT_EQ(parse(recordsOf(records, extended), extended), expected);
    }
    if (!extended) {
        EXPECT_EQ(recordsOf({{kActionModified, u"ab"}, {kActionRemoved, u"c"}}, false)[0], 16);
    }
}

TEST_P(NotifyRecords, EmptyAndFullBuffers) {
    const bool extended = GetParam();
    EXPECT_TRUE(parse(std::vector<std::uint8_t>(64 * 1024, 0), extended).empty());  // all zero
    EXPECT_TRUE(parse({}, extended).empty());
    std::vector<Rec> many;
    for (int n = 0; n < 700; ++n) {
        many.push_back({kActionModified, u"f" + std::u16string(1, static_cast<char16_t>(u'0' + n % 10))});
    }
    EXPECT_EQ(parse(recordsOf(many, extended), extended).size(), many.size());
}

TEST_P(NotifyRecords, MalformedRecordsNeverReadPastTheBuffer) {
    const bool extended = GetParam();
    const std::size_t header = extended ? kExtRecordHeaderSize : kRecordHeaderSize;
    const std::size_t nameAt = extended ? kExtOffsetNameLength : 8;
    const std::size_t size = header + 52;
    // The record's name would run past the end.
    auto longName = recordsOf({{kActionAdded, u"a"}}, extended, size);
    putU32(longName, nameAt, 1000);
    EXPECT_TRUE(parse(longName, extended).empty());
    // The next record would start past the end, or with its header cut off.
    for (std::uint32_t next :
         {std::uint32_t(size), std::uint32_t(size - 4), std::uint32_t(header + 2), 0xFFFFFFF0u}) {
        auto b = recordsOf({{kActionAdded, u"a"}}, extended, size);
        putU32(b, 0, next);
        EXPECT_EQ(parse(b, extended), (std::vector<Rec>{{kActionAdded, u"a"}})) << next;
    }
    // A name of odd byte length: the half unit is left out.
    auto odd = recordsOf({{kActionAdded, u"ab"}}, extended);
    putU32(odd, nameAt, 3);
    EXPECT_EQ(parse(odd, extended), (std::vector<Rec>{{kActionAdded, u"a"}}));
    // An action code outside 1..5 is passed over.
    auto unknown = recordsOf({{kActionAdded, u"a"}, {kActionAdded, u"b"}}, extended);
    putU32(unknown, 4, 9);
    EXPECT_EQ(parse(unknown, extended), (std::vector<Rec>{{kActionAdded, u"b"}}));
    // A buffer shorter than one header.
    EXPECT_TRUE(parse(std::vector<std::uint8_t>(header - 1, 1), extended).empty());
}

INSTANTIATE_TEST_SUITE_P(Layouts, NotifyRecords, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Extended" : "Classic"; });

TEST(ActionNames, OfEveryCodeAndNoneOutside) {
    EXPECT_EQ(actionName(0), "");
    EXPECT_EQ(actionName(1), "ADDED");
    EXPECT_EQ(actionName(5), "RENAMED");
    EXPECT_EQ(actionName(6), "");
    EXPECT_EQ(actionName(kActionChangesLost), "");
}

}  // namespace
}  // namespace tarvex::watch
