// The watch session over the system's own change reader: the same cases on Linux (inotify) and on Windows
// (ReadDirectoryChangesW, under Wine here).
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <vector>

#include "platform/paths.h"
#include "support/temp_dir.h"
#include "watch/change.h"
#include "watch/notify_filter.h"
#include "watch/snapshot/recovery.h"
#include "watch/watch_session.h"
#include "watch_test_host.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarvex::testing::TempDir;
using testing::create;
using testing::kNamesAndWrites;
using testing::TestHost;

class WatchSessionEveryOs : public ::testing::Test {
protected:
    TempDir dir;
    TestHost host;
    WatchSession session{host};

    // Started, and Start's picture of the tree taken: a change from here on is a row (one the picture
    // already holds is not).
    void startWatching() {
        host.snapshotBuilt = false;
        const StartResult r = session.start(dir.str(), kNamesAndWrites);
        ASSERT_TRUE(r.started()) << r.errorText;
        ASSERT_TRUE(host.pumpUntil(session, [&] { return host.snapshotBuilt.load(); }));
    }
};

TEST_F(WatchSessionEveryOs, NamesBelowTheDirectoryUseTheSystemsSeparator) {
    startWatching();
    // Made while watching: Wine's subtree watch covers only folders made while it watches.
    fs::create_directory(dir.path() / "sub");
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.has({"ADDED", "sub"}); }));
    create(dir.path() / "top.txt");
    create(dir.path() / "sub" / "low.txt");
    const std::string low = std::string("sub") + kPathSeparator + "low.txt";
    EXPECT_TRUE(host.pumpUntil(session, [&] {
        return host.has({"ADDED", "top.txt"}) && host.has({"ADDED", low});
    })) << ::testing::PrintToString(host.changes);
    session.stop();
    EXPECT_FALSE(session.running());
}

TEST_F(WatchSessionEveryOs, StartThenStopWithoutChangeClosesEverythingAndCanStartAgain) {
    startWatching();
    EXPECT_TRUE(session.running());
    session.stop();
    EXPECT_FALSE(session.running());
    EXPECT_TRUE(host.changes.empty());
    session.stop();  // idle: nothing happens
    startWatching();
    create(dir.path() / "again");
    EXPECT_TRUE(host.pumpUntil(session, [&] { return host.has({"ADDED", "again"}); }));
}

TEST_F(WatchSessionEveryOs, ExceptionInDecodePassEndsTheThreadWithItsReasonAndStopStillWorks) {
    host.throwOnRecord = true;
    startWatching();
    create(dir.path() / "one");
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.calls == 1; }));
    EXPECT_TRUE(host.pumpUntil(session, [&] { return !host.ended.empty(); }));
    EXPECT_EQ(host.ended, std::vector<std::string>{"cannot record"});
    create(dir.path() / "two");
    host.pumpFor(session, 200ms);
    EXPECT_EQ(host.calls, 1);  // the thread has ended: nothing further is decoded
    EXPECT_TRUE(session.running());
    session.stop();
    EXPECT_FALSE(session.running());

    host.throwOnRecord = false;  // Stop then Start resumes recording
    startWatching();
    create(dir.path() / "three");
    EXPECT_TRUE(host.pumpUntil(session, [&] { return host.has({"ADDED", "three"}); }));
}

// Windows names a folder moved in by one record, Linux lists it as it watches it: either way a row for the
// folder and one for each entry it brought, once.
TEST_F(WatchSessionEveryOs, AFolderMovedInIsAddedWithItsContent) {
    TempDir outside;
    fs::create_directories(outside.path() / "tree" / "x");
    create(outside.path() / "tree" / "x" / "y.txt");
    startWatching();
    fs::rename(outside.path() / "tree", dir.path() / "tree");
    const std::string x = std::string("tree") + kPathSeparator + "x";
    const std::string y = x + kPathSeparator + "y.txt";
    EXPECT_TRUE(host.pumpUntil(session, [&] {
        return host.hasInOrder({{"ADDED", "tree"}, {"ADDED", x}, {"ADDED", y}});
    })) << ::testing::PrintToString(host.changes);
    create(dir.path() / "last");  // read after everything before it: nothing is told twice
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.has({"ADDED", "last"}); }));
    // A folder that another program holds a moment as it arrives is said to be unread, and compared again.
    testing::Changes rows;
    for (const testing::Change& c : host.changes) {
        if (c != testing::Change{"LOST", "tree"}) {
            rows.push_back(c);
        }
    }
    ASSERT_GE(rows.size(), 4u);
    EXPECT_EQ(testing::Changes(rows.begin(), rows.begin() + 4),
              (testing::Changes{{"ADDED", "tree"}, {"ADDED", x}, {"ADDED", y}, {"ADDED", "last"}}));
}

