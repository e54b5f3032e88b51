#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/temp_dir.h"
#include "watch/linux/reader_limits_linux.h"
#include "watch/notify_filter.h"
#include "watch/watch_session.h"
#include "watch_test_host.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarvex::testing::TempDir;
using testing::Change;
using testing::Changes;
using testing::create;
using testing::kNamesAndWrites;
using testing::TestHost;

// Appends to a file: one write.
void touch(const fs::path& p) {
    std::ofstream(p, std::ios::app) << "x";
}

struct Case {
    const char* what;
    std::function<void(const TempDir&)> before;  // the tree as it is at Start
    std::function<void(const TempDir& watched, const TempDir& outside)> change;
    Changes expected;  // exactly these, in this order
};

class WatchSessionTest : public ::testing::Test {
protected:
    TempDir dir;
    TempDir outside;
    TestHost host;
    WatchSession session{host};

    // Started, and Start's picture of the tree taken: a change from here on is a row (one the picture
    // already holds is not).
    void startWatching(std::uint32_t filter = kNamesAndWrites) {
        host.snapshotBuilt = false;
        const StartResult r = session.start(dir.str(), filter);
        ASSERT_TRUE(r.started()) << r.errorText;
        ASSERT_TRUE(host.pumpUntil(session, [&] { return host.snapshotBuilt.load(); }));
    }
    // Waits for `expected` and then a little longer, so that anything reported twice or late shows.
    void expectExactly(const Changes& expected) {
        EXPECT_TRUE(host.pumpUntil(session, [&] { return host.hasInOrder(expected); }));
        host.pumpFor(session, 150ms);
        EXPECT_EQ(host.changes, expected);
    }
};

TEST_F(WatchSessionTest, ReportsEachKindOfChangeOnceWithItsRelativeName) {
    const Case cases[] = {
        {"create", nullptr, [](auto& d, auto&) { create(d.path() / "new.txt"); }, {{"ADDED", "new.txt"}}},
        {"modify",
         [](auto& d) { d.write("a.txt", "1"); },
         [](auto& d, auto&) { touch(d.path() / "a.txt"); },
         {{"MODIFIED", "a.txt"}}},
        {"delete",
         [](auto& d) { d.write("a.txt", "1"); },
         [](auto& d, auto&) { fs::remove(d.path() / "a.txt"); },
         {{"DELETED", "a.txt"}}},
        {"rename",
         [](auto& d) { d.write("a.txt", "1"); },
         [](auto& d, auto&) { fs::rename(d.path() / "a.txt", d.path() / "b.txt"); },
         {{"RENAME...", "a.txt"}, {"RENAMED", "b.txt"}}},
        {"in a sub-directory",
         [](auto& d) { fs::create_directory(d.path() / "sub"); },
         [](auto& d, auto&) { create(d.path() / "sub" / "new.txt"); },
         {{"ADDED", "sub/new.txt"}}},
        {"a tree made in one go",
         nullptr,
         [](auto& d, auto&) {
             fs::create_directories(d.path() / "a" / "b" / "c");
             create(d.path() / "a" / "b" / "c" / "f");
         },
         {{"ADDED", "a"}, {"ADDED", "a/b"}, {"ADDED", "a/b/c"}, {"ADDED", "a/b/c/f"}}},
        {"a file moved in",
         [](auto&) {},
         [](auto& d, auto& o) {
             o.write("in.txt", "1");
             fs::rename(o.path() / "in.txt", d.path() / "in.txt");
         },
         {{"ADDED", "in.txt"}}},
        {"moved out",
         [](auto& d) { d.write("sub/out.txt", "1"); },
         [](auto& d, auto& o) { fs::rename(d.path() / "sub" / "out.txt", o.path() / "out.txt"); },
         {{"DELETED", "sub/out.txt"}}},
        {"a directory renamed keeps its watch",
         [](auto& d) { fs::create_directories(d.path() / "old" / "deep"); },
         [](auto& d, auto&) {
             fs::rename(d.path() / "old", d.path() / "new");
             create(d.path() / "new" / "deep" / "f");
         },
         {{"RENAME...", "old"}, {"RENAMED", "new"}, {"ADDED", "new/deep/f"}}},
        {"a name that is not UTF-8 comes back byte for byte",
         nullptr,
         [](auto& d, auto&) { create(d.path() / "bad\xff.txt"); },
         {{"ADDED", "bad\xff.txt"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir watched;
        TempDir from;
        if (c.before) {
            c.before(watched);
        }
        TestHost h;
        WatchSession s(h);
        ASSERT_TRUE(s.start(watched.str(), kNamesAndWrites).started());
        ASSERT_TRUE(h.pumpUntil(s, [&] { return h.snapshotBuilt.load(); }));
        c.change(watched, from);
        EXPECT_TRUE(h.pumpUntil(s, [&] { return h.hasInOrder(c.expected); })) << h.changes.size();
        h.pumpFor(s, 150ms);
        EXPECT_EQ(h.changes, c.expected);
        s.stop();
    }
}

TEST_F(WatchSessionTest, DirectoryMovedInIsAddedWithItsContentAndWatched) {
    startWatching();
    outside.write("tree/x/y.txt", "1");
    fs::rename(outside.path() / "tree", dir.path() / "tree");
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.changes.size() >= 3; }));
    create(dir.path() / "tree" / "x" / "later.txt");
    expectExactly(
        {{"ADDED", "tree"}, {"ADDED", "tree/x"}, {"ADDED", "tree/x/y.txt"}, {"ADDED", "tree/x/later.txt"}});
}

