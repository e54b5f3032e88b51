#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "records/event_recorder.h"
#include "records/event_recorder_watch.h"
#include "records/fixed_texts.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

LocalDateTime at(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    return {y, mo, d, h, mi, s, ms};
}

// A path written here with "/" as the program holds it: with the system's separator.
std::string native(std::string path) {
    std::replace(path.begin(), path.end(), '/', kPathSeparator);
    return path;
}

#ifdef _WIN32
constexpr bool kNamesIgnoreCase = true;  // another spelling of the same file
#else
constexpr bool kNamesIgnoreCase = false;
#endif

// A program in <tmp>/app/ watching <tmp>/w, with a clock that hands out the given readings in turn.
class Recording : public ::testing::Test {
protected:
    testing::TempDir tmp;
    bool autoSave = true;
    EventRecorder recorder{tmp.str() + native("/app/"), autoSave};
    RowStore rows;
    std::vector<LocalDateTime> readings;
    std::size_t clockCalls = 0;

    void SetUp() override {
        std::filesystem::create_directories(tmp.path() / "w");
        recorder.watchDir = tmp.str() + native("/w");
        recorder.clock = [this] {
            const LocalDateTime t =
                readings.empty() ? at(2024, 1, 5, 9, 3, 7) : readings[clockCalls % readings.size()];
            ++clockCalls;
            return t;
        };
        recorder.timeText = [](const LocalDateTime& t) { return dateTimeToStr(t, "%Y-%m-%d", "%H:%M:%S"); };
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

TEST_F(Recording, ActionNamesChooseImageAndText) {
    autoSave = false;
    tmp.write("w/f.txt", "x");
    const struct {
        std::string action, row;
    } cases[] = {
        {"ADDED", "0|2024-01-05 09:03:07|文件|新建|f.txt"},
        {"DELETED", "1|2024-01-05 09:03:07|文件|删除|f.txt"},
        {"MODIFIED", "2|2024-01-05 09:03:07|文件|修改|f.txt"},
        {"RENAME...", "3|2024-01-05 09:03:07|文件|更名|f.txt"},
        {"RENAMED", "4|2024-01-05 09:03:07|文件|更名为|f.txt"},
        {"added", "-1|2024-01-05 09:03:07|文件|added|f.txt"},
        {"RENAME", "-1|2024-01-05 09:03:07|文件|RENAME|f.txt"},
        {"", "-1|2024-01-05 09:03:07|文件||f.txt"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        recorder.RecordChange(rows, cases[i].action, "f.txt");
        EXPECT_EQ(row(i), utf8ToAnsi(cases[i].row));
    }
    EXPECT_EQ(clockCalls, std::size(cases));  // one reading per row without autosave
}

TEST_F(Recording, KindIsTestedOnTheFullPathAtRecordingTime) {
    autoSave = false;
    tmp.write("w/sub/new.txt", "x");
    std::filesystem::create_directories(tmp.path() / "w/dir");
    recorder.RecordChange(rows, "ADDED", native("sub/new.txt"));
    recorder.RecordChange(rows, "ADDED", "dir");
    recorder.RecordChange(rows, "DELETED", "gone.txt");
    recorder.RecordChange(rows, "", "");  // the full path is the watched folder itself
    recorder.watchDir += kPathSeparator;  // a trailing separator is not doubled
    recorder.RecordChange(rows, "MODIFIED", native("sub/new.txt"));
    EXPECT_EQ(rows.text(0, kKindText), utf8ToAnsi("文件"));
    EXPECT_EQ(rows.text(1, kKindText), utf8ToAnsi("目录"));
    EXPECT_EQ(rows.text(2, kKindText), utf8ToAnsi("目录"));
    EXPECT_EQ(row(3), utf8ToAnsi("-1|2024-01-05 09:03:07|目录||"));
    EXPECT_EQ(rows.text(4, kKindText), utf8ToAnsi("文件"));
}

// With the kind the system reported: an entry that exists is tested as it is now; one that is gone (removed,
// renamed away, or made and renamed again before its row was recorded) keeps the reported kind.
TEST_F(Recording, ReportedKindServesWhereTheEntryIsGone) {
    autoSave = false;
    tmp.write("w/file.txt", "x");
    std::filesystem::create_directories(tmp.path() / "w/dir");
    const struct {
        const char* action;
        const char* name;
        bool reportedDir;
        const char* kind;
    } cases[] = {
        {"ADDED", "file.txt", true, "文件"},  // exists: the test wins
        {"ADDED", "dir", false, "目录"},      // exists: the test wins
        {"ADDED", "made-and-gone.txt", false, "文件"},
        {"MODIFIED", "made-and-gone.txt", false, "文件"},
        {"ADDED", "made-and-gone", true, "目录"},
        {"DELETED", "old.txt", false, "文件"},
        {"RENAME...", "olddir", true, "目录"},
        {"DELETED", "file.txt", false, "文件"},  // a name made again meanwhile keeps the removal's kind
        {"RENAME...", "file.txt", true, "目录"},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        recorder.RecordChange(rows, cases[i].action, cases[i].name, cases[i].reportedDir);
        EXPECT_EQ(rows.text(i, kKindText), utf8ToAnsi(cases[i].kind))
            << cases[i].action << " " << cases[i].name;
    }
}

TEST_F(Recording, MidnightShowsTheDateAlone) {
    readings = {at(2024, 1, 5, 0, 0, 0, 999)};
    recorder.RecordChange(rows, "ADDED", "a");
    EXPECT_EQ(row(0), utf8ToAnsi("0|2024-01-05|目录|新建|a"));
    EXPECT_EQ(tmp.read("app/Log/20240105.log"), utf8ToAnsi("0?2024-01-05?目录?新建?a\r\n"));
}

TEST_F(Recording, LineBreaksInANameAreMended) {
    // Only Linux lets a file name hold a line break; there the kind test must see the real name.
#ifdef _WIN32
    const std::string kind = "目录";
#else
    const std::string kind = "文件";
    tmp.write("w/a\nb", "x");
#endif
    recorder.RecordChange(rows, "ADDED", "a\nb");
    recorder.RecordChange(rows, "DELETED", "c\r\nd");
    EXPECT_EQ(row(0), utf8ToAnsi("0|2024-01-05 09:03:07|" + kind + "|新建|a?b"));
    EXPECT_EQ(rows.text(1, kNameText), "c??d");
    EXPECT_EQ(tmp.read("app/Log/20240105.log"),
              utf8ToAnsi("0?2024-01-05 09:03:07?" + kind +
                         "?新建?a?b\r\n1?2024-01-05 09:03:07?目录?删除?c??d\r\n"));
}

TEST_F(Recording, AutosaveWritesTheRowsLineWithItsOwnClockReadingForTheFileName) {
    EXPECT_EQ(recorder.FLogFileName, "");
    readings = {at(2024, 1, 5, 23, 59, 59), at(2024, 1, 6, 0, 0, 0)};
    recorder.RecordChange(rows, "ADDED", "late.txt");
    EXPECT_EQ(clockCalls, 2u);
    EXPECT_EQ(recorder.FLogFileName, tmp.str() + native("/app/Log/20240106.log"));
    EXPECT_EQ(tmp.read("app/Log/20240106.log"), utf8ToAnsi("0?2024-01-05 23:59:59?目录?新建?late.txt\r\n"));

    autoSave = false;
    recorder.RecordChange(rows, "ADDED", "b");
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_EQ(recorder.FLogFileName, tmp.str() + native("/app/Log/20240106.log"));
    EXPECT_EQ(tmp.read("app/Log/20240106.log"), utf8ToAnsi("0?2024-01-05 23:59:59?目录?新建?late.txt\r\n"));
}

TEST_F(Recording, ChangesToTheCurrentDailyLogAreDropped) {
    // Watching the program's own Log folder.
    recorder.watchDir = tmp.str() + native("/app/Log");
    recorder.RecordChange(rows, "ADDED", "other.txt");  // writes the first line: the filter starts now
    ASSERT_EQ(recorder.FLogFileName, tmp.str() + native("/app/Log/20240105.log"));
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
        recorder.watchDir = c.dir;
        recorder.RecordChange(rows, "MODIFIED", c.name);
        EXPECT_EQ(rows.size() == before, c.dropped) << c.dir << " + " << c.name;
    }
}

TEST_F(Recording, BeforeTheFirstLogLineNothingIsFiltered) {
    autoSave = false;
    recorder.watchDir = tmp.str() + native("/app/Log");
    recorder.RecordChange(rows, "MODIFIED", "20240105.log");
    EXPECT_EQ(rows.size(), 1u);
}

TEST_F(Recording, ALogFailureComesAfterTheCompleteRow) {
    std::filesystem::create_directories(tmp.path() / "app/Log/20240105.log");
    try {
        recorder.RecordChange(rows, "ADDED", "a.txt");
        ADD_FAILURE();
    } catch (const InOutError& e) {
        EXPECT_EQ(e.what(), "File access denied: \"" + tmp.str() + native("/app/Log/20240105.log") + "\"");
    }
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(row(0), utf8ToAnsi("0|2024-01-05 09:03:07|目录|新建|a.txt"));
    EXPECT_EQ(recorder.FLogFileName, tmp.str() + native("/app/Log/20240105.log"));
}

// JSON Lines beside the daily log, each on its own setting; a failure of one still writes the other.
TEST_F(Recording, JsonLinesGoBesideTheDailyLog) {
    bool jsonLines = true;
    recorder.FJsonLines = &jsonLines;
    readings = {at(2024, 1, 5, 23, 59, 59), at(2024, 1, 6, 0, 0, 0)};
    tmp.write("w/a.txt", "x");
    recorder.RecordChange(rows, "ADDED", "a.txt");
    EXPECT_EQ(recorder.FJsonFileName, tmp.str() + native("/app/Log/20240106.jsonl"));
    const std::string first = R"j({"time":"2024-01-05T23:59:59.000+00:00","kind":"file","action":"added",)j"
                              R"j("kind_text":"文件","action_text":"新建","name":"a.txt"})j"
                              "\n";
    EXPECT_EQ(tmp.read("app/Log/20240106.jsonl"), first);
    EXPECT_EQ(tmp.read("app/Log/20240106.log"), utf8ToAnsi("0?2024-01-05 23:59:59?文件?新建?a.txt\r\n"));

    autoSave = false;
    recorder.RecordNotice(rows, kNoticeStateIndex, kChangesLostText, "w (lost)", "overflow", 7);
    const std::string second = R"j({"time":"2024-01-05T23:59:59.000+00:00","kind":"directory",)j"
                               R"j("action":"changes_lost","kind_text":"目录","action_text":"遗漏变化",)j"
                               R"j("name":"w (lost)","reason":"overflow","count":7})j"
                               "\n";
    EXPECT_EQ(tmp.read("app/Log/20240106.jsonl"), first + second);
    EXPECT_EQ(tmp.read("app/Log/20240106.log"), utf8ToAnsi("0?2024-01-05 23:59:59?文件?新建?a.txt\r\n"));

    // Watching the Log folder: the JSON Lines file's own changes are not rows.
    recorder.watchDir = tmp.str() + native("/app/Log");
    recorder.RecordChange(rows, "MODIFIED", "20240106.jsonl");
    EXPECT_EQ(rows.size(), 2u);

    jsonLines = false;
    recorder.watchDir = tmp.str() + native("/w");
    recorder.RecordChange(rows, "DELETED", "a.txt");
    EXPECT_EQ(tmp.read("app/Log/20240106.jsonl"), first + second);
}

TEST_F(Recording, AFailingDailyLogStillLetsTheJsonLineOut) {
    bool jsonLines = true;
    recorder.FJsonLines = &jsonLines;
    std::filesystem::create_directories(tmp.path() / "app/Log/20240105.log");
    EXPECT_THROW(recorder.RecordChange(rows, "ADDED", "a.txt"), InOutError);
    EXPECT_NE(tmp.read("app/Log/20240105.jsonl").find(R"j("name":"a.txt")j"), std::string::npos);
}

// The watch's recorder without a window: each batch becomes its rows in order, with the kinds the system
// reported (nothing is looked up on the disk: none of these entries exists), a loss and a resumption as rows
// of their own, and all of the batch's lines in the daily log, in one write.
TEST_F(Recording, TheWatchRecorderTurnsABatchIntoRowsAndLogLines) {
    using watch::Change;
    std::vector<std::string> errors;
    WatchRecorder host(recorder, rows,
                       {nullptr, nullptr, nullptr, [&](const std::string& e) { errors.push_back(e); },
                        nullptr, nullptr, nullptr});
    Change lost{watch::kActionChangesLost, native("sub"), true, watch::LossReason::kQueueFull};
    lost.lost = 40;
    const std::vector<Change> batch = {
        {watch::kActionAdded, "new.txt", false},        {watch::kActionRemoved, "gone", true},
        {watch::kActionRenamedOldName, "a", true},      {watch::kActionRenamedNewName, "b", true},
        {watch::kActionModified, "line\nbreak", false}, lost,
        {watch::kActionWatchResumed, "", true},
    };
    host.PrepareChanges(batch);  // on the wait thread, in a session
    host.RecordChanges(batch);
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

    // The daily log's own change is left out by its path; a batch that was not prepared is made ready then.
    recorder.watchDir = tmp.str() + native("/app");
    host.RecordChanges(
        {{watch::kActionModified, native("Log/20240105.log"), false}, {watch::kActionAdded, "x", false}});
    ASSERT_EQ(rows.size(), expected.size() + 1);
    EXPECT_EQ(row(expected.size()), utf8ToAnsi("0|2024-01-05 09:03:07|文件|新建|x"));

    // A line that cannot be written: the rows stay, the error is said once per batch and watching goes on.
    std::filesystem::remove(tmp.path() / "app/Log/20240105.log");
    std::filesystem::create_directories(tmp.path() / "app/Log/20240105.log");
    host.RecordChanges({{watch::kActionAdded, "y", false}, {watch::kActionAdded, "z", false}});
    EXPECT_EQ(rows.size(), expected.size() + 3);
    EXPECT_EQ(errors, std::vector<std::string>{"File access denied: \"" + tmp.str() +
                                               native("/app/Log/20240105.log") + "\""});

    // A watch that ended early on an error is said through the same callback, with the error's text.
    host.WatchEnded("out of memory");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], utf8ToAnsi("监视已中止, 停止后再开始即可恢复: out of memory"));
}

