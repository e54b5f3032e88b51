/*
 * Tests appendToDailyLog, which appends a CRLF-ended line to Log/YYYYMMDD.log under an application
 * folder, taking the date from the time it is given and making the Log folder when it is missing.
 * Each call fills the fixture's logFileName with the file it chose. Failures come as InOutError,
 * naming either the file (access denied) or the Log folder that cannot be made (invalid filename).
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#ifndef _WIN32
#include <sys/wait.h>
#endif

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "platform/errors.h"
#include "platform/paths.h"
#include "records/daily_log.h"
#include "records/log_line.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

LocalDateTime at(int y, int mo, int d, int h, int mi, int s) {
    return {y, mo, d, h, mi, s, 0};
}

// A path written here with "/" as the program holds it: with the system's separator.
std::string native(std::string path) {
    std::replace(path.begin(), path.end(), '/', kPathSeparator);
    return path;
}

class DailyLog : public ::testing::Test {
protected:
    testing::TempDir tmp;
    // Ends in a separator: the log path is this folder plus Log, as with "/x/" giving
    // "/x/Log/20240105.log" below.
    std::string appDir = tmp.str() + native("/app/");
    std::string logFileName;

    void append(const LocalDateTime& now, const std::string& name) {
        // State 0, time "T", kind, action and name are joined by '?', as the expected file text
        // "0?T?文件?新建?a.txt" shows.
        appendToDailyLog(appDir, logFileName, now, formatLogLine(0, "T", "文件", "新建", name));
    }
};

TEST_F(DailyLog, CreatesTheFolderAndAppendsLineByLine) {
    EXPECT_EQ(dailyLogPath(native("/x/"), at(2024, 1, 5, 9, 0, 0)), native("/x/Log/20240105.log"));
    append(at(2024, 1, 5, 9, 0, 0), "a.txt");
    EXPECT_EQ(logFileName, appDir + native("Log/20240105.log"));
    append(at(2024, 1, 5, 10, 0, 0), "b.txt");
    EXPECT_EQ(tmp.read("app/Log/20240105.log"), "0?T?文件?新建?a.txt\r\n0?T?文件?新建?b.txt\r\n");
    // A Log folder removed while running comes back with the next line.
    std::filesystem::remove_all(appDir + "Log");
    append(at(2024, 1, 5, 11, 0, 0), "c.txt");
    // The recreated file starts empty: the earlier lines went with the folder.
    EXPECT_EQ(tmp.read("app/Log/20240105.log"), "0?T?文件?新建?c.txt\r\n");
}

TEST_F(DailyLog, TheDateOfWritingNamesTheFile) {
    append(at(2024, 1, 5, 23, 59, 59), "late.txt");
    // One second later but on the next day: each line goes to its own date's file, and logFileName
    // follows the last call.
    append(at(2024, 1, 6, 0, 0, 0), "early.txt");
    EXPECT_EQ(logFileName, appDir + native("Log/20240106.log"));
    EXPECT_EQ(tmp.read("app/Log/20240105.log"), "0?T?文件?新建?late.txt\r\n");
    EXPECT_EQ(tmp.read("app/Log/20240106.log"), "0?T?文件?新建?early.txt\r\n");
}

TEST_F(DailyLog, AnUnwritableLogRaisesAccessDeniedAfterNamingTheFile) {
    // A folder in the file's place stops every writer, root included.
    std::filesystem::create_directories(appDir + native("Log/20240105.log"));
    try {
        append(at(2024, 1, 5, 9, 0, 0), "a.txt");
        ADD_FAILURE();
    } catch (const InOutError& e) {
        EXPECT_EQ(e.what(), "File access denied: \"" + appDir + native("Log/20240105.log") + "\"");
    }
    // logFileName is filled in before the write fails.
    EXPECT_EQ(logFileName, appDir + native("Log/20240105.log"));
}

TEST_F(DailyLog, AReadOnlyFileRaisesAccessDenied) {
    const std::string path = tmp.write("app/Log/20240105.log", "").string();
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    const auto appendGivesAccessDenied = [&] {
        try {
            append(at(2024, 1, 5, 9, 0, 0), "a.txt");
        } catch (const InOutError& e) {
            return std::string(e.what()) == "File access denied: \"" + path + "\"";
        }
        return false;
    };
    // If this user cannot open the read-only file for appending, the permission bits bind it and
    // the append is checked here directly; otherwise the bits do not stop this user and the check
    // goes on below.
    std::FILE* probe = std::fopen(path.c_str(), "ab");
    if (probe == nullptr) {
        EXPECT_TRUE(appendGivesAccessDenied());
        return;
    }
    std::fclose(probe);
#ifdef _WIN32
    GTEST_SKIP() << "the read-only attribute does not stop this user";
#else
    // Root passes permission bits: try as the unprivileged user in a child process.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child exits 2 when it cannot change its ids, 0 when the append failed with the
        // expected message, and 1 otherwise.
        const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
        ::_exit(!dropped ? 2 : appendGivesAccessDenied() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "cannot act as an unprivileged user here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "appending to a read-only daily log did not fail with File access denied";
#endif
}

// Where the Log folder cannot be, the message names it and says why.
TEST_F(DailyLog, AFolderThatCannotBeMadeIsNamed) {
    const struct {
        const char* blocker;  // a plain file made here first
        const char* why;
    } cases[] = {
        {"app/Log", " is a file, not a folder"},
        {"app", " cannot be made"},
    };
    for (const auto& c : cases) {
        testing::TempDir here;
        // Each case gets a fresh temporary folder, so one case's blocking file does not meet the
        // other's; appDir is repointed into it.
        appDir = here.str() + native("/app/");
        here.write(c.blocker, "not a folder");
        try {
            append(at(2024, 1, 5, 9, 0, 0), "a.txt");
            ADD_FAILURE() << c.blocker;
        } catch (const InOutError& e) {
            // The message names the Log folder without a trailing separator, then gives the
            // reason.
            EXPECT_EQ(e.what(), "Invalid filename: \"" + appDir + "Log\"" + c.why);
        }
    }
}

}  // namespace
}  // namespace tarvex
