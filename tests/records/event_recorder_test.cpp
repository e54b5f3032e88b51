// The recorder on the watch's path: batches of typed changes made ready (as on the wait thread), then handed
// to the list, the daily log and JSON Lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <vector>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/host_name.h"
#include "platform/paths.h"
#include "records/event_recorder.h"
#include "records/event_recorder_watch.h"
#include "records/fixed_texts.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

using watch::Change;

LocalDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return {y, mo, d, h, mi, s, ms};
}

// A path written here with "/" as the program holds it: with the system's separator.
std::string native(std::string path) {
    std::replace(path.begin(), path.end(), '/', kPathSeparator);
    return path;
}

// A text as a JSON string holds it (the texts here have no control characters).
std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + '"';
}

// A number field of a JSON line, "" when the line has none.
std::string numberField(const std::string& line, const std::string& key) {
    const std::size_t at = line.find("\"" + key + "\":");
    if (at == std::string::npos) {
        return "";
    }
    const std::size_t from = at + key.size() + 3;
    return line.substr(from, line.find_first_not_of("0123456789", from) - from);
}

#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;  // another spelling of the same file
#else
constexpr bool kNamesIgnoreCase = false;
#endif

// A program in <tmp>/app/ watching <tmp>/w, with a clock that hands out the given readings in turn (one for
// each row as it is made ready, one for the log files of each batch), and errors collected as the window
// shows them.
class Recording : public ::testing::Test {
protected:
    testing::TempDir tmp;
    EventRecorder recorder{{tmp.str() + native("/app/"), tmp.str() + native("/w"), true, false}};
    RowStore rows;
    std::vector<std::string> errors;
    WatchRecorder host{recorder,
                       rows,
                       {nullptr, nullptr, nullptr, [this](const std::string& e) { errors.push_back(e); },
                        nullptr, nullptr, nullptr, nullptr}};
    std::vector<LocalDateTime> readings;
    std::size_t clockCalls = 0;

    void SetUp() override {
        std::filesystem::create_directories(tmp.path() / "w");
        recorder.setClock([this] {
            const LocalDateTime t =
                readings.empty() ? at(2024, 1, 5, 9, 3, 7) : readings[clockCalls % readings.size()];
            ++clockCalls;
            return t;
        });
        recorder.setTimeText([](const LocalDateTime& t) { return dateTimeToStr(t, "%Y-%m-%d", "%H:%M:%S"); });
    }
    // One batch as a session hands it over: made ready, then recorded.
    void record(const std::vector<Change>& batch) {
        host.PrepareChanges(batch);
        host.RecordChanges(batch);
    }
    // What a JSON line of a row of <tmp>/w says after the row's own fields: where it was seen, its number.
    std::string placed(const std::string& name, int seq) {
        const std::string root = tmp.str() + native("/w");
        return ",\"host\":" + jsonString(hostName()) + ",\"root\":" + jsonString(root) +
               ",\"path\":" + jsonString(name.empty() ? root : root + kPathSeparator + name) +
               ",\"seq\":" + std::to_string(seq);
    }
    std::string row(std::size_t i) {
        std::string s = std::to_string(rows.stateIndex(i));
        for (int c = 0; c < 4; ++c) {
            s += '|';
            s += rows.text(i, c);
        }
        return s;
    }
};

