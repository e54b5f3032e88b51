#include <gtest/gtest.h>
#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "watch/linux/inotify_translator_linux.h"
#include "watch/notify_filter.h"

namespace tarvex::watch {
namespace {

// A made-up file system: paths relative to "/w" (the watched directory), each directory an inode that keeps
// its watch descriptor the way inotify does (one per inode, so a second path to it gets the same one).
class FakeFs : public WatchFs {
public:
    struct Node {
        bool isDir = false;
        int inode = 0;
        bool readable = true;
    };

    void dir(const std::string& rel, bool readable = true) { nodes[rel] = Node{true, ++lastInode, readable}; }
    void file(const std::string& rel) { nodes[rel] = Node{false, ++lastInode, true}; }
    // A second path to the directory `target` (a bind mount).
    void bind(const std::string& rel, const std::string& target) { nodes[rel] = nodes.at(target); }
    void remove(const std::string& rel) {
        for (auto it = nodes.begin(); it != nodes.end();) {
            it = it->first == rel || it->first.rfind(rel + "/", 0) == 0 ? nodes.erase(it) : std::next(it);
        }
    }
    // Renames an entry with everything below it; inodes stay.
    void rename(const std::string& from, const std::string& to) {
        std::map<std::string, Node> moved;
        for (auto it = nodes.begin(); it != nodes.end();) {
            if (it->first == from || it->first.rfind(from + "/", 0) == 0) {
                moved[to + it->first.substr(from.size())] = it->second;
                it = nodes.erase(it);
            } else {
                ++it;
            }
        }
        nodes.insert(moved.begin(), moved.end());
    }
    // The watch descriptor of a watched directory.
    int wd(const std::string& rel) const { return wds.at(nodes.at(rel).inode); }

    Result<int> addWatch(const std::string& path, std::uint32_t) override {
        const auto it = nodes.find(rel(path));
        if (it == nodes.end() || !it->second.isDir) {
            return WatchError::ofCode(ENOENT);
        }
        if (!it->second.readable) {
            return WatchError::ofCode(EACCES);
        }
        if (limit != 0 && wds.size() >= limit && wds.count(it->second.inode) == 0) {
            return WatchError::ofCode(ENOSPC);
        }
        auto [w, added] = wds.emplace(it->second.inode, nextWd);
        nextWd += added ? 1 : 0;
        return w->second;
    }
    void removeWatch(int wd) override {
        for (auto it = wds.begin(); it != wds.end(); ++it) {
            if (it->second == wd) {
                wds.erase(it);
                return;
            }
        }
    }
    Status list(const std::string& path, std::vector<DirEntry>& out) override {
        out.clear();
        const std::string r = rel(path);
        listed.push_back(r);
        const auto self = nodes.find(r);
        if (self == nodes.end() || !self->second.readable) {
            return WatchError::ofCode(self == nodes.end() ? ENOENT : EACCES);
        }
        const std::string prefix = r.empty() ? "" : r + "/";
        for (const auto& [p, n] : nodes) {
            if (!p.empty() && p.rfind(prefix, 0) == 0 && p.find('/', prefix.size()) == std::string::npos) {
                out.push_back(DirEntry{p.substr(prefix.size()), n.isDir});
            }
        }
        return {};
    }
    long subdirCount(const std::string& path) override {
        if (!linkCounts) {
            return -1;
        }
        const std::string r = rel(path);
        const std::string prefix = r.empty() ? "" : r + "/";
        long n = 0;
        for (const auto& [p, node] : nodes) {
            n += !p.empty() && node.isDir && p.rfind(prefix, 0) == 0 &&
                 p.find('/', prefix.size()) == std::string::npos;
        }
        return n;
    }
    bool isDirectory(const std::string& path) override {
        const auto it = nodes.find(rel(path));
        return it != nodes.end() && it->second.isDir;
    }

