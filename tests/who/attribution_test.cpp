// Matching the attribution helper's records to rows: each case is a sequence of rows and records at given
// times, with what each step must name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watch/change.h"
#include "who/attribution.h"
#include "who/who_protocol.h"

namespace tarvex::watch {
namespace {

struct Step {
    char type;  // 'w' a row (action, key), 'r' a record (actions as digits, pid, program)
    std::int64_t atMs;
    std::string path;
    std::string actions;  // a row: one digit; a record: its digits
    std::int64_t pid;     // a record: 0 for a process it could not name; a row: its key
    std::string named;    // a row: the maker it got at once ("" waits, "?" taken by an unnamed record);
                          // a record: "key=maker" of each row it names, joined by ";"
};

struct Case {
    const char* what;
    std::vector<Step> steps;
    std::string gaveUp;  // keys of rows that waited in vain, after the last step and the window, ";"-joined
};

WhoLine record(const Step& s) {
    WhoLine line;
    for (const char c : s.actions) {
        line.actions |= actionBit(static_cast<std::uint32_t>(c - '0'));
    }
    line.pid = s.pid;
    line.program = s.pid != 0 ? "prog" + std::to_string(s.pid) : "";
    line.user = s.pid != 0 ? "user" : "";
    line.path = s.path;
    return line;
}

std::string shown(const Maker& m) {
    return m.known() ? m.text() : "?";
}

TEST(Attribution, MatchesRecordsToRows) {
    const std::vector<Case> cases = {
        {"a record before its row",
         {{'r', 0, "a", "1", 7, ""}, {'w', 5, "a", "1", 1, "prog7 (7), user"}},
         ""},
        {"a record after its row",
         {{'w', 0, "a", "1", 1, ""}, {'r', 300, "a", "1", 7, "1=prog7 (7), user"}},
         ""},
        {"merged events name a row of each kind, no more",
         {{'r', 0, "x/a", "134", 7, ""},
          {'w', 1, "x/a", "1", 1, "prog7 (7), user"},
          {'w', 2, "x/a", "3", 2, "prog7 (7), user"},
          {'w', 3, "x/a", "4", 3, "prog7 (7), user"},
          {'w', 4, "x/a", "3", 4, ""}},
         "4"},
        {"rows before a merged record",
         {{'w', 0, "a", "1", 1, ""},
          {'w', 0, "a", "3", 2, ""},
          {'r', 10, "a", "31", 9, "1=prog9 (9), user;2=prog9 (9), user"}},
         ""},
        {"an unknown process takes its row: a later record does not name it",
         {{'r', 0, "a", "2", 0, ""}, {'w', 1, "a", "2", 1, "?"}, {'r', 2, "a", "2", 8, ""}},
         ""},
        {"an unknown process's record after the row",
         {{'w', 0, "a", "2", 1, ""}, {'r', 1, "a", "2", 0, "1=?"}, {'r', 2, "a", "2", 8, ""}},
         ""},
        {"another path or another kind names nothing",
         {{'r', 0, "a", "1", 7, ""}, {'w', 1, "b", "1", 1, ""}, {'w', 2, "a", "2", 2, ""}},
         "1;2"},
        {"outside the window, either way",
         {{'r', 0, "a", "1", 7, ""}, {'w', 2000, "a", "1", 1, ""}, {'r', 3500, "a", "1", 8, ""}},
         "1"},
        {"moved in from outside is a row added, moved out a row deleted",
         {{'r', 0, "in", "5", 7, ""},
          {'w', 1, "in", "1", 1, "prog7 (7), user"},
          {'r', 2, "out", "4", 8, ""},
          {'w', 3, "out", "2", 2, "prog8 (8), user"}},
         ""},
        {"a rename's halves by their own kinds",
         {{'r', 0, "old", "4", 7, ""},
          {'r', 0, "new", "5", 7, ""},
          {'w', 1, "old", "4", 1, "prog7 (7), user"},
          {'w', 1, "new", "5", 2, "prog7 (7), user"}},
         ""},
        {"two writers of one file: oldest record first",
         {{'r', 0, "f", "3", 7, ""},
          {'r', 1, "f", "3", 8, ""},
          {'w', 2, "f", "3", 1, "prog7 (7), user"},
          {'w', 3, "f", "3", 2, "prog8 (8), user"}},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        AttributionMatcher matcher(1000);
        std::int64_t last = 0;
        for (const Step& s : c.steps) {
            last = s.atMs;
            if (s.type == 'w') {
                Maker maker;
                const bool got =
                    matcher.rowAdded(static_cast<std::uint64_t>(s.pid), s.path,
                                     static_cast<std::uint32_t>(s.actions[0] - '0'), s.atMs, maker);
                EXPECT_EQ(got ? shown(maker) : "", s.named) << "row " << s.pid;
            } else {
                std::string named;
                for (const auto& n : matcher.recordArrived(record(s), s.atMs)) {
                    named += (named.empty() ? "" : ";") + std::to_string(n.key) + "=" + shown(n.maker);
                }
                EXPECT_EQ(named, s.named) << "record at " << s.atMs;
            }
        }
        std::string gaveUp;
        for (const std::uint64_t key : matcher.expire(last + 1001)) {
            gaveUp += (gaveUp.empty() ? "" : ";") + std::to_string(key);
        }
        EXPECT_EQ(gaveUp, c.gaveUp);
        EXPECT_EQ(matcher.waiting(), 0u);
    }
}

TEST(Attribution, ProtocolLinesRoundTrip) {
    WhoLine r;
    r.actions = actionBit(1) | actionBit(3);
    r.pid = 4242;
    r.program = "my\tprog";
    r.user = "nobody";
    r.path = "dir\\x/a\nb";
    const std::string text = formatWhoLine(r);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const auto back = parseWhoLine(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->actions, r.actions);
    EXPECT_EQ(back->pid, r.pid);
    EXPECT_EQ(back->program, r.program);
    EXPECT_EQ(back->path, r.path);
    EXPECT_FALSE(parseWhoLine("R\t19\t1\tp\tu\tx"));  // no action 9
    EXPECT_FALSE(parseWhoLine("R\t1\tpid\tp\tu\tx"));
    EXPECT_FALSE(parseWhoLine("hello"));
    const auto error = parseWhoLine("error\tdenied\t13\tuser 1000 may not read /root");
    ASSERT_TRUE(error);
    EXPECT_EQ(error->type, WhoLine::kError);
    EXPECT_EQ(error->error, 13);
}

}  // namespace
}  // namespace tarvex::watch