TEST_F(WatchSessionEveryOs, AMissingDirectoryFailsToOpenWithABeepAndLeavesTheSessionIdle) {
    const StartResult r = session.start((dir.path() / "missing").string(), kNamesAndWrites);
    EXPECT_EQ(r.outcome, StartResult::kOpenFailed);
    EXPECT_TRUE(r.beep);
    EXPECT_FALSE(r.errorText.empty());
    EXPECT_FALSE(session.running());
    startWatching();  // Start can be pressed again at once
}

TEST(WatchSessionEveryOsRoot, TheWatchedFolderMovedAwayIsSaidAndWhatIsThereWhenItIsBackIsRecorded) {
    TempDir parent;
    const fs::path watched = parent.path() / "w";
    fs::create_directory(watched);
    create(watched / "a.txt");
    TestHost host;
    WatchSession session(host);
    ASSERT_TRUE(session.start(watched.string(), kNamesAndWrites).started());
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.snapshotBuilt.load(); }));
    fs::rename(watched, parent.path() / "away");
    ASSERT_TRUE(host.pumpUntil(
        session,
        [&] {
            return host.has({"LOST", ""});
        },
        10s))
        << ::testing::PrintToString(host.changes);
    EXPECT_EQ(host.notices.at(0).reason, LossReason::kRootGone);
    fs::create_directory(watched);
    create(watched / "b.txt");
    // Watched again and compared with what the session knew: a.txt went with the old folder; b.txt comes from
    // the comparison or as its own change.
    EXPECT_TRUE(host.pumpUntil(
        session,
        [&] {
            return host.hasInOrder({{"LOST", ""}, {"RESUMED", ""}, {"DELETED", "a.txt"}}) &&
                   host.has({"ADDED", "b.txt"});
        },
        10s))
        << ::testing::PrintToString(host.changes);
    session.stop();
    EXPECT_FALSE(session.running());
}

// One completion as a reader delivers it.
struct Completion {
    std::vector<Change> changes;
    Completion& add(ChangeAction action, std::string name, bool isDir = false) {
        Change c{action, std::move(name), isDir};
        if (action == kActionChangesLost) {
            c.reason = LossReason::kOverflow;
        }
        changes.push_back(std::move(c));
        return *this;
    }
    // The rescan asked for; `kept` gets what is left to record.
    std::optional<std::string> applyTo(Recovery& recovery, std::vector<std::string>& kept) {
        const auto rescan = recovery.apply(changes);
        kept.clear();
        for (const Change& c : changes) {
            kept.push_back(std::string(c.isNotice() ? "LOST" : actionName(c.action)) + " " + c.name);
        }
        return rescan;
    }
};

std::vector<std::pair<std::string, std::string>> rowsOf(const std::vector<Change>& found) {
    std::vector<std::pair<std::string, std::string>> out;
    for (const Change& c : found) {
        out.emplace_back(std::string(actionName(c.action)), c.name);
    }
    return out;
}

// The box turned to the subtree: a top folder gone before its content was taken in is told once, ahead of the
// next batch, and the system's own removal of it that comes later is taken out as told.
TEST(RecoveryTest, ATopFolderGoneWhileTheSubtreeIsTakenInIsToldOnce) {
    TempDir d;
    fs::create_directory(d.path() / "kept");
    create(d.path() / "kept" / "x");
    fs::create_directory(d.path() / "gone");
    Recovery recovery(d.str(), false, kNamesAndWrites);
    recovery.build({});
    fs::remove(d.path() / "gone");
    recovery.followSubtree(true, {});
    std::vector<std::string> kept;
    Completion().add(kActionRemoved, "gone", true).applyTo(recovery, kept);
    EXPECT_EQ(kept, (std::vector<std::string>{"DELETED gone"}));
    Completion()
        .add(kActionModified, std::string("kept") + TreeSnapshot::kSeparator + "x")
        .applyTo(recovery, kept);
    EXPECT_EQ(kept,
              (std::vector<std::string>{std::string("MODIFIED kept") + TreeSnapshot::kSeparator + "x"}));
}