// Every action of the table: its picture and texts in the list and the daily log, its word in JSON Lines.
TEST_F(Recording, EachActionHasItsPictureTextsAndWord) {
    recorder.setJsonLines(true);
    Change polled{watch::kActionPolled, "share", true};
    polled.intervalSeconds = 60;
    const struct {
        Change change;
        const char* row;
        const char* json;
    } cases[] = {
        {{watch::kActionAdded, "f.txt", false},
         "0|2024-01-05 09:03:07|文件|新建|f.txt",
         R"j("kind":"file","action":"added","kind_text":"文件","action_text":"新建","name":"f.txt","host")j"},
        {{watch::kActionRemoved, "d", true},
         "1|2024-01-05 09:03:07|目录|删除|d",
         R"j("kind":"directory","action":"deleted","kind_text":"目录","action_text":"删除","name":"d","host")j"},
        {{watch::kActionModified, "f.txt", false},
         "2|2024-01-05 09:03:07|文件|修改|f.txt",
         R"j("action":"modified","kind_text":"文件","action_text":"修改",)j"},
        {{watch::kActionRenamedOldName, "f.txt", false},
         "3|2024-01-05 09:03:07|文件|更名|f.txt",
         R"j("action":"renamed_from","kind_text":"文件","action_text":"更名",)j"},
        {{watch::kActionRenamedNewName, "g.txt", false},
         "4|2024-01-05 09:03:07|文件|更名为|g.txt",
         R"j("action":"renamed_to","kind_text":"文件","action_text":"更名为",)j"},
        {{static_cast<watch::ChangeAction>(6), "f.txt", false},
         "-1|2024-01-05 09:03:07|文件||f.txt",
         R"j("action":"other","kind_text":"文件","action_text":"","name":"f.txt","host")j"},
        {{watch::kActionChangesLost, "", true, watch::LossReason::kRootGone},
         "5|2024-01-05 09:03:07|目录|遗漏变化|(监视的目录已不存在, 等它再出现)",
         R"j("action":"changes_lost","kind_text":"目录","action_text":"遗漏变化",)j"
         R"j("name":"","reason":"root_gone","text":"监视的目录已不存在, 等它再出现","host")j"},
        {{watch::kActionWatchResumed, "sub", true, watch::LossReason::kWatchLimit},
         "5|2024-01-05 09:03:07|目录|恢复监视|sub (监视数有了空余, 此目录已被监视)",
         R"j("action":"watch_resumed","kind_text":"目录","action_text":"恢复监视",)j"
         R"j("name":"sub","text":"监视数有了空余, 此目录已被监视","host")j"},
        {polled, "8|2024-01-05 09:03:07|目录|轮询|share (此文件系统不报告别处的变化, 每 60 秒比较一次)",
         R"j("action":"polled","kind_text":"目录","action_text":"轮询",)j"
         R"j("name":"share","text":"此文件系统不报告别处的变化, 每 60 秒比较一次","host")j"},
    };
    std::string log;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        record({cases[i].change});
        EXPECT_EQ(row(i), utf8ToAnsi(cases[i].row));
        std::string line = row(i);
        std::replace(line.begin(), line.end(), '|', '?');
        log += line + "\r\n";
        const std::string json = tmp.read("app/Log/20240105.jsonl");
        EXPECT_NE(json.find(cases[i].json), std::string::npos) << cases[i].row << "\n" << json;
    }
    EXPECT_EQ(tmp.read("app/Log/20240105.log"), log);
}

// The kind is the one the system reported: nothing is looked up on the disk, where a removed entry is gone
// and a name may be taken again meanwhile.
TEST_F(Recording, TheKindIsAsTheSystemReportedIt) {
    recorder.setDailyLog(false);
    tmp.write("w/file.txt", "x");
    record({{watch::kActionRemoved, "file.txt", true}, {watch::kActionAdded, "gone", true}});
    EXPECT_EQ(rows.text(0, kKindText), utf8ToAnsi("目录"));
    EXPECT_EQ(rows.text(1, kKindText), utf8ToAnsi("目录"));
}

TEST_F(Recording, MidnightShowsTheDateAloneAndTheDefaultTimeTextIsTheSystems) {
    readings = {at(2024, 1, 5, 0, 0, 0, 999)};
    record({{watch::kActionAdded, "a", true}});
    EXPECT_EQ(row(0), utf8ToAnsi("0|2024-01-05|目录|新建|a"));
    EXPECT_EQ(tmp.read("app/Log/20240105.log"), utf8ToAnsi("0?2024-01-05?目录?新建?a\r\n"));

    EventRecorder plain{{tmp.str() + native("/plain/"), tmp.str() + native("/w"), false, false}};
    plain.setClock([] { return at(2024, 1, 5, 9, 3, 7); });
    RowStore plainRows;
    WatchRecorder plainHost(plain, plainRows, {});
    plainHost.RecordChanges({{watch::kActionAdded, "b", false}});
    ASSERT_EQ(plainRows.size(), 1u);
    EXPECT_EQ(plainRows.text(0, kTimeText), dateTimeToStr(at(2024, 1, 5, 9, 3, 7)));
}

