// The tree snapshot against real directories: the same cases on Linux and on Windows (under Wine here).
#include "watch/snapshot/tree_snapshot.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>

#include "support/temp_dir.h"

#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;
using tarvex::testing::TempDir;

// Relative paths in the tests are written with '/'; the snapshot uses the system's separator.
std::string rel(std::string p) {
    // Tests write paths with '/', and the snapshot stores and looks up paths with its own
    // separator; where that separator is already '/', the replace leaves the path as it is.
    std::replace(p.begin(), p.end(), '/', TreeSnapshot::kSeparator);
    return p;
}

// "+f a/x" added file, "-d a" removed directory, "*f a/x" modified.
std::string show(const Difference& d) {
    // Added gives '+', Removed '-', and any other kind '*'; an added directory "a/b" becomes "+d
    // a/b" once the separator is turned back into '/' below, so expected strings read the same on
    // every system.
    const char kind = d.kind == DiffKind::Added ? '+' : d.kind == DiffKind::Removed ? '-' : '*';
    std::string p = d.relPath;
    std::replace(p.begin(), p.end(), TreeSnapshot::kSeparator, '/');
    return std::string(1, kind) + (d.isDir ? "d " : "f ") + p;
}

// Keeps the order the snapshot returned the differences in, so tests that compare whole vectors
// also pin that order, for example children before their parent in the "subtree removed" case.
std::vector<std::string> show(const std::vector<Difference>& diffs) {
    std::vector<std::string> out;
    for (const Difference& d : diffs) {
        out.push_back(show(d));
    }
    return out;
}

class TreeSnapshotTest : public ::testing::Test {
public:  // the table of rescan cases changes the fixture's tree
    TempDir dir;
    TreeSnapshot snap;

    void file(const std::string& p, const std::string& content = "x") { dir.write(p, content); }
    void folder(const std::string& p) { fs::create_directories(dir.path() / p); }
    // An empty relative directory with the subtree compares the whole tree; most tests end with it
    // to show the snapshot now matches the disk.
    std::vector<std::string> rescanAll() { return show(snap.rescan(dir.str(), "", true)); }
};

TEST_F(TreeSnapshotTest, ScanRecordsEveryEntryWithKindSizeAndTime) {
    file("a/x.txt", "abc");
    folder("a/b");
    file("c.txt");
    const ScanStats stats = snap.scan(dir.str(), true);
    // Three directories are counted (the root, a and a/b) but only four entries (a, a/x.txt, a/b,
    // c.txt), so the root itself is not an entry.
    EXPECT_EQ(stats.dirs, 3u);
    EXPECT_EQ(stats.entries, 4u);
    EXPECT_EQ(stats.unreadable, 0u);
    EXPECT_EQ(snap.entryCount(), 4u);
    const auto x = snap.find(rel("a/x.txt"));
    ASSERT_TRUE(x);
    EXPECT_FALSE(x->isDir);
    EXPECT_EQ(x->size, 3u);
    const auto stamp = fs::last_write_time(dir.path() / "a/x.txt");
    EXPECT_NE(x->mtimeNs, 0);
    (void)stamp;
    ASSERT_TRUE(snap.find(rel("a/b")));
    EXPECT_TRUE(snap.find(rel("a/b"))->isDir);
    EXPECT_FALSE(snap.find("missing"));
    // A path that runs below a file is not found, even though the file itself is.
    EXPECT_FALSE(snap.find(rel("c.txt/inner")));
    EXPECT_GT(snap.memoryBytes(), 0u);

    // Without the subtree only the directory's own entries.
    const ScanStats top = snap.scan(dir.str(), false);
    // The second scan replaces what the first recorded: only the root is listed, leaving a and
    // c.txt, and a/x.txt is no longer found.
    EXPECT_EQ(top.dirs, 1u);
    EXPECT_EQ(snap.entryCount(), 2u);
    EXPECT_FALSE(snap.find(rel("a/x.txt")));
    EXPECT_TRUE(snap.find("a"));
}

