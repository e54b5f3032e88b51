// Rows and their makers: a row is never held back, its maker follows when its record comes; JSON lines wait
// for their makers up to the matching window and keep the rows' order.
#include "records/who_rows.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "records/json_lines.h"

namespace tarvex {
namespace {

watch::WhoLine record(const char* path, std::uint32_t action, std::int64_t pid) {
    watch::WhoLine line;
    line.actions = watch::actionBit(action);
    line.pid = pid;
    line.program = pid != 0 ? "prog" : "";
    line.user = pid != 0 ? "alice" : "";
    line.path = path;
    return line;
}

// The row of a file made, as the watch hands it over; its change lives as long as the test.
Row made(const char* name) {
    static const RowTexts texts;
    static std::deque<watch::Change> changes;
    changes.push_back({watch::kActionAdded, name, false});
    return makeRow(changes.back(), {2024, 1, 5, 9, 3, 7, 0}, "T", texts);
}

TEST(WhoRows, MakersFollowRowsAndJsonLinesWaitForThemInOrder) {
    std::int64_t now = 0;
    std::map<std::uint64_t, std::string> shown;
    std::uint64_t nextKey = 100;
    WhoRows who(
        {[&] { return nextKey++; }, [&](std::uint64_t key, const watch::Maker& m) { shown[key] = m.text(); }},
        1000);
    who.clock = [&] { return now; };

    // "a": its record first, named at once. "b": its row first, named 300 ms later. "c": never named.
    // "d": named by a record whose process could not be named: no maker.
    who.recordsArrived({record("a", 1, 7)});
    watch::Maker maker;
    const Row a = made("a");
    ASSERT_TRUE(who.rowAdded(a, maker));
    EXPECT_EQ(maker.text(), "prog (7), alice");
    std::uint64_t seq = 0;
    who.holdJson(openJsonLine(a, {}, {++seq, 0}), maker, false);
    for (const char* name : {"b", "c", "d"}) {
        const Row row = made(name);
        ASSERT_FALSE(who.rowAdded(row, maker));
        who.holdJson(openJsonLine(row, {}, {++seq, 0}), maker, true);
    }
    const std::string first = who.dueJsonLines();
    EXPECT_NE(first.find("\"path\":\"a\",\"seq\":1,\"process\":\"prog\",\"pid\":7"), std::string::npos)
        << first;
    EXPECT_EQ(first.find("\"name\":\"b\""), std::string::npos) << "b waits, and c and d behind it";
    now = 300;
    who.recordsArrived({record("b", 1, 8), record("d", 1, 0)});
    EXPECT_EQ(shown,
              (std::map<std::uint64_t, std::string>{{100, "prog (7), alice"}, {101, "prog (8), alice"}}));
    std::string lines = who.dueJsonLines();
    EXPECT_NE(lines.find("\"path\":\"b\",\"seq\":2,\"process\":\"prog\",\"pid\":8,\"user\":\"alice\""),
              std::string::npos)
        << lines;
    EXPECT_EQ(lines.find("\"name\":\"c\""), std::string::npos) << "c waits, and d behind it";
    EXPECT_TRUE(who.holding());

    now = 1001;
    lines = who.dueJsonLines();
    EXPECT_NE(lines.find("\"path\":\"c\",\"seq\":3}"), std::string::npos) << lines;
    EXPECT_NE(lines.find("\"path\":\"d\",\"seq\":4}"), std::string::npos) << lines;
    EXPECT_LT(lines.find("\"name\":\"c\""), lines.find("\"name\":\"d\""));
    EXPECT_FALSE(who.holding());
    // Too late for c: a record after the window names nothing.
    now = 1500;
    who.recordsArrived({record("c", 1, 9)});
    EXPECT_EQ(shown.count(102), 0u);
}

}  // namespace
}  // namespace tarvex