    std::map<std::string, Node> nodes{{"", Node{true, 1, true}}};
    std::map<int, int> wds;  // inode -> wd
    std::size_t limit = 0;
    bool linkCounts = false;          // subdirCount answers, as on ext4
    std::vector<std::string> listed;  // the directories listed, in order

private:
    static std::string rel(const std::string& path) { return path == "/w" ? "" : path.substr(3); }
    int lastInode = 1;
    int nextWd = 1;
};

constexpr std::uint32_t kNames = kNotifyFileName | kNotifyDirName;

struct Rec {
    std::uint32_t action;
    std::string name;
    bool isDir = false;
    bool operator==(const Rec&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Rec& r) {
    return out << r.action << " " << r.name << (r.isDir ? " (dir)" : "");
}

// Losses show as kActionChangesLost with the reason in `isDir`'s place would be unclear: they are checked
// with their own helper below.
std::vector<Rec> take(InotifyTranslator& t) {
    std::vector<Rec> out;
    for (const Change& p : t.queue()) {
        out.push_back(Rec{p.action, p.name, p.isDir});
    }
    t.queue().clear();
    return out;
}

struct Fixture {
    FakeFs fs;
    std::unique_ptr<InotifyTranslator> t;
    void start(std::uint32_t filter = kNames, bool subtree = true, std::size_t maxQueued = 1000) {
        t = std::make_unique<InotifyTranslator>(fs, "/w", maxQueued, 0);
        const Status armed = t->arm(filter, subtree);
        ASSERT_TRUE(armed) << armed.error().code;
    }
    void event(const std::string& dir, std::uint32_t mask, const std::string& name,
               std::uint32_t cookie = 0) {
        t->handle(InotifyEvent{fs.wd(dir), mask, cookie, name});
    }
};

constexpr std::uint32_t A = kActionAdded, R = kActionRemoved, M = kActionModified, O = kActionRenamedOldName,
                        N = kActionRenamedNewName, L = kActionChangesLost;

TEST(InotifyTranslator, KindsComeFromTheEventNotFromTheDiskAfterwards) {
    Fixture f;
    f.fs.dir("sub");
    f.fs.file("sub/x");
    f.start();
    f.event("", IN_DELETE, "gone.txt");
    f.event("", IN_DELETE | IN_ISDIR, "gonedir");
    f.event("sub", IN_MOVED_FROM, "x", 7);
    f.event("", IN_MOVED_TO, "y", 7);
    f.event("", IN_MOVED_FROM | IN_ISDIR, "d", 8);
    f.event("", IN_CREATE, "next");  // the move out's other half never comes: it left the tree
    EXPECT_EQ(take(*f.t), (std::vector<Rec>{{R, "gone.txt", false},
                                            {R, "gonedir", true},
                                            {O, "sub/x", false},
                                            {N, "y", false},
                                            {R, "d", true},
                                            {A, "next", false}}));
}

TEST(InotifyTranslator, AMovedInFolderIsAddedWithItsContentAndWatched) {
    const struct {
        std::uint32_t filter;
        std::vector<Rec> expected;
    } cases[] = {
        {kNames,
         {{A, "in", true},
          {A, "in/1", false},
          {A, "in/2", false},
          {A, "in/deep", true},
          {A, "in/deep/3", false},
          {A, "in/deep/later", false}}},
        {kNotifyFileName,
         {{A, "in/1", false}, {A, "in/2", false}, {A, "in/deep/3", false}, {A, "in/deep/later", false}}},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.start(c.filter);
        f.fs.dir("in");
        f.fs.file("in/1");
        f.fs.file("in/2");
        f.fs.dir("in/deep");
        f.fs.file("in/deep/3");
        f.event("", IN_MOVED_TO | IN_ISDIR, "in", 42);
        f.event("in/deep", IN_CREATE, "later");  // its sub-folder got a watch
        EXPECT_EQ(take(*f.t), c.expected) << c.filter;
    }
}

TEST(InotifyTranslator, ACreatedFolderIsWatchedThenScannedSoNothingMadeInTheGapIsLost) {
    Fixture f;
    f.start();
    f.fs.dir("a");
    f.fs.dir("a/b");
    f.fs.file("a/b/f");
    f.event("", IN_CREATE | IN_ISDIR, "a");
    f.event("a", IN_CREATE | IN_ISDIR, "b");  // already reported by the scan
    f.event("a/b", IN_CREATE, "f");
    EXPECT_EQ(take(*f.t), (std::vector<Rec>{{A, "a", true}, {A, "a/b", true}, {A, "a/b/f", false}}));
}

// The creation of p/d is read after p was renamed q: the path the queue gives d leads nowhere until the
// rename is read; then d is watched and its content told.
TEST(InotifyTranslator, AFolderMadeBeforeItsParentMovedIsWatchedOnceTheMoveIsRead) {
    Fixture f;
    f.fs.dir("p");
    f.start();
    f.fs.dir("p/d");
    f.fs.file("p/d/f");
    f.fs.rename("p", "q");
    f.event("q", IN_CREATE | IN_ISDIR, "d");
    f.event("", IN_MOVED_FROM | IN_ISDIR, "p", 5);
    f.event("", IN_MOVED_TO | IN_ISDIR, "q", 5);
    f.fs.file("q/d/later");
    f.event("q/d", IN_CREATE, "later");
    EXPECT_EQ(
        take(*f.t),
        (std::vector<Rec>{
            {A, "p/d", true}, {O, "p", true}, {N, "q", true}, {A, "q/d/f", false}, {A, "q/d/later", false}}));
}

TEST(InotifyTranslator, ADirectoryReachedTwiceIsWatchedOnceAndSaidOnce) {
    // d/a/loop is d itself (mount --bind d d/a/loop); d/b/again is d/a (a second path beside the first).
    Fixture f;
    f.fs.dir("a");
    f.fs.bind("a/loop", "");
    f.fs.dir("b");
    f.fs.bind("b/again", "a");
    f.start();  // returns
    std::vector<Rec> got = take(*f.t);
    std::sort(got.begin(), got.end(), [](const Rec& x, const Rec& y) { return x.name < y.name; });
    EXPECT_EQ(got, (std::vector<Rec>{{L, "a/loop", true}, {L, "b/again", true}}));
    EXPECT_EQ(f.t->tree().size(), 3u);  // d, a, b

    // Moved in while watching: the same.
    f.fs.dir("c");
    f.fs.bind("c/up", "");
    f.event("", IN_MOVED_TO | IN_ISDIR, "c", 9);
    EXPECT_EQ(take(*f.t), (std::vector<Rec>{{A, "c", true}, {A, "c/up", true}, {L, "c/up", true}}));

    // The walks after an overflow meet them all again: not said again.
    f.t->handle(InotifyEvent{-1, IN_Q_OVERFLOW, 0, ""});
    EXPECT_EQ(take(*f.t), (std::vector<Rec>{{L, "", true}}));
}

TEST(InotifyTranslator, OverflowAndAFullQueueGiveOneLossEachWithTheCount) {
    Fixture f;
    f.start(kNames, true, 2);
    for (int i = 0; i < 5; ++i) {
        f.event("", IN_CREATE, "f" + std::to_string(i));
    }
    ASSERT_EQ(f.t->queue().size(), 3u);
    EXPECT_EQ(f.t->queue().back().reason, LossReason::kQueueFull);
    EXPECT_EQ(f.t->queue().back().lost, 3u);
    f.t->queue().clear();
    f.t->handle(InotifyEvent{-1, IN_Q_OVERFLOW, 0, ""});
    ASSERT_EQ(f.t->queue().size(), 1u);
    EXPECT_EQ(f.t->queue().front().action, L);
    EXPECT_EQ(f.t->queue().front().reason, LossReason::kOverflow);
    EXPECT_EQ(f.t->queue().front().name, "");
}

// After an overflow, folders made meanwhile still get their watches; a folder whose link count says that
// each of its sub-directories is watched is not listed for that (a folder of a million files).
TEST(InotifyTranslator, AfterAnOverflowOnlyFoldersWithSubfoldersNotWatchedAreListed) {
    Fixture f;
    f.fs.linkCounts = true;
    f.fs.dir("a");
    f.fs.dir("b");
    f.fs.file("many");
    f.start();
    f.fs.listed.clear();
    f.t->handle(InotifyEvent{-1, IN_Q_OVERFLOW, 0, ""});
    EXPECT_TRUE(f.fs.listed.empty()) << ::testing::PrintToString(f.fs.listed);

    f.fs.dir("a/new");  // made while the events were lost
    f.t->handle(InotifyEvent{-1, IN_Q_OVERFLOW, 0, ""});
    EXPECT_EQ(f.fs.listed, std::vector<std::string>{"a"});
    EXPECT_NE(f.t->tree().child(f.fs.wd("a"), "new"), -1);

    // b gone and c made meanwhile: as many folders as are watched, but not the same ones.
    f.fs.remove("b");
    f.fs.dir("c");
    f.t->handle(InotifyEvent{-1, IN_Q_OVERFLOW, 0, ""});
    EXPECT_NE(f.t->tree().child(f.fs.wd(""), "c"), -1);
}

TEST(InotifyTranslator, AnUnreadableFolderIsSaidAndWatchedOnceReadable) {
    Fixture f;
    f.fs.dir("locked", false);
    f.start();
    ASSERT_EQ(f.t->queue().size(), 1u);
    EXPECT_EQ(f.t->queue().front().reason, LossReason::kNoPermission);
    EXPECT_EQ(f.t->queue().front().name, "locked");
    f.t->queue().clear();
    f.fs.nodes["locked"].readable = true;  // chmod 755
    f.event("", IN_ATTRIB | IN_ISDIR, "locked");
    f.event("locked", IN_CREATE, "new");
    EXPECT_EQ(take(*f.t), (std::vector<Rec>{{A, "locked/new", false}}));
}

TEST(InotifyTranslator, TheWatchLimitDuringAWatchNamesTheFolderThatIsNotWatched) {
    Fixture f;
    f.fs.limit = 2;
    f.start();
    f.fs.dir("one");
    f.fs.dir("two");
    f.fs.file("two/f");
    f.event("", IN_CREATE | IN_ISDIR, "one");
    f.event("", IN_CREATE | IN_ISDIR, "two");
    const auto got = f.t->queue();
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[2].action, L);
    EXPECT_EQ(got[2].reason, LossReason::kWatchLimit);
    EXPECT_EQ(got[2].name, "two");
}

TEST(InotifyTranslator, TheWatchedDirectoryGoneAndBack) {
    Fixture f;
    f.fs.dir("sub");
    f.start();
    const int oldRoot = f.fs.wd("");
    f.fs.remove("sub");
    f.event("", IN_DELETE | IN_ISDIR, "sub");
    f.fs.nodes.erase("");
    f.fs.wds.erase(1);
    f.t->handle(InotifyEvent{oldRoot, IN_DELETE_SELF, 0, ""});
    f.t->handle(InotifyEvent{oldRoot, IN_IGNORED, 0, ""});
    const auto gone = f.t->queue();
    ASSERT_EQ(gone.size(), 2u);
    EXPECT_EQ(gone[1].action, L);
    EXPECT_EQ(gone[1].reason, LossReason::kRootGone);
    f.t->queue().clear();
    EXPECT_TRUE(f.t->rootGone());
    EXPECT_FALSE(f.t->tryReattach());
    EXPECT_TRUE(f.t->arm(kNames, true));  // a read stays armed while the directory is missing

    f.fs.nodes[""] = FakeFs::Node{true, 100, true};
    f.fs.dir("again");
    EXPECT_TRUE(f.t->tryReattach());
    EXPECT_FALSE(f.t->rootGone());
    f.event("again", IN_CREATE, "f");  // the subtree is watched anew
    EXPECT_EQ(take(*f.t), (std::vector<Rec>{{kActionWatchResumed, "", true}, {A, "again/f", false}}));
}

TEST(InotifyTranslator, RawEventsAreCutAtTheirLengths) {
    std::string raw;
    auto add = [&raw](int wd, std::uint32_t mask, const std::string& name, std::uint32_t len) {
        inotify_event ev{};
        ev.wd = wd;
        ev.mask = mask;
        ev.len = len;
        raw.append(reinterpret_cast<const char*>(&ev), sizeof ev);
        std::string padded = name;
        padded.resize(len, '\0');
        raw += padded;
    };
    add(1, IN_CREATE, "abc", 16);
    add(2, IN_Q_OVERFLOW, "", 0);
    add(3, IN_DELETE, "cut", 16);
    std::vector<std::pair<int, std::string>> seen;
    forEachInotifyEvent(raw.data(), raw.size() - 1,
                        [&](const InotifyEvent& e) { seen.emplace_back(e.wd, e.name); });
    EXPECT_EQ(seen, (std::vector<std::pair<int, std::string>>{{1, "abc"}, {2, ""}}));
}

}  // namespace
}  // namespace tarvex::watch