// The same batch path with JSON Lines: a line per row with the clock's reading, the loss's reason and count,
// and the JSON Lines file's own change left out.
TEST_F(Recording, TheWatchRecorderWritesJsonLines) {
    using watch::Change;
    bool jsonLines = true;
    recorder.FJsonLines = &jsonLines;
    autoSave = false;
    WatchRecorder host(recorder, rows, {});
    Change lost{watch::kActionChangesLost, "", true, watch::LossReason::kQueueFull};
    lost.lost = 40;
    host.RecordChanges({{watch::kActionRenamedNewName, "b", true}, lost});
    const std::string expected =
        R"j({"time":"2024-01-05T09:03:07.000+00:00","kind":"directory","action":"renamed_to",)j"
        R"j("kind_text":"目录","action_text":"更名为","name":"b"})j"
        "\n"
        R"j({"time":"2024-01-05T09:03:07.000+00:00","kind":"directory","action":"changes_lost",)j"
        R"j("kind_text":"目录","action_text":"遗漏变化","name":"(程序的变化队列已满, 丢失 40 个变化)",)j"
        R"j("reason":"queue_full","count":40})j"
        "\n";
    EXPECT_EQ(tmp.read("app/Log/20240105.jsonl"), expected);  // UTF-8 whatever the code page
    recorder.watchDir = tmp.str() + native("/app");
    host.RecordChanges({{watch::kActionModified, native("Log/20240105.jsonl"), false}});
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_FALSE(std::filesystem::exists(tmp.path() / "app/Log/20240105.log"));

    // A folder compared at an interval says so in its own words.
    host.RecordChanges({{watch::kActionPolled, native("share"), true}});
    const std::string json = tmp.read("app/Log/20240105.jsonl");
    EXPECT_NE(json.find(R"("action":"polled","kind_text":"目录","action_text":"轮询")"), std::string::npos)
        << json;
}

}  // namespace
}  // namespace tarvex