// A line break would split a log line in two: the list and the daily log show "?", JSON Lines too, with the
// name's bytes beside it.
TEST_F(Recording, LineBreaksInANameAreMendedAndJsonLinesKeepTheBytes) {
    recorder.setJsonLines(true);
    record({{watch::kActionAdded, "a\nb", false}, {watch::kActionRemoved, "c\r\nd", true}});
    EXPECT_EQ(row(0), utf8ToAnsi("0|2024-01-05 09:03:07|文件|新建|a?b"));
    EXPECT_EQ(rows.text(1, kNameText), "c??d");
    EXPECT_EQ(tmp.read("app/Log/20240105.log"),
              utf8ToAnsi("0?2024-01-05 09:03:07?文件?新建?a?b\r\n1?2024-01-05 09:03:07?目录?删除?c??d\r\n"));
    const std::string json = tmp.read("app/Log/20240105.jsonl");
    EXPECT_NE(json.find(R"j("name":"a?b","name_base64":"YQpi","host")j"), std::string::npos) << json;
    EXPECT_NE(json.find(R"j("name":"c??d","name_base64":"Yw0KZA==","host")j"), std::string::npos) << json;
}

TEST_F(Recording, TheDailyLogIsTheOneOfTheMomentTheBatchIsWritten) {
    EXPECT_EQ(recorder.dailyLogFileName(), "");
    readings = {at(2024, 1, 5, 23, 59, 59), at(2024, 1, 6, 0, 0, 0)};
    record({{watch::kActionAdded, "late.txt", false}});
    EXPECT_EQ(clockCalls, 2u);
    EXPECT_EQ(recorder.dailyLogFileName(), tmp.str() + native("/app/Log/20240106.log"));
    EXPECT_EQ(tmp.read("app/Log/20240106.log"), utf8ToAnsi("0?2024-01-05 23:59:59?文件?新建?late.txt\r\n"));

    // Off: the next batch is in the list alone.
    recorder.setDailyLog(false);
    record({{watch::kActionAdded, "b", false}});
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(recorder.dailyLogFileName(), tmp.str() + native("/app/Log/20240106.log"));
    EXPECT_EQ(tmp.read("app/Log/20240106.log"), utf8ToAnsi("0?2024-01-05 23:59:59?文件?新建?late.txt\r\n"));
}

TEST_F(Recording, ChangesToTheCurrentDailyLogAreDropped) {
    // Watching the program's own Log folder.
    recorder.setWatchDir(tmp.str() + native("/app/Log"));
    record({{watch::kActionAdded, "other.txt", false}});  // writes the first line: the filter starts now
    ASSERT_EQ(recorder.dailyLogFileName(), tmp.str() + native("/app/Log/20240105.log"));
    const struct {
        std::string dir, name;
        bool dropped;
    } cases[] = {
        {tmp.str() + native("/app/Log"), "20240105.log", true},
        {tmp.str() + native("/app/Log/"), "20240105.log", true},
        {tmp.str() + native("/app/Log"), "20240105.log.bak", true},
        {tmp.str() + native("/app"), native("Log/20240105.log"), true},
        {tmp.str() + native("/app/Log"), "20240104.log", false},
        {tmp.str() + native("/app/Log"), "20240105.LOG", kNamesIgnoreCase},
        {tmp.str() + native("/APP/log"), "20240105.log", kNamesIgnoreCase},
        {tmp.str() + native("/app"), "Log", false},
        {tmp.str() + native("/app/Log"), "2024", false},
    };
    for (const auto& c : cases) {
        const std::size_t before = rows.size();
        recorder.setWatchDir(c.dir);
        record({{watch::kActionModified, c.name, false}});
        EXPECT_EQ(rows.size() == before, c.dropped) << c.dir << " + " << c.name;
    }
    // A row of the watch's own names no file: never left out.
    recorder.setWatchDir(tmp.str() + native("/app/Log"));
    record({{watch::kActionChangesLost, "20240105.log", true, watch::LossReason::kOverflow}});
    EXPECT_EQ(rows.stateIndex(rows.size() - 1), kNoticeStateIndex);
}

TEST_F(Recording, BeforeTheFirstLogLineNothingIsFiltered) {
    recorder.setDailyLog(false);
    recorder.setWatchDir(tmp.str() + native("/app/Log"));
    record({{watch::kActionModified, "20240105.log", false}});
    EXPECT_EQ(rows.size(), 1u);
}