TEST_F(WatchSessionTest, RemovedAndRenamedAwayEntriesKeepTheirKind) {
    dir.write("f.txt", "1");
    dir.write("g.txt", "1");
    fs::create_directory(dir.path() / "d");
    startWatching();
    fs::remove(dir.path() / "f.txt");
    fs::remove(dir.path() / "d");
    fs::rename(dir.path() / "g.txt", dir.path() / "h.txt");
    expectExactly({{"DELETED", "f.txt"}, {"DELETED", "d"}, {"RENAME...", "g.txt"}, {"RENAMED", "h.txt"}});
    EXPECT_EQ(host.dirs, (std::vector<bool>{false, true, false, false}));
}

TEST_F(WatchSessionTest, SubtreeBoxTakesEffectAtTheNextArming) {
    fs::create_directory(dir.path() / "sub");
    host.subtree = false;
    startWatching();
    create(dir.path() / "sub" / "hidden1");
    create(dir.path() / "r1");
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.has({"ADDED", "r1"}); }));

    host.subtree = true;  // read at the arming after the next decode pass
    create(dir.path() / "r2");
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.has({"ADDED", "r2"}); }));
    // The arming after r2's pass may still be on its way: a change delivered after r2 comes from a read armed
    // with the box ticked.
    create(dir.path() / "r2b");
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.has({"ADDED", "r2b"}); }));
    create(dir.path() / "sub" / "seen");
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.has({"ADDED", "sub/seen"}); }));

    host.subtree = false;
    create(dir.path() / "r3");
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.has({"ADDED", "r3"}); }));
    create(dir.path() / "sub" / "hidden2");
    create(dir.path() / "r4");
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.has({"ADDED", "r4"}); }));
    host.pumpFor(session, 100ms);
    EXPECT_FALSE(host.has({"ADDED", "sub/hidden1"}));
    EXPECT_FALSE(host.has({"ADDED", "sub/hidden2"}));
}

// A rename queued while a decode pass runs, from below the directory to the directory itself, and the subtree
// box unticked meanwhile: the next read sees only the half in the directory, as an addition.
TEST_F(WatchSessionTest, UntickingSubtreeNeverLeavesHalfARename) {
    dir.write("sub/a", "1");
    startWatching();
    create(dir.path() / "r1");
    host.waitForCallOver();  // the worker has taken r1's batch and waits for its decode pass
    fs::rename(dir.path() / "sub" / "a", dir.path() / "b");
    host.subtree = false;
    create(dir.path() / "r2");
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.has({"ADDED", "r2"}); }));
    const auto renamed = std::find(host.changes.begin(), host.changes.end(), Change{"RENAMED", "b"});
    if (renamed == host.changes.end()) {
        EXPECT_TRUE(host.has({"ADDED", "b"})) << ::testing::PrintToString(host.changes);
    } else {
        ASSERT_NE(renamed, host.changes.begin());
        EXPECT_EQ(*(renamed - 1), (Change{"RENAME...", "sub/a"}));
    }
}

