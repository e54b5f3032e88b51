// The watch session over the system's own change reader: the same cases on Linux (inotify) and on Windows
// (ReadDirectoryChangesW, under Wine here).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/paths.h"
#include "support/temp_dir.h"
#include "watch/notify_filter.h"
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

    void startWatching() {
        const StartResult r = session.start(dir.str(), kNamesAndWrites);
        ASSERT_TRUE(r.started()) << r.errorText;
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

TEST_F(WatchSessionEveryOs, ExceptionInDecodePassEndsTheThreadSilentlyAndStopStillWorks) {
    host.throwOnRecord = true;
    startWatching();
    create(dir.path() / "one");
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.calls == 1; }));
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

}  // namespace
}  // namespace tarvex::watch