// JSON Lines beside the daily log, each on its own setting; a failure of one still writes the other.
TEST_F(Recording, JsonLinesGoBesideTheDailyLog) {
    recorder.setJsonLines(true);
    readings = {at(2024, 1, 5, 23, 59, 59), at(2024, 1, 6, 0, 0, 0)};
    record({{watch::kActionAdded, "a.txt", false}});
    EXPECT_EQ(recorder.jsonLinesFileName(), tmp.str() + native("/app/Log/20240106.jsonl"));
    const std::string first = R"j({"time":"2024-01-05T23:59:59.000+00:00","kind":"file","action":"added",)j"
                              R"j("kind_text":"文件","action_text":"新建","name":"a.txt")j" +
                              placed("a.txt", 1) + "}\n";
    EXPECT_EQ(tmp.read("app/Log/20240106.jsonl"), first);
    EXPECT_EQ(tmp.read("app/Log/20240106.log"), utf8ToAnsi("0?2024-01-05 23:59:59?文件?新建?a.txt\r\n"));

    recorder.setDailyLog(false);
    Change lost{watch::kActionChangesLost, "w", true, watch::LossReason::kOverflow};
    lost.lost = 7;
    record({lost});
    const std::string second =
        R"j({"time":"2024-01-05T23:59:59.000+00:00","kind":"directory",)j"
        R"j("action":"changes_lost","kind_text":"目录","action_text":"遗漏变化",)j"
        R"j("name":"w","reason":"overflow","count":7,"text":"系统的变化队列溢出, 丢失 7 个变化")j" +
        placed("w", 2) + "}\n";
    EXPECT_EQ(tmp.read("app/Log/20240106.jsonl"), first + second);
    EXPECT_EQ(tmp.read("app/Log/20240106.log"), utf8ToAnsi("0?2024-01-05 23:59:59?文件?新建?a.txt\r\n"));

    // Watching the Log folder: the JSON Lines file's own changes are not rows.
    recorder.setWatchDir(tmp.str() + native("/app/Log"));
    record({{watch::kActionModified, "20240106.jsonl", false}});
    EXPECT_EQ(rows.size(), 2u);

    recorder.setJsonLines(false);
    recorder.setWatchDir(tmp.str() + native("/w"));
    record({{watch::kActionRemoved, "a.txt", false}});
    EXPECT_EQ(tmp.read("app/Log/20240106.jsonl"), first + second);
}

// A name that is not text in its code page, and one the code page cannot show: the list and the daily log
// show what the code page can, JSON Lines the name as the system reported it.
TEST_F(Recording, JsonLinesHoldTheNameAsTheSystemReportedIt) {
    recorder.setJsonLines(true);
    // Hangul and an emoji: no code page 936 (GBK) has them, the UTF-8 of a Windows name or a Linux name does.
    const std::string korean = "\xED\x95\x9C \xF0\x9F\x98\x80.txt";
    record({{watch::kActionAdded, korean, false}});
#ifdef _WIN32
    if (systemCodePageName() == "936") {
        EXPECT_EQ(rows.text(0, kNameText), "? ??.txt");
        EXPECT_EQ(tmp.read("app/Log/20240105.log"),
                  utf8ToAnsi("0?2024-01-05 09:03:07?文件?新建?? ??.txt\r\n"));
    }
#endif
    const std::string json = tmp.read("app/Log/20240105.jsonl");
    EXPECT_NE(json.find("\"name\":\"" + korean + "\",\"host\""), std::string::npos) << json;

#ifndef _WIN32
    if (systemCodePageName() == "UTF-8") {
        // Linux bytes that are not UTF-8: readable as far as they go, and whole as bytes.
        record({{watch::kActionAdded, "caf\xE9-\xFF.txt", false}});
        EXPECT_EQ(rows.text(1, kNameText), "caf\xE9-\xFF.txt");
        EXPECT_NE(tmp.read("app/Log/20240105.jsonl")
                      .find("\"name\":\"caf\xEF\xBF\xBD-\xEF\xBF\xBD.txt\",\"name_base64\":\"Y2Fm6S3/"
                            "LnR4dA==\",\"host\""),
                  std::string::npos);
    }
#endif
}

