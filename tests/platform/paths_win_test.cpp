#include <gtest/gtest.h>

#include <windows.h>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

TEST(PathsWin, BackslashPathsAndRoots) {
    EXPECT_EQ(joinPath("C:\\", "x.txt"), "C:\\x.txt");
    EXPECT_EQ(joinPath("C:\\App", "Log\\20240105.log"), "C:\\App\\Log\\20240105.log");
    EXPECT_TRUE(isExistingDirectory("C:\\"));
    EXPECT_FALSE(isExistingNonDirectory("C:\\"));
    EXPECT_FALSE(isExistingDirectory(""));
    EXPECT_FALSE(isExistingNonDirectory(""));
}

TEST(PathsWin, StartsWithIgnoresTheCaseOfLettersOnly) {
    EXPECT_TRUE(pathStartsWith(wideToAnsi(u"C:\\App\\日志\\LOG\\x.log"), wideToAnsi(u"c:\\app\\日志\\Log")));
    EXPECT_FALSE(pathStartsWith(wideToAnsi(u"C:\\App\\日志"), wideToAnsi(u"C:\\App\\目录")));
    if (::GetACP() == 936) {
        // Two characters whose trail bytes are "A" and "a": different characters, whatever the case.
        EXPECT_NE(ansiToWide("\x81\x41"), ansiToWide("\x81\x61"));
        EXPECT_FALSE(pathStartsWith("C:\\\x81\x61.log", "C:\\\x81\x41"));
    }
}

TEST(PathsWin, CreateDirectoriesWithEitherSeparator) {
    testing::TempDir tmp;
    const std::string cases[] = {
        tmp.str() + "\\a\\b\\Log", tmp.str() + "/c/d/Log",
        tmp.str() + "\\e/f\\",  // a trailing separator
    };
    for (const std::string& path : cases) {
        createDirectories(path);
        EXPECT_TRUE(isExistingDirectory(path)) << path;
    }
    // The same place with the \\?\ prefix: its first two parts are a root, not folders to create.
    const std::string unc = "\\\\?\\" + tmp.str() + "\\g\\Log";
    createDirectories(unc);
    EXPECT_TRUE(isExistingDirectory(tmp.str() + "\\g\\Log"));
}

}  // namespace
}  // namespace tarvex