TEST_F(TreeSnapshotTest, ScanOfAMissingDirectorySaysSo) {
    // A root that cannot be listed shows up as a nonzero rootError and an empty snapshot, not as a
    // thrown error.
    const ScanStats stats = snap.scan((dir.path() / "nothing").string(), true);
    EXPECT_NE(stats.rootError, 0);
    EXPECT_EQ(snap.entryCount(), 0u);
}

// `what` becomes the test's name, `change` edits the disk after the first scan, `relDir` and
// `subtree` are passed to rescan, and `expected` lists the differences in the order rescan returns
// them.
struct RescanCase {
    const char* what;
    std::function<void(TreeSnapshotTest&)> change;
    const char* relDir;
    bool subtree;
    std::vector<std::string> expected;
};

class RescanTest : public TreeSnapshotTest, public ::testing::WithParamInterface<RescanCase> {};

TEST_P(RescanTest, ReportsTheDifferencesAndThenNone) {
    // The fixture: f.txt, a/g.txt, a/b/h.txt, a/b/c/
    file("f.txt", "1");
    file("a/g.txt", "22");
    file("a/b/h.txt", "333");
    folder("a/b/c");
    snap.scan(dir.str(), true);
    const std::size_t before = snap.entryCount();
    // Six entries: f.txt, a, a/g.txt, a/b, a/b/h.txt and a/b/c.
    EXPECT_EQ(before, 6u);

    const RescanCase& c = GetParam();
    c.change(*this);
    // Rescan both reports and takes the differences into the snapshot, which is why the same call
    // right after must return nothing.
    EXPECT_EQ(show(snap.rescan(dir.str(), rel(c.relDir), c.subtree)), c.expected);
    // What was compared now matches the disk: a second look finds nothing.
    EXPECT_EQ(show(snap.rescan(dir.str(), rel(c.relDir), c.subtree)), std::vector<std::string>{});
    // Only a whole-tree rescan is checked against a fresh scan: after the "one directory without
    // its subtree" case the snapshot rightly lacks a/b/unseen.txt, so the counts would differ.
    if (std::string(c.relDir).empty() && c.subtree) {
        TreeSnapshot fresh;
        fresh.scan(dir.str(), true);
        EXPECT_EQ(fresh.entryCount(), snap.entryCount());
    }
}

