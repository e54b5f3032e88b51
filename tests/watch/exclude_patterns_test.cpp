#include "watch/exclude_patterns.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/codepage.h"
#include "support/temp_dir.h"
#include "watch/snapshot/tree_snapshot.h"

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

// Changes as a reader hands them over: what is left out goes, a rename across the line keeps its kept half as
// an addition or a removal.
TEST(ExcludePatterns, LeavesChangesOutOfABatch) {
    const ExcludePatterns patterns(".git;*.tmp");
    const auto change = [](ChangeAction action, const char* name) {
        return Change{action, systemPath(name)};
    };
    std::vector<Change> batch{
        change(kActionAdded, "a.txt"),
        change(kActionAdded, ".git"),
        change(kActionModified, ".git/index"),
        change(kActionRenamedOldName, "b.txt"),  // kept to kept
        change(kActionRenamedNewName, "c.txt"),
        change(kActionRenamedOldName, "d.tmp"),  // left out to kept: it came in
        change(kActionRenamedNewName, "d.txt"),
        change(kActionRenamedOldName, "e.txt"),  // kept to left out: it went away
        change(kActionRenamedNewName, "e.tmp"),
        change(kActionRenamedOldName, "f.tmp"),  // left out to left out
        change(kActionRenamedNewName, "g.tmp"),
        change(kActionRemoved, "sub/h.tmp"),
        Change{kActionChangesLost, systemPath(".git"), true, LossReason::kOverflow},  // a loss is always said
    };
    leaveOut(patterns, batch);
    const std::vector<Change> expected{
        change(kActionAdded, "a.txt"),
        change(kActionRenamedOldName, "b.txt"),
        change(kActionRenamedNewName, "c.txt"),
        change(kActionAdded, "d.txt"),
        change(kActionRemoved, "e.txt"),
        Change{kActionChangesLost, systemPath(".git"), true, LossReason::kOverflow},
    };
    EXPECT_EQ(batch, expected);
}

// The snapshot neither lists nor walks what is left out: it costs no scan time.
TEST(ExcludePatterns, TheSnapshotLeavesOutWhatIsLeftOut) {
    tarvex::testing::TempDir dir;
    dir.write("src/main.cpp", "x");
    dir.write("node_modules/pad/index.js", "x");
    dir.write("node_modules/pad/lib/a.js", "x");
    dir.write("src/node_modules/b.js", "x");
    dir.write("src/~$plan.docx", "x");
#ifdef _WIN32
    const ExcludePatterns patterns("node_modules;~$*", true);  // a Windows snapshot names entries in UTF-8
#else
    const ExcludePatterns patterns("node_modules;~$*");
#endif
    ScanControl control;
    control.exclude = &patterns;
    TreeSnapshot snapshot;
    const ScanStats stats = snapshot.scan(dir.str(), true, control);
    EXPECT_EQ(snapshot.entryCount(), 2u);  // src, src/main.cpp
    EXPECT_EQ(stats.dirs, 2u);             // the watched folder and src
    EXPECT_TRUE(snapshot.find(systemPath("src/main.cpp")));
    EXPECT_FALSE(snapshot.find("node_modules"));
    EXPECT_FALSE(snapshot.find(systemPath("src/node_modules")));

    // A comparison with the disk leaves them out as well: a new left-out entry is no difference.
    dir.write("node_modules/new.js", "x");
    dir.write("src/~$new.docx", "x");
    dir.write("src/new.cpp", "x");
    const std::vector<Difference> found = snapshot.rescan(dir.str(), "", true, control);
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].relPath, systemPath("src/new.cpp"));
}

TEST(ExcludePatterns, KeepsTheListAsGivenForTheSettings) {
    const ExcludePatterns patterns(" .git ;; node_modules;*.tmp ");
    EXPECT_EQ(patterns.patterns(), (std::vector<std::string>{".git", "node_modules", "*.tmp"}));
    EXPECT_EQ(joinPatterns(patterns.patterns()), ".git;node_modules;*.tmp");
    EXPECT_TRUE(ExcludePatterns(" ; ;").empty());
}

}  // namespace
}  // namespace tarvex::watch