// After a loss, changes that the system had queued before the comparison still come: those that the
// comparison already recorded give no second row, and none gives a row that does not fit the rows before it
// (a creation of a present entry, a removal or write of an absent one); what happened to an entry after the
// comparison does give its rows.
TEST(RecoveryTest, ChangesStillQueuedAfterTheComparisonAreRecordedOnce) {
    TempDir d;
    d.write("gone.txt", "1");
    d.write("ren.txt", "1");
    Recovery recovery(d.str(), true, kNamesAndWrites);
    recovery.build({});
    create(d.path() / "a");  // its change comes before the loss
    create(d.path() / "b");
    create(d.path() / "c");
    create(d.path() / "e");
    fs::remove(d.path() / "gone.txt");
    fs::rename(d.path() / "ren.txt", d.path() / "ren2.txt");
    std::vector<std::string> kept;
    const auto rescan =
        Completion().add(kActionAdded, "a").add(kActionChangesLost, "").applyTo(recovery, kept);
    ASSERT_EQ(rescan, std::optional<std::string>(""));
    EXPECT_EQ(kept, (std::vector<std::string>{"ADDED a", "LOST "}));
    const auto found = rowsOf(recovery.recover("", {}));
    EXPECT_EQ(std::set(found.begin(), found.end()),
              (std::set<std::pair<std::string, std::string>>{{"DELETED", "gone.txt"},
                                                             {"DELETED", "ren.txt"},
                                                             {"ADDED", "b"},
                                                             {"ADDED", "c"},
                                                             {"ADDED", "e"},
                                                             {"ADDED", "ren2.txt"}}));

    // After the comparison: c written, e and b deleted and made again.
    std::ofstream(d.path() / "c") << "more";
    fs::remove(d.path() / "e");
    create(d.path() / "e");
    fs::remove(d.path() / "b");
    create(d.path() / "b");
    const auto none = Completion()
                          .add(kActionAdded, "b")
                          .add(kActionRemoved, "gone.txt")
                          .add(kActionRenamedOldName, "ren.txt")
                          .add(kActionRenamedNewName, "ren2.txt")
                          .add(kActionAdded, "c")
                          .add(kActionModified, "c")
                          .add(kActionRemoved, "e")
                          .add(kActionAdded, "e")
                          .add(kActionRemoved, "b")
                          .add(kActionAdded, "b")
                          .applyTo(recovery, kept);
    EXPECT_FALSE(none.has_value());
    EXPECT_EQ(kept, (std::vector<std::string>{"MODIFIED c", "DELETED e", "ADDED e", "DELETED b", "ADDED b"}));

    // A folder told gone by a comparison: what was queued below it before gives no row, nor does a creation
    // below it that the disk no longer holds.
    const std::string g = "g";
    const auto below = [&g](const char* name) { return g + TreeSnapshot::kSeparator + name; };
    fs::create_directory(d.path() / "g");
    create(d.path() / "g" / "x");
    Completion().add(kActionAdded, g, true).add(kActionAdded, below("x")).applyTo(recovery, kept);
    EXPECT_EQ(kept, (std::vector<std::string>{"ADDED g", "ADDED " + below("x")}));
    fs::remove_all(d.path() / "g");
    Completion().add(kActionChangesLost, "").applyTo(recovery, kept);
    EXPECT_EQ(rowsOf(recovery.recover("", {})),
              (std::vector<std::pair<std::string, std::string>>{{"DELETED", below("x")}, {"DELETED", g}}));
    Completion()
        .add(kActionModified, below("x"))
        .add(kActionAdded, below("y"))
        .add(kActionRemoved, below("x"))
        .add(kActionRemoved, g, true)
        .applyTo(recovery, kept);
    EXPECT_TRUE(kept.empty()) << ::testing::PrintToString(kept);
}

}  // namespace
}  // namespace tarvex::watch