// Without the name boxes nothing of a moved-in tree is reported, but its folders are watched all the same,
// also one deleted and made again under a name the tree's scan had seen.
TEST_F(WatchSessionTest, AFolderMadeAgainIsWatchedWhateverTheFilter) {
    startWatching(kNotifyLastWrite);
    fs::create_directories(outside.path() / "t" / "s");
    fs::rename(outside.path() / "t", dir.path() / "t");
    // The moved-in folders are watched once a write below them is seen.
    ASSERT_TRUE(host.pumpUntil(session, [&] {
        touch(dir.path() / "t" / "s" / "first");
        return host.has({"MODIFIED", "t/s/first"});
    }));
    fs::remove(dir.path() / "t" / "s" / "first");
    fs::remove(dir.path() / "t" / "s");
    fs::create_directory(dir.path() / "t" / "s");
    // Written until seen: the folder's watch is added by the reader's own thread, a moment after mkdir.
    EXPECT_TRUE(host.pumpUntil(session, [&] {
        touch(dir.path() / "t" / "s" / "f");
        return host.has({"MODIFIED", "t/s/f"});
    })) << ::testing::PrintToString(host.changes);
}

TEST_F(WatchSessionTest, OnlyFileNamesLeavesDirectoriesOut) {
    startWatching(kNotifyFileName);
    fs::create_directory(dir.path() / "d");
    create(dir.path() / "d" / "f");
    create(dir.path() / "f");
    expectExactly({{"ADDED", "d/f"}, {"ADDED", "f"}});
}

TEST_F(WatchSessionTest, SecurityOnlyAndAllBoxesAreAcceptedFilters) {
    for (const std::uint32_t filter : {0x100u, 0x17Fu}) {
        SCOPED_TRACE(filter);
        TempDir d;
        d.write("f", "1");
        TestHost h;
        WatchSession s(h);
        ASSERT_TRUE(s.start(d.str(), filter).started());
        EXPECT_EQ(s.notifyFilter(), filter);
        ASSERT_EQ(chmod((d.path() / "f").c_str(), 0600), 0);
        EXPECT_TRUE(h.pumpUntil(s, [&] { return h.has({"MODIFIED", "f"}); }));
    }
}

TEST_F(WatchSessionTest, ChangeJustBeforeStopIsRecordedDuringStop) {
    for (int round = 0; round < 20; ++round) {
        host.changes.clear();
        startWatching();
        const std::string name = "last" + std::to_string(round);
        create(dir.path() / name);
        session.stop();  // no pumping before: Stop itself must serve the decode pass
        EXPECT_TRUE(host.has({"ADDED", name})) << "round " << round;
        EXPECT_FALSE(session.running());
    }
}

TEST_F(WatchSessionTest, OpenFailureBeepsWithTheSystemText) {
    dir.write("file", "1");
    struct OpenCase {
        std::string path;
        int error;
    } const cases[] = {{"", ENOENT}, {dir.str() + "/missing", ENOENT}, {dir.str() + "/file", ENOTDIR}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const StartResult r = session.start(c.path, kNamesAndWrites);
        EXPECT_EQ(r.outcome, StartResult::kOpenFailed);
        EXPECT_TRUE(r.beep);
        EXPECT_EQ(r.errorText, std::strerror(c.error));
        EXPECT_FALSE(session.running());
    }
    startWatching();  // Start can be pressed again at once
}