const RescanCase kRescanCases[] = {
    {"nothing", [](TreeSnapshotTest&) {}, "", true, {}},
    {"added file", [](TreeSnapshotTest& t) { t.file("a/new.txt"); }, "", true, {"+f a/new.txt"}},
    {"removed file",
     [](TreeSnapshotTest& t) { fs::remove(t.dir.path() / "a/g.txt"); },
     "",
     true,
     {"-f a/g.txt"}},
    {"modified file",
     [](TreeSnapshotTest& t) { t.file("a/b/h.txt", "longer now"); },
     "",
     true,
     {"*f a/b/h.txt"}},
    {"file became a directory",
     [](TreeSnapshotTest& t) {
         // The expected result removes the file before adding the directory of the same name, then
         // the directory's content.
         fs::remove(t.dir.path() / "f.txt");
         t.file("f.txt/inner");
     },
     "",
     true,
     {"-f f.txt", "+d f.txt", "+f f.txt/inner"}},
    {"directory became a file",
     [](TreeSnapshotTest& t) {
         // Content of the old directory is removed deepest first, then the directory, and only
         // then is the file of the same name added.
         fs::remove_all(t.dir.path() / "a/b");
         t.file("a/b", "now a file");
     },
     "",
     true,
     {"-d a/b/c", "-f a/b/h.txt", "-d a/b", "+f a/b"}},
    {"subtree removed",
     [](TreeSnapshotTest& t) { fs::remove_all(t.dir.path() / "a"); },
     "",
     true,
     {"-d a/b/c", "-f a/b/h.txt", "-d a/b", "-f a/g.txt", "-d a"}},
    {"directory with content added",
     [](TreeSnapshotTest& t) {
         // The expected order lists n's own entries (m before top.txt) ahead of what lies inside
         // n/m.
         t.file("n/m/deep.txt");
         t.file("n/top.txt");
     },
     "",
     true,
     {"+d n", "+d n/m", "+f n/top.txt", "+f n/m/deep.txt"}},
    {"all three kinds",
     [](TreeSnapshotTest& t) {
         t.file("f.txt", "changed");
         fs::remove(t.dir.path() / "a/g.txt");
         // The expected list puts the modification of f.txt at the root after the removal and the
         // addition deeper down.
         t.file("a/b/c/new");
     },
     "",
     true,
     {"-f a/g.txt", "+f a/b/c/new", "*f f.txt"}},
    {"one directory without its subtree",
     [](TreeSnapshotTest& t) {
         // Without the subtree only a's own entries are compared, so a/b/unseen.txt is not
         // reported.
         t.file("a/new.txt");
         t.file("a/b/unseen.txt");
     },
     "a",
     false,
     {"+f a/new.txt"}},
    {"a sub-directory with its subtree",
     [](TreeSnapshotTest& t) {
         t.file("a/b/c/new.txt");
         // elsewhere.txt lies outside a/b, so a rescan of a/b does not report it.
         t.file("elsewhere.txt");
     },
     "a/b",
     true,
     {"+f a/b/c/new.txt"}},
    {"the directory asked for is gone",
     [](TreeSnapshotTest& t) { fs::remove_all(t.dir.path() / "a/b"); },
     "a/b",
     true,
     {"-d a/b/c", "-f a/b/h.txt", "-d a/b"}},
    {"the directory asked for is new",
     [](TreeSnapshotTest& t) { t.file("a/z/new.txt"); },
     "a/z",
     true,
     {"+d a/z", "+f a/z/new.txt"}},
};

INSTANTIATE_TEST_SUITE_P(Cases, RescanTest, ::testing::ValuesIn(kRescanCases),
                         [](const ::testing::TestParamInfo<RescanCase>& info) {
                             std::string name;
                             // Test names allow only letters, digits and '_': "added file" becomes
                             // "added_file"; the cast to unsigned char keeps isalnum defined for
                             // bytes above 127.
                             for (const char* c = info.param.what; *c; ++c) {
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             }
                             return name;
                         });

TEST_F(TreeSnapshotTest, AfterClearEverythingFoundIsNew) {
    file("a/x");
    snap.clear();
    // After clear every entry on disk is new, the directory listed before its file.
    EXPECT_EQ(rescanAll(), (std::vector<std::string>{"+d a", "+f a/x"}));
}

