#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "watch/change_record.h"

namespace tarvex::watch {
namespace {

struct Call {
    std::string action, name;
    bool operator==(const Call&) const = default;
};

// A notification buffer of its exact size (so a read past it is caught by the sanitizer build).
std::vector<std::uint8_t> bufferOf(const std::string& records, std::size_t size = kNotifyBufferSize) {
    std::vector<std::uint8_t> buffer(size, 0);
    std::memcpy(buffer.data(), records.data(), std::min(records.size(), size));
    return buffer;
}

std::string recordsOf(const std::vector<std::pair<std::uint32_t, std::u16string>>& records) {
    std::string out;
    std::size_t last = 0;
    for (const auto& [action, name] : records) {
        EXPECT_TRUE(appendChangeRecord(out, last, action, name));
    }
    return out;
}

std::vector<Call> decode(const std::vector<std::uint8_t>& buffer) {
    std::vector<Call> calls;
    decodeNotifications(buffer.data(), buffer.size(),
                        [&calls](std::string_view action, const std::string& name) {
                            calls.push_back({std::string(action), name});
                        });
    return calls;
}

void putU32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}

TEST(Decoding, RecordsInBufferOrder) {
    const struct {
        std::vector<std::pair<std::uint32_t, std::u16string>> records;
        std::vector<Call> calls;
    } cases[] = {
        {{{kActionAdded, u"new.txt"}}, {{"ADDED", "new.txt"}}},
        // An even-length first name: the second record starts right after it.
        {{{kActionModified, u"ab"}, {kActionRemoved, u"c.txt"}, {kActionAdded, u"文件.txt"}},
         {{"MODIFIED", "ab"}, {"DELETED", "c.txt"}, {"ADDED", wideToAnsi(u"文件.txt")}}},  // system code page
        {{{kActionRenamedOldName, u"a.txt"}, {kActionRenamedNewName, u"b.txt"}},
         {{"RENAME...", "a.txt"}, {"RENAMED", "b.txt"}}},
        {{{kActionAdded, u"sub/new.txt"}}, {{"ADDED", "sub/new.txt"}}},
        {{{kActionAdded, u""}}, {{"ADDED", ""}}},
        // A character the code page cannot hold (an unpaired surrogate, under UTF-8) arrives as "?".
        {{{kActionAdded, std::u16string(u"x") + char16_t(0xD800) + u".txt"}}, {{"ADDED", "x?.txt"}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(decode(bufferOf(recordsOf(c.records))), c.calls);
    }
    // The second record of the even-length case begins at byte 16.
    const auto b = bufferOf(recordsOf({{kActionModified, u"ab"}, {kActionRemoved, u"c"}}));
    EXPECT_EQ(b[0], 16);
}

TEST(Decoding, AnAllZeroBufferYieldsNoRow) {
    EXPECT_TRUE(decode(bufferOf("")).empty());
}

TEST(Decoding, AFullBufferOfShortNames) {
    std::string records;
    std::size_t last = 0;
    int n = 0;
    while (
        appendChangeRecord(records, last, kActionModified, u"f" + std::u16string(1, u'0' + n % 10), 4097)) {
        ++n;
    }
    EXPECT_EQ(n, 256);  // 16 bytes each
    EXPECT_EQ(decode(bufferOf(records)).size(), static_cast<std::size_t>(n));
}

TEST(Decoding, AnErrorStopsTheWalk) {
    const auto buffer =
        bufferOf(recordsOf({{kActionAdded, u"1"}, {kActionAdded, u"2"}, {kActionAdded, u"3"}}));
    std::vector<std::string> seen;
    EXPECT_THROW(decodeNotifications(buffer.data(), buffer.size(),
                                     [&seen](std::string_view, const std::string& name) {
                                         seen.push_back(name);
                                         if (name == "2") {
                                             throw std::runtime_error("File access denied");
                                         }
                                     }),
                 std::runtime_error);
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2"}));
}

TEST(Decoding, MalformedRecordsNeverReadPastTheBuffer) {
    // The record's name would run past the end.
    auto longName = bufferOf(recordsOf({{kActionAdded, u"a"}}), 64);
    putU32(longName, 8, 1000);
    EXPECT_TRUE(decode(longName).empty());
    // The next record would start past the end, or with its header cut off.
    for (std::uint32_t next : {64u, 60u, 56u, 0xFFFFFFF0u}) {
        auto b = bufferOf(recordsOf({{kActionAdded, u"a"}}), 64);
        putU32(b, 0, next);
        EXPECT_EQ(decode(b), (std::vector<Call>{{"ADDED", "a"}})) << next;
    }
    // A name of odd byte length: the half unit is left out.
    auto odd = bufferOf(recordsOf({{kActionAdded, u"ab"}}), 20);
    putU32(odd, 8, 3);
    EXPECT_EQ(decode(odd), (std::vector<Call>{{"ADDED", "a"}}));
    // An action code outside 1..5 yields no call.
    auto unknown = bufferOf(recordsOf({{kActionAdded, u"a"}, {kActionAdded, u"b"}}));
    putU32(unknown, 4, 9);
    EXPECT_EQ(decode(unknown), (std::vector<Call>{{"ADDED", "b"}}));
    EXPECT_EQ(actionName(0), "");
    EXPECT_EQ(actionName(6), "");
    EXPECT_EQ(actionName(5), "RENAMED");
}

}  // namespace
}  // namespace tarvex::watch