// Past the watch limit, Start watches what fits: the folders beyond it are said, one loss row each, and what
// happens in the folders that fit is recorded from the start.
TEST_F(WatchSessionTest, AtStartTheWatchLimitWatchesWhatFitsAndSaysTheRest) {
    for (const char* sub : {"a", "b", "c/d", "c/e"}) {
        fs::create_directories(dir.path() / sub);
    }
    const ReaderLimits saved = readerLimits();
    ReaderLimits capped = saved;
    capped.maxWatches = 3;  // the watched folder and two more, of six
    setReaderLimits(capped);
    const StartResult r = session.start(dir.str(), kNamesAndWrites);
    setReaderLimits(saved);
    ASSERT_TRUE(r.started()) << r.errorText;
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.snapshotBuilt.load(); }));
    create(dir.path() / "top.txt");
    ASSERT_TRUE(host.pumpUntil(session, [&] {
        return std::count(host.changes.begin(), host.changes.end(), Change{"ADDED", "top.txt"}) == 1;
    })) << ::testing::PrintToString(host.changes);
    std::size_t unwatched = 0;
    for (const auto& n : host.notices) {
        unwatched += n.reason == LossReason::kWatchLimit ? 1 : 0;
    }
    EXPECT_EQ(unwatched, 3u) << ::testing::PrintToString(host.changes);
}

int threadCount() {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) {
        ++n;
    }
    return n;
}

// Names of the changes of one action, as a set.
std::set<std::string> namesOf(const Changes& changes, const std::string& action) {
    std::set<std::string> out;
    for (const auto& [a, n] : changes) {
        if (a == action) {
            out.insert(n);
        }
    }
    return out;
}

std::set<std::string> fileNames(int count, const std::string& stem = "f") {
    std::set<std::string> out;
    for (int i = 0; i < count; ++i) {
        out.insert(stem + std::to_string(i));
    }
    return out;
}

TEST_F(WatchSessionTest, ChangesLostInAFullQueueAreSaidAndThenRecovered) {
    ReaderLimits saved = readerLimits();
    ReaderLimits small = saved;
    small.maxQueuedRecords = 10;
    setReaderLimits(small);
    startWatching();
    setReaderLimits(saved);
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.snapshotBuilt.load(); }));
    session.stop();  // the reader keeps the limit it was opened with; start again with the snapshot ready
    host.snapshotBuilt = false;
    setReaderLimits(small);
    startWatching();
    setReaderLimits(saved);
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.snapshotBuilt.load(); }));
    for (int i = 0; i < 50; ++i) {
        create(dir.path() / ("f" + std::to_string(i)));
    }
    EXPECT_TRUE(host.pumpUntil(session, [&] { return namesOf(host.changes, "ADDED") == fileNames(50); }));
    host.pumpFor(session, 150ms);
    // However the reader's thread is scheduled, the queue overflows at least once; a slow machine may see it
    // overflow again while the first rescan runs.
    ASSERT_GE(host.notices.size(), 1u);
    for (const auto& notice : host.notices) {
        EXPECT_EQ(notice.reason, LossReason::kQueueFull);
    }
    EXPECT_EQ(host.changes.size(), 50u + host.notices.size());  // each file once, and the loss rows
    // The first loss row comes after the changes the queue held, and before those it hid.
    const auto lost = std::find(host.changes.begin(), host.changes.end(), Change{"LOST", ""});
    EXPECT_GE(lost - host.changes.begin(), 10);
    EXPECT_LT(lost - host.changes.begin(), 50);
}

TEST_F(WatchSessionTest, AFullKernelQueueIsSaidAndEveryChangeEndsUpAsARow) {
    const ReaderLimits saved = readerLimits();
    ReaderLimits small = saved;
    small.maxKernelQueue = 8;
    setReaderLimits(small);
    startWatching();
    setReaderLimits(saved);
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.snapshotBuilt.load(); }));
    fs::create_directory(dir.path() / "d");
    for (int i = 0; i < 2000; ++i) {
        create(dir.path() / "d" / ("f" + std::to_string(i)));
    }
    std::set<std::string> wanted = fileNames(2000, "d/f");
    wanted.insert("d");
    EXPECT_TRUE(host.pumpUntil(
        session, [&] { return namesOf(host.changes, "ADDED") == wanted; }, std::chrono::seconds(20)))
        << namesOf(host.changes, "ADDED").size() << " of " << wanted.size() << ", " << host.notices.size()
        << " notices, " << host.changes.size() << " changes";
    host.pumpFor(session, 300ms);
    bool overflow = false;
    for (const auto& n : host.notices) {
        overflow = overflow || n.reason == LossReason::kOverflow;
    }
    EXPECT_TRUE(overflow);
    // Each once: changes still queued when the comparison after a loss found them give no second row.
    EXPECT_EQ(std::count(host.changes.begin(), host.changes.end(), Change{"ADDED", "d"}), 1);
    EXPECT_EQ(host.changes.size() - host.notices.size(), wanted.size());
}