TEST_F(TreeSnapshotTest, EventsKeepTheSnapshotInLineWithTheDisk) {
    file("a/b/h.txt");
    file("keep.txt");
    snap.scan(dir.str(), true);

    // The same changes on the disk and as events.
    fs::rename(dir.path() / "a", dir.path() / "z");
    // One rename event moves the whole subtree: a/b/h.txt is then found as z/b/h.txt.
    snap.noteRenamed("a", "z");
    file("z/b/new.txt", "12345");
    // The second field is the size that find gives back below; the third, zero in these events, is
    // the time the events did not carry.
    snap.noteAdded(rel("z/b/new.txt"), EntryState{false, 5, 0});
    folder("z/made");
    snap.noteAdded(rel("z/made"), EntryState{true, 0, 0});
    file("z/made/in.txt");
    snap.noteAdded(rel("z/made/in.txt"), EntryState{false, 1, 0});
    fs::remove(dir.path() / "keep.txt");
    snap.noteRemoved("keep.txt");

    EXPECT_FALSE(snap.find(rel("a/b/h.txt")));
    ASSERT_TRUE(snap.find(rel("z/b/h.txt")));
    ASSERT_TRUE(snap.find(rel("z/made/in.txt")));
    EXPECT_EQ(snap.find(rel("z/b/new.txt"))->size, 5u);
    // Only the times that the events did not carry differ.
    EXPECT_EQ(rescanAll(), (std::vector<std::string>{"*f z/b/new.txt", "*f z/made/in.txt"}));

    // A rename over an existing entry replaces it; a rename out of the tree drops the subtree.
    snap.noteRenamed(rel("z/b/h.txt"), rel("z/b/new.txt"));
    EXPECT_FALSE(snap.find(rel("z/b/h.txt")));
    EXPECT_TRUE(snap.find(rel("z/b/new.txt")));
    // The new name's parent is not in the snapshot, so z and everything below it are dropped; with
    // keep.txt already removed nothing is left.
    snap.noteRenamed("z", rel("nowhere/z"));
    EXPECT_FALSE(snap.find("z"));
    EXPECT_EQ(snap.entryCount(), 0u);
    // Removing a directory takes everything below it.
    snap.scan(dir.str(), true);
    snap.noteRemoved("z");
    EXPECT_EQ(snap.entryCount(), 0u);
    // An entry in an unknown directory is ignored.
    snap.noteAdded(rel("nowhere/x"), EntryState{});
    EXPECT_EQ(snap.entryCount(), 0u);
}

TEST_F(TreeSnapshotTest, AFolderTakenInByARescanWhoseResultIsIgnored) {
    snap.scan(dir.str(), true);
    file("moved/in/f.txt");
    // The folder is known only by the event, without its content; the rescan of it takes the
    // content in, and the whole-tree rescan after shows nothing is left to report.
    snap.noteAdded("moved", EntryState{true, 0, 0});
    snap.rescan(dir.str(), "moved", true);
    EXPECT_TRUE(snap.find(rel("moved/in/f.txt")));
    EXPECT_EQ(rescanAll(), std::vector<std::string>{});
}

// Turning to the subtree takes in the top folders' content without differences; a top folder no longer
// there is one, which the caller must tell (the system's own change of it is then taken out as told).
TEST_F(TreeSnapshotTest, FollowingTheSubtreeTakesInContentAndReturnsWhatChangedAtTheTop) {
    file("a/x");
    folder("b");
    snap.scan(dir.str(), false);
    EXPECT_FALSE(snap.find(rel("a/x")));
    fs::remove(dir.path() / "b");
    // a/x is taken in without a difference, while the top folder b, removed since the shallow
    // scan, is returned as removed.
    EXPECT_EQ(show(snap.followSubtree(true, dir.str())), std::vector<std::string>{"-d b"});
    EXPECT_TRUE(snap.find(rel("a/x")));
    EXPECT_EQ(rescanAll(), std::vector<std::string>{});
}

