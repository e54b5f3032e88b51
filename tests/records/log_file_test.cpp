/*
 * Tests the log line format and whole-file Open and Save. formatLogLine builds one '?'-separated
 * line ending in CR LF, parseLogLine cuts such a line into a row of a RowStore, and openLogFile
 * and saveLogFile read and write whole files of those lines. Row and rowsOf turn a store into
 * plain comparable values, so each test checks whole rows at once. The cases cover line ends, zero
 * bytes, lines in the Chinese code page, the first bad line, and the exact error type and message
 * for paths that cannot be opened or written.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "platform/codepage.h"
#include "platform/errors.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "records/log_file.h"
#include "records/log_line.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

using namespace std::string_literals;

// The system's code for a missing file.
#ifdef _WIN32
constexpr int kFileNotFound = 2;  // ERROR_FILE_NOT_FOUND
#else
// The errno value for a missing file, so the expected message matches what sysErrorMessage gives
// on this system.
constexpr int kFileNotFound = ENOENT;
#endif

// One row as its state and four texts; the defaulted == lets EXPECT_EQ compare rows and vectors of
// rows directly.
struct Row {
    int state;
    std::string time, kind, action, name;
    bool operator==(const Row&) const = default;
};

// Copies each row's state and text columns 0 to 3 in order, so a comparison sees exactly what
// parse or Open stored.
std::vector<Row> rowsOf(const RowStore& store) {
    std::vector<Row> out;
    for (std::size_t i = 0; i < store.size(); ++i) {
        out.push_back({store.stateIndex(i), std::string(store.text(i, 0)), std::string(store.text(i, 1)),
                       std::string(store.text(i, 2)), std::string(store.text(i, 3))});
    }
    return out;
}

TEST(LogLine, Format) {
    EXPECT_EQ(formatLogLine(2, "2024-1-5 9:03:07", "文件", "修改", "sub/a.txt"),
              "2?2024-1-5 9:03:07?文件?修改?sub/a.txt\r\n");
    // A state of -1 and empty fields give runs of '?'; parseLogLine refuses this very line, as a
    // later test shows.
    EXPECT_EQ(formatLogLine(-1, "", "目录", "", ""), "-1??目录??\r\n");
}

TEST(LogLine, Cutting) {
    const struct {
        std::string line;
        Row row;
    } cases[] = {
        {"0?t?文件?新建?a.txt", {0, "t", "文件", "新建", "a.txt"}},
        {"2?t?k", {2, "t", "", "", "k"}},
        {"3", {3, "", "", "", ""}},
        {"3?", {3, "", "", "", ""}},
        {"1?t?k?a?n?x", {1, "t", "k", "a", "n?x"}},
        {"12?t?k?a?n", {1, "", "t", "k", "a?n"}},
        {"9xt?k?a?n", {9, "t", "k", "a", "n"}},  // the second character is not looked at
        {"4????", {4, "", "", "", ""}},
    };
    // Only the first character is the state, and the second is skipped unread. So "12?t?k?a?n"
    // leaves "?t?k?a?n", which splits into time "", kind "t", action "k", and a name that keeps
    // every later '?', giving "a?n". With fewer fields, as in "2?t?k", the last field still
    // becomes the name.
    for (const auto& c : cases) {
        RowStore rows;
        parseLogLine(c.line, rows);
        ASSERT_EQ(rows.size(), 1u) << c.line;
        EXPECT_EQ(rowsOf(rows)[0], c.row) << c.line;
    }
}

TEST(LogLine, LinesThatDoNotBeginWithADigitAddNoRow) {
    const struct {
        std::string line, message;
    } cases[] = {
        {"-1??目录??", "'-' is not a valid integer value"},
        {"", "'' is not a valid integer value"},
        {"x?t", "'x' is not a valid integer value"},
        {" 1?t", "' ' is not a valid integer value"},
    };
    // The message quotes only the first character, and a refused line leaves the store empty.
    for (const auto& c : cases) {
        RowStore rows;
        try {
            parseLogLine(c.line, rows);
            ADD_FAILURE() << c.line;
        } catch (const ConvertError& e) {
            EXPECT_EQ(e.what(), c.message);
        }
        EXPECT_TRUE(rows.empty());
    }
}

TEST(LogFile, SaveThenOpenGivesTheSameRowsInTheSavedOrder) {
    testing::TempDir tmp;
    RowStore rows;
    rows.appendRow(0, "2024-01-05 09:03:07", "文件", "新建", "b.txt");
    rows.appendRow(3, "2024-01-05", "目录", "更名", "sub/a?b.txt");
    rows.appendRow(4, "", "", "", "");
    // Save writes rows in the store's sorted order; the expected text puts the row with an empty
    // time last. The name "sub/a?b.txt" survives Open because the name field takes the rest of the
    // line.
    rows.sortByText(kTimeText, true);
    const std::string path = tmp.str() + "/saved";
    saveLogFile(path, rows);
    EXPECT_EQ(tmp.read("saved"),
              "3?2024-01-05?目录?更名?sub/a?b.txt\r\n0?2024-01-05 09:03:07?文件?新建?b.txt\r\n4????\r\n");
    RowStore back;
    openLogFile(path, back);
    EXPECT_EQ(rowsOf(back), rowsOf(rows));

    // Save replaces the file, so an empty store leaves an empty file.
    saveLogFile(path, RowStore());  // replaces: an empty list leaves an empty file
    EXPECT_EQ(tmp.read("saved"), "");
}

// A daily log from a Chinese Windows system (code page 936) reads as written in this system's code page,
// where that has the characters; other lines stay byte for byte.
TEST(LogFile, LinesWrittenInTheChineseCodePageReadAsWritten) {
    testing::TempDir tmp;
    // The last line's name is not code page 936 text, so it must come back byte for byte.
    tmp.write("gbk.log",
              "0?2024-1-5 9:03:07?\xCE\xC4\xBC\xFE?\xD0\xC2\xBD\xA8?\xD6\xD0\xCE\xC4\\a?b.txt\r\n"
              "1?2024-1-5 9:03:08?\xC4\xBF\xC2\xBC?\xC9\xBE\xB3\xFD?x\r\n"
              "2?t?k?a?raw\xFF\r\n");
    RowStore rows;
    openLogFile(tmp.str() + kPathSeparator + "gbk.log", rows);
    const std::vector<Row> expected = {
        {0, "2024-1-5 9:03:07", utf8ToAnsi("文件"), utf8ToAnsi("新建"), utf8ToAnsi("中文") + "\\a?b.txt"},
        {1, "2024-1-5 9:03:08", utf8ToAnsi("目录"), utf8ToAnsi("删除"), "x"},
        {2, "t", "k", "a", "raw\xFF"},
    };
    EXPECT_EQ(rowsOf(rows), expected);
}

TEST(LogFile, LineEnds) {
    const struct {
        std::string content;
        std::vector<std::string> names;
    } cases[] = {
        {"0?t?k?a?x\r\n1?t?k?a?y\r\n", {"x", "y"}},
        {"0?t?k?a?x\n1?t?k?a?y", {"x", "y"}},
        {"0?t?k?a?x\r1?t?k?a?y\r", {"x", "y"}},
        {"0?t?k?a?x\r\r\n\n1?t?k?a?y\r\n\r\n", {"x", "y"}},  // empty lines hold no row
        {"0?t?k?a?x\r\n1?t?k?a?y\0"
         "2?t?k?a?z\r\n"s,
         {"x", "y"}},  // a zero byte ends the text
        {"", {}},
        {"\r\n", {}},
        // Lines longer than one read, and a zero byte far into the file.
        {"0?t?k?a?" + std::string(150000, 'n') + "\r\n1?t?k?a?y\r\n" + "3" + std::string(70000, '?') +
             std::string(1, '\0') + "2?t?k?a?w",
         {std::string(150000, 'n'), "y", std::string(69996, '?')}},
    };
    // In the last case the "3" line has its first '?' skipped as the second character. Of the
    // 69999 left, three end the empty time, kind and action fields, leaving 69996 '?' as the name.
    // The zero byte ends the text before the "2" line.
    testing::TempDir tmp;
    for (const auto& c : cases) {
        const std::string path = tmp.write("in.log", c.content).string();
        RowStore rows;
        openLogFile(path, rows);
        std::vector<std::string> names;
        for (const Row& r : rowsOf(rows)) {
            names.push_back(r.name);
        }
        EXPECT_EQ(names, c.names);
    }
}

// Per field: a field of a Chinese line that is not code page 936 text (a name written on another system) is
// kept byte for byte, and Open, Save, Open gives the same rows, also for lines cut in odd places.
TEST(LogFile, ChineseLinesAreReadFieldByFieldAndSurviveSaveAndOpen) {
    const std::string file = utf8ToAnsi("文件");
    const struct {
        std::string line;
        Row row;
    } cases[] = {
        {"0?t?\xCE\xC4\xBC\xFE?\xD0\xC2\xBD\xA8?caf\xE9.txt",
         {0, "t", file, utf8ToAnsi("新建"), "caf\xE9.txt"}},
        {"90?\xCE\xC4\xBC\xFE?", {9, "", file, "", ""}},
        {"2??\xCE\xC4\xBC\xFE?\xD6", {2, "", file, "", "\xD6"}},
        {"1?\xCE\xC4\xBC\xFE?k?a?n", {1, "\xCE\xC4\xBC\xFE", "k", "a", "n"}},  // the kind field decides
    };
    // "90?" gives state 9 because the '0' is skipped. In the last case the kind field "k" is not
    // Chinese text, so the time field's bytes stay as they are. Each row must survive Save then
    // Open unchanged.
    testing::TempDir tmp;
    for (const auto& c : cases) {
        const std::string path = tmp.write("in.log", c.line + "\r\n").string();
        RowStore rows;
        openLogFile(path, rows);
        ASSERT_EQ(rows.size(), 1u) << c.line;
        EXPECT_EQ(rowsOf(rows)[0], c.row) << c.line;
        saveLogFile(path, rows);
        RowStore again;
        openLogFile(path, again);
        EXPECT_EQ(rowsOf(again), rowsOf(rows)) << c.line;
    }
}

TEST(LogFile, OpenStopsAtTheFirstBadLineKeepingTheRowsBeforeIt) {
    testing::TempDir tmp;
    const std::string path = tmp.write("in.log", "0?t?k?a?x\r\n-1??目录??\r\n1?t?k?a?y\r\n").string();
    RowStore rows;
    // The inner catch checks the message, then rethrows so EXPECT_THROW still sees a ConvertError.
    EXPECT_THROW(
        {
            try {
                openLogFile(path, rows);
            } catch (const ConvertError& e) {
                EXPECT_STREQ(e.what(), "'-' is not a valid integer value");
                throw;
            }
        },
        ConvertError);
    // Rows parsed before the bad line stay in the store.
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows.text(0, kNameText), "x");
}

TEST(LogFile, Failures) {
    testing::TempDir tmp;
    RowStore rows;
    const std::string missing = tmp.str() + kPathSeparator + "missing.log";
    try {
        openLogFile(missing, rows);
        ADD_FAILURE();
    } catch (const FileOpenError& e) {
        EXPECT_EQ(e.what(), "Cannot open file \"" + missing + "\". " + sysErrorMessage(kFileNotFound));
    }
    try {
        openLogFile(tmp.str(), rows);  // a folder is no log file
        ADD_FAILURE();
    } catch (const FileOpenError& e) {
        // Only the prefix is checked, because the system's reason for refusing a folder is not
        // fixed.
        EXPECT_EQ(std::string(e.what()).rfind("Cannot open file \"" + tmp.str() + "\". ", 0), 0u) << e.what();
    }
    EXPECT_EQ(rows.size(), 0u);
    rows.appendRow(0, "t", "k", "a", "n");
    const char sep = kPathSeparator;
    // A path through folders that do not exist is reported as "Invalid filename", not as access
    // denied.
    const std::string deep = tmp.str() + sep + "no" + sep + "such" + sep + "folder" + sep + "x.log";
    try {
        saveLogFile(deep, rows);
        ADD_FAILURE();
    } catch (const InOutError& e) {
        EXPECT_EQ(e.what(), "Invalid filename: \"" + deep + "\"");
    }
    try {
        saveLogFile(tmp.str(), rows);  // a folder cannot be replaced by a file
        ADD_FAILURE();
    } catch (const InOutError& e) {
        EXPECT_EQ(e.what(), "File access denied: \"" + tmp.str() + "\"");
    }
}

}  // namespace
}  // namespace tarvex