TEST_F(WatchSessionTest, FoldersBeyondTheWatchLimitAreSaidAndWhatTheyHoldIsStillRecorded) {
    ReaderLimits saved = readerLimits();
    ReaderLimits small = saved;
    small.maxWatches = 3;  // the watched folder and two more
    setReaderLimits(small);
    startWatching();
    setReaderLimits(saved);
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.snapshotBuilt.load(); }));
    std::set<std::string> files;
    for (int i = 0; i < 6; ++i) {
        const std::string d = "d" + std::to_string(i);
        fs::create_directory(dir.path() / d);
        create(dir.path() / d / "f");
        files.insert(d + "/f");
    }
    EXPECT_TRUE(host.pumpUntil(session, [&] {
        std::set<std::string> added = namesOf(host.changes, "ADDED");
        return std::includes(added.begin(), added.end(), files.begin(), files.end());
    })) << ::testing::PrintToString(host.changes);
    std::set<std::string> unwatched;
    for (const auto& n : host.notices) {
        if (n.reason == LossReason::kWatchLimit) {
            unwatched.insert(n.name);
        }
    }
    EXPECT_EQ(unwatched, (std::set<std::string>{"d2", "d3", "d4", "d5"}));
}

// The set-up's progress as Start watches the tree: directories watched / known so far, ending with every
// directory watched; each Start reports its own walk, and a Start without the subtree walks nothing.
TEST(WatchSessionSetupTest, SetUpProgressEndsWithEveryDirectoryWatched) {
    struct ProgressHost : TestHost {
        void SetupProgress(std::size_t done, std::size_t known) override {
            reports.emplace_back(done, known);
        }
        std::vector<std::pair<std::size_t, std::size_t>> reports;  // start() runs on the test's thread
    };
    TempDir dir;
    for (int i = 0; i < 20; ++i) {
        for (int j = 0; j < 15; ++j) {
            fs::create_directories(dir.path() / ("d" + std::to_string(i)) / ("e" + std::to_string(j)));
        }
    }
    dir.write("d0/f.txt", "1");
    const std::size_t all = 1 + 20 + 20 * 15;
    ProgressHost host;
    WatchSession session{host};
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        host.reports.clear();
        ASSERT_TRUE(session.start(dir.str(), kNamesAndWrites).started());
        session.stop();
        ASSERT_FALSE(host.reports.empty());
        EXPECT_EQ(host.reports.back(), std::make_pair(all, all));
        for (std::size_t i = 0; i < host.reports.size(); ++i) {
            const auto [done, known] = host.reports[i];
            EXPECT_LE(done, known);
            EXPECT_LE(known, all);
            if (i > 0) {
                EXPECT_GE(done, host.reports[i - 1].first);
            }
        }
    }
    host.subtree = false;
    host.reports.clear();
    ASSERT_TRUE(session.start(dir.str(), kNamesAndWrites).started());
    session.stop();
    EXPECT_TRUE(host.reports.empty());
}