// The lines of a batch go out in one write each, both tried: a daily log that cannot be written still lets
// the JSON lines out, the rows stay in the list, and the error is said once per batch while watching goes on.
TEST_F(Recording, ALogFailureComesAfterTheRowsAndTheOtherLog) {
    recorder.setJsonLines(true);
    std::filesystem::create_directories(tmp.path() / "app/Log/20240105.log");
    record({{watch::kActionAdded, "a.txt", false}, {watch::kActionAdded, "b.txt", false}});
    EXPECT_EQ(errors, std::vector<std::string>{"File access denied: \"" + tmp.str() +
                                               native("/app/Log/20240105.log") + "\""});
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(row(1), utf8ToAnsi("0|2024-01-05 09:03:07|文件|新建|b.txt"));
    EXPECT_EQ(recorder.dailyLogFileName(), tmp.str() + native("/app/Log/20240105.log"));
    EXPECT_NE(tmp.read("app/Log/20240105.jsonl").find(R"j("name":"b.txt")j"), std::string::npos);

    // A watch that ended early on an error is said through the same callback, with the error's text.
    host.WatchEnded("out of memory");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], utf8ToAnsi("监视已中止, 停止后再开始即可恢复: out of memory"));
}

// Each batch becomes its rows in order, a loss and a resumption as rows of their own, and all of the batch's
// lines in the daily log, in one write; a batch that was not made ready is made ready when it is recorded.
TEST_F(Recording, TheWatchRecorderTurnsABatchIntoRowsAndLogLines) {
    Change lost{watch::kActionChangesLost, native("sub"), true, watch::LossReason::kQueueFull};
    lost.lost = 40;
    const std::vector<Change> batch = {
        {watch::kActionAdded, "new.txt", false},        {watch::kActionRemoved, "gone", true},
        {watch::kActionRenamedOldName, "a", true},      {watch::kActionRenamedNewName, "b", true},
        {watch::kActionModified, "line\nbreak", false}, lost,
        {watch::kActionWatchResumed, "", true},
    };
    record(batch);
    const std::vector<std::string> expected = {
        "0|2024-01-05 09:03:07|文件|新建|new.txt",
        "1|2024-01-05 09:03:07|目录|删除|gone",
        "3|2024-01-05 09:03:07|目录|更名|a",
        "4|2024-01-05 09:03:07|目录|更名为|b",
        "2|2024-01-05 09:03:07|文件|修改|line?break",
        "5|2024-01-05 09:03:07|目录|遗漏变化|sub (程序的变化队列已满, 丢失 40 个变化)",
        "5|2024-01-05 09:03:07|目录|恢复监视|(目录又出现了, 重新监视)",
    };
    ASSERT_EQ(rows.size(), expected.size());
    std::string log;
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(row(i), utf8ToAnsi(native(expected[i])));
        std::string line = row(i);
        std::replace(line.begin(), line.end(), '|', '?');
        log += line + "\r\n";
    }
    EXPECT_EQ(tmp.read("app/Log/20240105.log"), log);
    EXPECT_TRUE(errors.empty());

    // Another batch than the one made ready (of the same size) is made ready anew.
    host.PrepareChanges(batch);
    host.RecordChanges({{watch::kActionAdded, "x", false},
                        {watch::kActionAdded, "y", false},
                        {watch::kActionAdded, "z", false},
                        {watch::kActionAdded, "x", false},
                        {watch::kActionAdded, "y", false},
                        {watch::kActionAdded, "z", false},
                        {watch::kActionAdded, "w", false}});
    ASSERT_EQ(rows.size(), 2 * expected.size());
    EXPECT_EQ(row(expected.size()), utf8ToAnsi("0|2024-01-05 09:03:07|文件|新建|x"));
}

// The rows of a batch whose seconds differ each show their own second.
TEST_F(Recording, EachRowShowsTheSecondItWasMadeReadyIn) {
    recorder.setDailyLog(false);
    readings = {at(2024, 1, 5, 9, 3, 7), at(2024, 1, 5, 9, 3, 7, 500), at(2024, 1, 5, 9, 3, 8)};
    record({{watch::kActionAdded, "a", false},
            {watch::kActionAdded, "b", false},
            {watch::kActionAdded, "c", false}});
    record({{watch::kActionAdded, "d", false}});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows.text(0, kTimeText), "2024-01-05 09:03:07");
    EXPECT_EQ(rows.text(1, kTimeText), "2024-01-05 09:03:07");
    EXPECT_EQ(rows.text(2, kTimeText), "2024-01-05 09:03:08");
    EXPECT_EQ(rows.text(3, kTimeText), "2024-01-05 09:03:07");
}