TEST_F(TreeSnapshotTest, NamesOutsideAsciiAndLargeDirectories) {
    // Made from the UTF-16 name (std::string paths would take the system code page on Windows).
    fs::create_directory(dir.path() / fs::path(u8"目录"));
    std::ofstream(dir.path() / fs::path(u8"目录") / fs::path(u8"文件.txt")) << "abc";
    snap.scan(dir.str(), true);
    // The cast gives the name's UTF-8 bytes as a std::string, the form find is given here.
    const std::string chinese = reinterpret_cast<const char*>(u8"目录/文件.txt");
    ASSERT_TRUE(snap.find(rel(chinese)));
    EXPECT_EQ(snap.find(rel(chinese))->size, 3u);

    // Many names in one directory, changed by events in a random order, always found as the model says; the
    // names of removed entries are given back (the snapshot stays small however long it runs).
    const std::string longName(100, 'n');
    // The model maps each name that should be present to the size its last add gave it.
    std::map<std::string, std::uint64_t> model;
    std::mt19937 random(7);
    for (int step = 0; step < 60000; ++step) {
        // Only 3000 distinct names over 60000 steps, so adds, removals and renames often hit names
        // already present or absent.
        const std::string name = longName + std::to_string(random() % 3000);
        // Cases 0 and 1 make half the steps adds; an add of a present name overwrites its size in
        // both snapshot and model.
        switch (random() % 4) {
            case 0:
            case 1:
                snap.noteAdded(name, EntryState{false, static_cast<std::uint64_t>(step), 0});
                model[name] = static_cast<std::uint64_t>(step);
                break;
            case 2:
                snap.noteRemoved(name);
                model.erase(name);
                break;
            default: {
                const std::string to = longName + std::to_string(random() % 3000);
                // A rename onto a present name replaces it, as shown earlier, which model[to] =
                // model[name] mirrors.
                if (model.count(name) && name != to) {
                    snap.noteRenamed(name, to);
                    model[to] = model[name];
                    model.erase(name);
                }
            }
        }
    }
    EXPECT_EQ(snap.entryCount(), model.size() + 2);       // and 目录 with its file
    // The bound is 2 << 20 = 2,097,152 bytes, well under the 6,000,000 bytes of the 60000 names of
    // 100 bytes written.
    EXPECT_LT(snap.memoryBytes(), std::size_t{2} << 20);  // 60,000 names of 100 bytes were written
    for (int i = 0; i < 3000; ++i) {
        const std::string name = longName + std::to_string(i);
        const auto found = snap.find(name);
        // ASSERT stops at the first name whose presence disagrees with the model, so one fault
        // does not flood the output.
        ASSERT_EQ(found.has_value(), model.count(name) == 1) << name;
        if (found) {
            EXPECT_EQ(found->size, model[name]) << name;
        }
    }
}

#ifndef _WIN32

TEST_F(TreeSnapshotTest, NameBytesThatAreNotUtf8) {
    const std::string odd = "odd\xff\xfe";
    file(odd, "ab");
    snap.scan(dir.str(), true);
    // find is given the same bytes the file was written with, without any conversion.
    ASSERT_TRUE(snap.find(odd));
    EXPECT_EQ(snap.find(odd)->size, 2u);
}

TEST_F(TreeSnapshotTest, ALinkToADirectoryIsRecordedButNotFollowed) {
    file("real/inside.txt");
    fs::create_directory_symlink(dir.path() / "real", dir.path() / "link");
    // Neither link is entered: only the root and real are listed, and the cycle through real/up is
    // not counted as a loop.
    fs::create_directory_symlink(dir.path(), dir.path() / "real/up");  // a cycle through a link
    const ScanStats stats = snap.scan(dir.str(), true);
    EXPECT_EQ(stats.dirs, 2u);
    EXPECT_EQ(stats.loops, 0u);
    ASSERT_TRUE(snap.find("link"));
    // The link is recorded, but not as a directory, so nothing below it is found.
    EXPECT_FALSE(snap.find("link")->isDir);
    EXPECT_FALSE(snap.find("link/inside.txt"));
    EXPECT_EQ(rescanAll(), std::vector<std::string>{});
}

// Takes the fixture's directory and snapshot so the same case can run directly or in a child
// process under another user.
void unreadableDirectoryCase(const TempDir& dir, TreeSnapshot& snap) {
    dir.write("open/a.txt", "x");
    dir.write("shut/b.txt", "x");
    fs::permissions(dir.path() / "shut", fs::perms::none);
    ScanStats stats = snap.scan(dir.str(), true);
    EXPECT_EQ(stats.unreadable, 1u);
    EXPECT_EQ(stats.unreadableDirs, std::vector<std::string>{"shut"});
    EXPECT_TRUE(snap.find("shut"));

    // Readable later: its content is taken in, not reported as new (it was never seen).
    fs::permissions(dir.path() / "shut", fs::perms::owner_all);
    // Content first seen once the directory is readable is taken in without being reported as
    // added.
    EXPECT_EQ(show(snap.rescan(dir.str(), "", true)), std::vector<std::string>{});
    EXPECT_TRUE(snap.find("shut/b.txt"));

    // Unreadable again: what the snapshot knows stays, and the directory is named.
    fs::permissions(dir.path() / "shut", fs::perms::none);
    // When the directory cannot be read again, its known content stays and no removals are
    // reported.
    EXPECT_EQ(show(snap.rescan(dir.str(), "", true)), std::vector<std::string>{});
    EXPECT_EQ(snap.lastStats().unreadableDirs, std::vector<std::string>{"shut"});
    EXPECT_TRUE(snap.find("shut/b.txt"));
    // Owner access is restored before returning so the tree is left readable.
    fs::permissions(dir.path() / "shut", fs::perms::owner_all);
}