TEST(WatchSessionRootTest, TheWatchedFolderGoneAndAnotherMovedInItsPlace) {
    TempDir parent;
    const fs::path watched = parent.path() / "w";
    fs::create_directories(watched / "sub");
    create(watched / "a.txt");
    TestHost host;
    WatchSession session(host);
    ASSERT_TRUE(session.start(watched.string(), kNamesAndWrites).started());
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.snapshotBuilt.load(); }));
    fs::rename(watched, parent.path() / "away");  // moved away: no row for its content
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.has({"LOST", ""}); }));
    fs::create_directories(parent.path() / "next" / "sub");
    create(parent.path() / "next" / "b.txt");
    fs::rename(parent.path() / "next", watched);
    EXPECT_TRUE(host.pumpUntil(session, [&] { return host.has({"ADDED", "b.txt"}); }));
    host.pumpFor(session, 150ms);
    EXPECT_EQ(host.changes,
              (Changes{{"LOST", ""}, {"RESUMED", ""}, {"DELETED", "a.txt"}, {"ADDED", "b.txt"}}));
    EXPECT_EQ(host.notices.at(0).reason, LossReason::kRootGone);
    create(watched / "sub" / "c.txt");  // watched again, with its subtree
    EXPECT_TRUE(host.pumpUntil(session, [&] { return host.has({"ADDED", "sub/c.txt"}); }));
    session.stop();
    EXPECT_FALSE(session.running());
}

TEST(WatchSessionLifetimeTest, DestroyingARunningSessionEndsItsThreadsAfterRecordingTheLastChange) {
    TempDir dir;
    TestHost host;
    const int before = threadCount();
    auto session = std::make_unique<WatchSession>(host);
    ASSERT_TRUE(session->start(dir.str(), kNamesAndWrites).started());
    EXPECT_GT(threadCount(), before);
    ASSERT_TRUE(host.pumpUntil(*session, [&] { return host.snapshotBuilt.load(); }));
    create(dir.path() / "f");
    session.reset();
    EXPECT_EQ(threadCount(), before);
    EXPECT_TRUE(host.has({"ADDED", "f"}));
}

// Stop, or the session's end, at any moment of a Start that runs on another thread (as the window runs it):
// while the tree's watches are set up, and while the worker builds the snapshot. The session ends with
// its threads, stays usable, and no start goes on after its stop.
TEST(WatchSessionLifetimeTest, StopOrTheEndAtAnyMomentOfStartEndsCleanly) {
    TempDir dir;
    for (int i = 0; i < 60; ++i) {
        for (int j = 0; j < 50; ++j) {
            fs::create_directories(dir.path() / std::to_string(i) / std::to_string(j));
        }
    }
    TestHost host;
    const int before = threadCount();
    enum When { kWhileStarting, kWhileBuildingTheSnapshot };
    for (const bool destroy : {false, true}) {
        for (const When when : {kWhileStarting, kWhileBuildingTheSnapshot}) {
            SCOPED_TRACE(std::string(destroy ? "destroyed " : "stopped ") +
                         (when == kWhileStarting ? "while starting" : "while building the snapshot"));
            host.snapshotBuilt = false;
            auto session = std::make_unique<WatchSession>(host);
            std::atomic<bool> returned{false};
            StartResult result;
            session->announceStart();
            std::thread worker([&, s = session.get()] {
                result = s->start(dir.str(), kNamesAndWrites);
                returned = true;
            });
            if (when == kWhileBuildingTheSnapshot) {
                while (!returned) {
                    std::this_thread::yield();
                }
            }
            if (destroy) {
                session.reset();
            } else {
                session->stop();
                EXPECT_FALSE(session->running());
            }
            worker.join();
            if (when == kWhileStarting) {
                EXPECT_EQ(result.outcome, StartResult::kCancelled) << result.errorText;
            } else {
                EXPECT_TRUE(result.started()) << result.errorText;
            }
            EXPECT_EQ(threadCount(), before);
            if (session) {
                ASSERT_TRUE(session->start(dir.str(), kNamesAndWrites).started());
                ASSERT_TRUE(host.pumpUntil(*session, [&] { return host.snapshotBuilt.load(); }));
                create(dir.path() / "after");
                EXPECT_TRUE(host.pumpUntil(*session, [&] { return host.has({"ADDED", "after"}); }));
                session.reset();
                fs::remove(dir.path() / "after");
                EXPECT_EQ(threadCount(), before);
            }
        }
    }
}

}  // namespace
}  // namespace tarvex::watch