// With the who namer: a change row's JSON line waits for its maker and carries it; the daily log never shows
// makers.
TEST_F(Recording, JsonLinesCarryTheMakerTheNamerFound) {
    recorder.setJsonLines(true);
    std::int64_t ms = 0;
    WhoRows who({}, 1000);
    who.clock = [&] { return ms; };
    recorder.setWho(&who);
    watch::WhoLine line;
    line.actions = watch::actionBit(watch::kActionAdded);
    line.pid = 42;
    line.program = "touch";
    line.user = "alice";
    line.path = "a\nb";
    record({{watch::kActionAdded, "a\nb", false}, {watch::kActionAdded, "c", false}});
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "app/Log/20240105.jsonl"));
    EXPECT_TRUE(who.holding());
    who.recordsArrived({line});
    recorder.WriteHeldJson();
    const std::string first = tmp.read("app/Log/20240105.jsonl");
    EXPECT_EQ(
        first.find(R"j({"time":"2024-01-05T09:03:07.000+00:00","kind":"file","action":"added",)j"
                   R"j("kind_text":"文件","action_text":"新建","name":"a?b","name_base64":"YQpi","host":)j"),
        0u)
        << first;
    const std::string end = R"j("seq":1,"process":"touch","pid":42,"user":"alice"})j"
                            "\n";
    EXPECT_TRUE(first.ends_with(end) && first.find('\n') + 1 == first.size()) << first;
    recorder.WriteHeldJson(true);
    EXPECT_NE(tmp.read("app/Log/20240105.jsonl").find(placed("c", 2) + "}\n"), std::string::npos);
    EXPECT_FALSE(who.holding());
    EXPECT_EQ(tmp.read("app/Log/20240105.log"),
              utf8ToAnsi("0?2024-01-05 09:03:07?文件?新建?a?b\r\n0?2024-01-05 09:03:07?文件?新建?c\r\n"));
    recorder.setWho(nullptr);
}

// Each JSON line carries its row's number in the watch, and the two halves of a rename (handed over one right
// after the other) share a number of their own, counted on for the whole run.
TEST_F(Recording, RowsAreNumberedPerWatchAndTheHalvesOfARenameShareANumber) {
    recorder.setJsonLines(true);
    recorder.setDailyLog(false);
    const auto from = watch::kActionRenamedOldName;
    const auto to = watch::kActionRenamedNewName;
    record({{from, "a", false},
            {to, "b", false},
            {from, "c", false},
            {watch::kActionAdded, "d", false},
            {to, "e", false},
            {from, "f", false}});
    record({{to, "g", false}, {from, "h", true}, {to, "i", true}});
    recorder.setWatchDir(tmp.str() + native("/app/Log"));  // a new watch: numbered from 1 again
    record({{from, "j", false}, {to, "k", false}});
    // A half that is left out (the JSON Lines file's own name) leaves the other alone.
    record({{from, "x", false}, {to, "20240105.jsonl", false}, {watch::kActionChangesLost, "", true}});
    const struct {
        const char* name;
        const char* seq;
        const char* renameId;
    } expected[] = {
        {"a", "1", "1"}, {"b", "2", "1"}, {"c", "3", ""},  {"d", "4", ""},  {"e", "5", ""},
        {"f", "6", ""},  {"g", "7", ""},  {"h", "8", "2"}, {"i", "9", "2"}, {"j", "1", "3"},
        {"k", "2", "3"}, {"x", "3", ""},  {"", "4", ""},
    };
    std::istringstream lines(tmp.read("app/Log/20240105.jsonl"));
    std::string line;
    for (const auto& e : expected) {
        ASSERT_TRUE(std::getline(lines, line)) << e.name;
        EXPECT_NE(line.find("\"name\":\"" + std::string(e.name) + "\""), std::string::npos) << line;
        EXPECT_EQ(numberField(line, "seq"), e.seq) << line;
        EXPECT_EQ(numberField(line, "rename_id"), e.renameId) << line;
    }
    EXPECT_FALSE(std::getline(lines, line)) << line;
}

}  // namespace
}  // namespace tarvex