TEST_F(TreeSnapshotTest, AnUnreadableDirectoryIsNamedAndKeepsItsContent) {
    if (::geteuid() != 0) {
        unreadableDirectoryCase(dir, snap);
        return;
    }
    // Root reads every directory: run the case as another user in a child process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The directory is given to the user the child switches to, so that user may change its
    // permissions.
    ASSERT_EQ(::chown(dir.str().c_str(), 65534, 65534), 0);
    EXPECT_EXIT(
        {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) {
                std::exit(2);
            }
            unreadableDirectoryCase(dir, snap);
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(TreeSnapshotTest, ADirectoryMountedInsideItselfIsRecordedOnce) {
    folder("a/loop");
    file("a/f.txt");
    // Binding the root into a/loop makes the tree contain itself.
    if (::mount(dir.str().c_str(), (dir.path() / "a/loop").c_str(), nullptr, MS_BIND, nullptr) != 0) {
        GTEST_SKIP() << "bind mounts need root";
    }
    // The destructor detaches the mount on every way out of the test, including a failed ASSERT.
    struct Unmount {
        std::string at;
        ~Unmount() { ::umount2(at.c_str(), MNT_DETACH); }
    } unmount{(dir.path() / "a/loop").string()};
    const ScanStats stats = snap.scan(dir.str(), true);
    // The mount is seen as a loop: a/loop is recorded as a directory but not entered, so only the
    // root and a are listed.
    EXPECT_EQ(stats.loops, 1u);
    EXPECT_EQ(stats.dirs, 2u);
    ASSERT_TRUE(snap.find("a/loop"));
    EXPECT_TRUE(snap.find("a/loop")->isDir);
    EXPECT_FALSE(snap.find("a/loop/a"));
    EXPECT_EQ(rescanAll(), std::vector<std::string>{});
    EXPECT_EQ(show(snap.rescan(dir.str(), "a", true)), std::vector<std::string>{});
}

#endif

TEST_F(TreeSnapshotTest, ProgressAndCancel) {
    for (int i = 0; i < 20; ++i) {
        folder("d" + std::to_string(i) + "/e");
    }
    std::size_t calls = 0, lastDone = 0, lastKnown = 0;
    ScanControl control;
    // Called once per directory listed with how many are done and how many are known so far.
    control.progress = [&](std::size_t done, std::size_t known) {
        ++calls;
        EXPECT_LE(done, known);
        lastDone = done;
        lastKnown = known;
    };
    const ScanStats stats = snap.scan(dir.str(), true, control);
    // 41 directories: the root, the 20 d folders and one e in each.
    EXPECT_EQ(stats.dirs, 41u);
    EXPECT_EQ(calls, 41u);
    EXPECT_EQ(lastDone, 41u);
    EXPECT_EQ(lastKnown, 41u);

    std::atomic<bool> cancel{false};
    control.cancel = &cancel;
    control.progress = [&](std::size_t done, std::size_t) {
        // Cancelling at the fifth directory makes the scan stop early and report that it was
        // cancelled.
        if (done == 5) {
            cancel = true;
        }
    };
    const ScanStats cut = snap.scan(dir.str(), true, control);
    EXPECT_TRUE(cut.cancelled);
    EXPECT_LT(cut.dirs, 41u);
}

}  // namespace
}  // namespace tarvex::watch
