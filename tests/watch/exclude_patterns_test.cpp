#include "watch/exclude_patterns.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"

namespace tarvex::watch {
namespace {

// Paths are written here in UTF-8 with "/" and handed over as the system gives them: in its code page, with
// its separator.
std::string systemPath(std::string_view utf8) {
    std::string path = utf8ToAnsi(utf8);
#ifdef _WIN32
    for (char& c : path) {
        if (c == '/') {
            c = '\\';
        }
    }
#endif
    return path;
}

TEST(ExcludePatterns, LeavesOutNamesAtAnyDepthAndPathsFromTheTop) {
    const struct {
        const char* patterns;
        const char* path;
        bool excluded;
    } cases[] = {
        {"", "a.txt", false},
        {".git", ".git", true},
        {".git", "src/.git", true},
        {".git", ".git/objects/ab/cdef", true},  // inside a left-out folder
        {".git", ".github", false},
        {".git", "my.git", false},
        {"*.tmp", "a.tmp", true},
        {"*.tmp", "dir.tmp/a.txt", true},
        {"*.tmp", "a.tmp.txt", false},
        {"~$*", "~$报告.docx", true},
        {"~$*", "报告.docx", false},
        {"报?.txt", "报告.txt", true},  // "?" is one character, also a Chinese one
        {"报?.txt", "报告书.txt", false},
        {"???", "报告书", true},
        {"a?c", "a/c", false},
        {"*", "anything/at/all", true},
        {"node_modules", "web/node_modules/left-pad/index.js", true},
        {"docs/build", "docs/build", true},
        {"docs/build", "docs/build/html/index.html", true},
        {"docs/build", "src/docs/build", false},  // a path pattern starts at the watched folder
        {"/docs/build/", "docs/build/x", true},
        {"./docs/build", "docs/build", true},
        {"*/cache", "a/cache/x", true},
        {"*/cache", "a/b/cache", false},  // "*" never takes a "/"
        {"*/cache", "cache", false},
        {" .git ; *.swp ;;", "x/y.swp", true},
        {" .git ; *.swp ;;", "x/.git", true},
        {"a*b*c", "aXbYbZc", true},
        {"a*b*c", "aXbYbZ", false},
        {"目录?/文件", "目录1/文件/x", true},
    };
    for (const auto& c : cases) {
        const ExcludePatterns patterns(utf8ToAnsi(c.patterns));
        EXPECT_EQ(patterns.excludes(systemPath(c.path)), c.excluded)
            << "\"" << c.patterns << "\" for " << c.path;
    }
}

TEST(ExcludePatterns, AnEntryAloneIsJudgedByItsNameAndItsPath) {
    const ExcludePatterns patterns(".git;docs/build");
    EXPECT_TRUE(patterns.excludesEntry(systemPath("src/.git")));
    EXPECT_TRUE(patterns.excludesEntry(systemPath("docs/build")));
    EXPECT_FALSE(patterns.excludesEntry(systemPath(".git/objects")));  // its folder is not asked about
    EXPECT_FALSE(patterns.excludesEntry(systemPath("docs/build2")));
}

TEST(ExcludePatterns, CaseFollowsTheFileSystem) {
    const ExcludePatterns patterns("*.TMP;Thumbs.db");
#ifdef _WIN32
    EXPECT_TRUE(patterns.excludes("a.tmp"));
    EXPECT_TRUE(patterns.excludes("THUMBS.DB"));
#else
    EXPECT_FALSE(patterns.excludes("a.tmp"));
    EXPECT_TRUE(patterns.excludes("a.TMP"));
    EXPECT_FALSE(patterns.excludes("thumbs.db"));
#endif
}

TEST(ExcludePatterns, ReadsUtf8WhenAskedWhateverTheSystemCodePage) {
    const ExcludePatterns patterns("报?.txt;~$*", true);
    EXPECT_TRUE(patterns.excludes("docs/报告.txt"));
    EXPECT_FALSE(patterns.excludes("docs/报告书.txt"));
    EXPECT_TRUE(patterns.excludes("~$报告.docx"));
}

TEST(ExcludePatterns, KeepsTheListAsGivenForTheSettings) {
    const ExcludePatterns patterns(" .git ;; node_modules;*.tmp ");
    EXPECT_EQ(patterns.patterns(), (std::vector<std::string>{".git", "node_modules", "*.tmp"}));
    EXPECT_EQ(joinPatterns(patterns.patterns()), ".git;node_modules;*.tmp");
    EXPECT_TRUE(ExcludePatterns(" ; ;").empty());
}

}  // namespace
}  // namespace tarvex::watch
