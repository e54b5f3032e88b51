// Polling on a real FUSE folder (bindfs): what is written underneath, unseen by inotify, becomes rows; a
// share whose daemon dies is a loss, and back again a resumed row with what changed meanwhile.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <iostream>

#include "bindfs_mount.h"
#include "support/temp_dir.h"
#include "watch/watch_session.h"
#include "watch_test_host.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Row = testing::Change;
using testing::create;
using testing::kNamesAndWrites;
using testing::PollHost;

class PollSessionTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = tarvex::testing::BindfsMount::unavailable();
        if (!why.empty()) {
            GTEST_SKIP() << why;
        }
        fs::create_directories(dir.path() / "under");
        fs::create_directories(dir.path() / "tree/mnt");
    }
    fs::path under() const { return dir.path() / "under"; }
    bool waitFor(const Row& c, std::chrono::milliseconds limit = 10s) {
        return host.waitFor(session, c, limit);
    }
    std::size_t count(const Row& c) const {
        return static_cast<std::size_t>(std::count(host.changes.begin(), host.changes.end(), c));
    }

    tarvex::testing::TempDir dir;
    PollHost host;
    WatchSession session{host};
};

TEST_F(PollSessionTest, ChangesUnderneathAFuseFolderBecomeRowsAndLocalOnesComeOnce) {
    tarvex::testing::BindfsMount mount(under().string(), (dir.path() / "tree/mnt").string());
    ASSERT_TRUE(mount.mounted());
    dir.write("under/old.txt", "1");
    const StartResult r = session.start((dir.path() / "tree").string(), kNamesAndWrites);
    ASSERT_TRUE(r.started()) << r.errorText;
    ASSERT_TRUE(waitFor({"POLLED", "mnt"}));
    EXPECT_GE(host.notices.back().intervalSeconds, 1u);
    EXPECT_TRUE(host.pumpUntil(session, [&] { return host.polledFolders == 1; }));

    const auto made = std::chrono::steady_clock::now();
    create(under() / "new.txt");
    ASSERT_TRUE(waitFor({"ADDED", "mnt/new.txt"}));
    std::cout << "[ figure ] change underneath to its row: "
              << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                       made)
                     .count()
              << " ms, polled every " << host.polledEvery << " s\n";
    dir.write("under/old.txt", "longer");
    ASSERT_TRUE(waitFor({"MODIFIED", "mnt/old.txt"}));
    fs::remove(under() / "new.txt");
    ASSERT_TRUE(waitFor({"DELETED", "mnt/new.txt"}));

    // Through the mount: inotify reports it, and the comparison after it finds nothing more.
    create(dir.path() / "tree/mnt/local.txt");
    ASSERT_TRUE(waitFor({"ADDED", "mnt/local.txt"}));
    const unsigned every = std::max(1u, host.polledEvery.load());
    host.pumpFor(session, std::chrono::seconds(every) * 2 + 500ms);  // two comparisons more
    EXPECT_EQ(count({"ADDED", "mnt/local.txt"}), 1u);
    EXPECT_EQ(count({"POLLED", "mnt"}), 1u);  // once per session
    session.stop();
    EXPECT_EQ(host.polledFolders, 0u);
}

TEST_F(PollSessionTest, AShareThatDropsIsALossAndComesBackWithWhatChangedMeanwhile) {
    const fs::path mnt = dir.path() / "tree/mnt";
    tarvex::testing::BindfsMount mount(under().string(), mnt.string());
    ASSERT_TRUE(mount.mounted());
    dir.write("under/kept.txt", "1");
    const StartResult r = session.start(mnt.string(), kNamesAndWrites);
    ASSERT_TRUE(r.started()) << r.errorText;
    ASSERT_TRUE(waitFor({"POLLED", ""}));

    mount.kill();  // the daemon is gone: every access fails with ENOTCONN
    ASSERT_TRUE(waitFor({"LOST", ""}));
    EXPECT_EQ(host.notices.back().reason, LossReason::kReadFailed);
    EXPECT_EQ(host.notices.back().systemCode, static_cast<std::uint32_t>(ENOTCONN));
    const std::size_t lossesBefore = count({"LOST", ""});
    host.pumpFor(session, 2500ms);  // still away: said once
    EXPECT_EQ(count({"LOST", ""}), lossesBefore);

    create(under() / "while-away.txt");
    ASSERT_TRUE(mount.remount());
    EXPECT_TRUE(host.pumpUntil(
        session,
        [&] {
            return host.hasInOrder({{"LOST", ""}, {"RESUMED", ""}, {"ADDED", "while-away.txt"}});
        },
        15s))
        << ::testing::PrintToString(host.changes);
    EXPECT_EQ(count({"DELETED", "kept.txt"}), count({"ADDED", "kept.txt"}));
}

}  // namespace
}  // namespace tarvex::watch
