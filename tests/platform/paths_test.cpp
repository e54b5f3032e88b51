/*
 * Checks the path helpers on every platform. They join paths with exactly one separator, test
 * prefixes without regard to case only on Windows, and tell files from folders. They also create
 * nested folders and give the executable's folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "platform/paths.h"
#include "support/temp_dir.h"

namespace tarvex {
namespace {

TEST(Paths, JoinAddsExactlyOneSeparator) {
    const std::string s(1, kPathSeparator);
    const struct {
        std::string dir, name, joined;
    } cases[] = {
        {"w", "a.txt", "w" + s + "a.txt"},
        {"w" + s, "a.txt", "w" + s + "a.txt"},
        {s, "x.txt", s + "x.txt"},
        {"w", "sub" + s + "n.txt", "w" + s + "sub" + s + "n.txt"},
        {"w", "", "w" + s},
    };
    // A separator is added only when dir does not already end in one: "w/" and "a.txt" give
    // "w/a.txt", and an empty name leaves dir with a trailing separator.
    for (const auto& c : cases) {
        EXPECT_EQ(joinPath(c.dir, c.name), c.joined);
    }
}

TEST(Paths, StartsWith) {
#ifdef _WIN32
    // Windows compares paths without regard to case, while other systems compare the bytes
    // exactly, so the mixed-case row expects each platform's answer.
    const bool ignoresCase = true;
#else
    const bool ignoresCase = false;
#endif
    const struct {
        std::string path, prefix;
        bool starts;
    } cases[] = {
        {"app/Log/20240105.log", "app/Log/20240105.log", true},
        {"app/Log/20240105.log.bak", "app/Log/20240105.log", true},
        {"app/Log/2024", "app/Log/20240105.log", false},  // shorter than the prefix
        {"app/Log/20240104.log", "app/Log/20240105.log", false},
        {"x", "", true},
        {"APP/log/20240105.LOG", "app/Log/20240105.log", ignoresCase},
    };
    for (const auto& c : cases) {
        // A path shorter than the prefix never matches, and an empty prefix matches any path.
        EXPECT_EQ(pathStartsWith(c.path, c.prefix), c.starts) << c.path << " / " << c.prefix;
    }
}

TEST(Paths, ExistenceTestsAndFolderCreation) {
    testing::TempDir tmp;
    tmp.write("f.txt", "x");
    const std::string sep(1, kPathSeparator);
    EXPECT_TRUE(isExistingNonDirectory(tmp.str() + sep + "f.txt"));
    EXPECT_FALSE(isExistingDirectory(tmp.str() + sep + "f.txt"));
    EXPECT_TRUE(isExistingDirectory(tmp.str()));
    EXPECT_FALSE(isExistingNonDirectory(tmp.str()));
    EXPECT_FALSE(isExistingNonDirectory(tmp.str() + sep + "missing"));
    EXPECT_FALSE(isExistingDirectory(tmp.str() + sep + "missing"));

    const std::string deep = tmp.str() + sep + "a" + sep + "b" + sep + "Log";
    // createDirectories makes every missing level and returns 0 on success, including when the
    // folder already exists; any other value is the failure's error.
    EXPECT_EQ(createDirectories(deep), 0);
    EXPECT_TRUE(isExistingDirectory(deep));
    EXPECT_EQ(createDirectories(deep), 0);  // already there: nothing happens, nothing to report
    // Below a plain file it cannot be made, and says so.
    EXPECT_NE(createDirectories(tmp.str() + sep + "f.txt" + sep + "Log"), 0);
    // The failed creation must leave the blocking file as it was.
    EXPECT_TRUE(isExistingNonDirectory(tmp.str() + sep + "f.txt"));
}

TEST(Paths, ExecutableDirEndsWithSeparator) {
    const std::string dir = executableDir();
    ASSERT_FALSE(dir.empty());
    // The folder ends in a separator, so callers can append a name directly.
    EXPECT_EQ(dir.back(), kPathSeparator);
    EXPECT_TRUE(isExistingDirectory(dir));
}

}  // namespace
}  // namespace tarvex
