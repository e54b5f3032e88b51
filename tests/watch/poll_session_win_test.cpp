// The watch session on Windows (under Wine here) when the server of the watched folder refuses change
// notification or stops answering, made so through the reader's fault seam.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "support/temp_dir.h"
#include "watch/change.h"
#include "watch/watch_session.h"
#include "watch/win/reader_fault_win.h"
#include "watch_test_host.h"

namespace tarvex::watch {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using tarvex::testing::TempDir;
using testing::create;
using testing::kNamesAndWrites;
using testing::PollHost;

struct ReadFault {
    explicit ReadFault(DWORD code) { setReadFaultForTests(code); }
    ~ReadFault() { setReadFaultForTests(0); }
    ReadFault(const ReadFault&) = delete;
    ReadFault& operator=(const ReadFault&) = delete;
};

struct PresenceFault {
    explicit PresenceFault(DWORD code) { setPresenceFaultForTests(code); }
    ~PresenceFault() { setPresenceFaultForTests(0); }
    PresenceFault(const PresenceFault&) = delete;
    PresenceFault& operator=(const PresenceFault&) = delete;
};

class PollSessionWin : public ::testing::Test {
protected:
    TempDir dir;
    PollHost host;
    WatchSession session{host};
};

// Start does not fail: the folder is said to be polled once, and what changes in it becomes rows.
TEST_F(PollSessionWin, AServerWithoutNotificationIsPolledAndSaidOnce) {
    create(dir.path() / "old.txt");
    {
        const ReadFault fault(ERROR_NOT_SUPPORTED);
        const StartResult r = session.start(dir.str(), kNamesAndWrites);
        ASSERT_TRUE(r.started()) << r.errorText;
    }
    ASSERT_TRUE(host.waitFor(session, {"POLLED", ""})) << ::testing::PrintToString(host.changes);
    EXPECT_GE(host.notices.front().intervalSeconds, 1u);
    EXPECT_EQ(host.polledFolders.load(), 1u);
    fs::create_directory(dir.path() / "sub");
    create(dir.path() / "sub" / "new.txt");
    fs::remove(dir.path() / "old.txt");
    const std::string low = std::string("sub") + "\\" + "new.txt";
    EXPECT_TRUE(host.pumpUntil(
        session,
        [&] {
            return host.has({"ADDED", "sub"}) && host.has({"ADDED", low}) && host.has({"DELETED", "old.txt"});
        },
        10s))
        << ::testing::PrintToString(host.changes);
    EXPECT_EQ(std::count(host.changes.begin(), host.changes.end(), testing::Change{"POLLED", ""}), 1);
    session.stop();
    EXPECT_EQ(host.polledFolders.load(), 0u);
}

// A share that stops answering: a loss row with the system's error; when it answers again a resumed row
// and what changed meanwhile, from the comparison.
TEST_F(PollSessionWin, ADroppedShareIsALossAndComesBackWithWhatChangedMeanwhile) {
    const StartResult r = session.start(dir.str(), kNamesAndWrites);
    ASSERT_TRUE(r.started()) << r.errorText;
    ASSERT_TRUE(host.pumpUntil(session, [&] { return host.snapshotBuilt.load(); }));
    {
        const ReadFault fault(ERROR_NETNAME_DELETED);
        create(dir.path() / "before.txt");  // completes the read; arming the next one fails
        ASSERT_TRUE(host.waitFor(session, {"LOST", ""})) << ::testing::PrintToString(host.changes);
        create(dir.path() / "meanwhile.txt");
    }
    EXPECT_TRUE(host.pumpUntil(
        session,
        [&] {
            return host.hasInOrder({{"LOST", ""}, {"RESUMED", ""}, {"ADDED", "meanwhile.txt"}});
        },
        10s))
        << ::testing::PrintToString(host.changes);
    ASSERT_FALSE(host.notices.empty());
    EXPECT_EQ(host.notices.front().reason, LossReason::kReadFailed);
    EXPECT_EQ(host.notices.front().systemCode, static_cast<std::uint32_t>(ERROR_NETNAME_DELETED));
    session.stop();
}

// A polled share that stops answering: one loss row; while it is away nothing is compared, so no row is made
// up from a listing that fails; when it answers again a resumed row and what changed meanwhile.
TEST_F(PollSessionWin, APolledShareThatDropsIsOneLossAndComesBackWithWhatChangedMeanwhile) {
    create(dir.path() / "kept.txt");
    create(dir.path() / "gone.txt");
    const ReadFault refused(ERROR_NOT_SUPPORTED);  // all along, also when it is watched anew
    const StartResult r = session.start(dir.str(), kNamesAndWrites);
    ASSERT_TRUE(r.started()) << r.errorText;
    ASSERT_TRUE(host.pumpUntil(
        session,
        [&] {
            return host.has({"POLLED", ""}) && host.polledFolders.load() == 1;
        },
        10s));
    {
        const PresenceFault away(ERROR_NETNAME_DELETED);
        ASSERT_TRUE(host.waitFor(session, {"LOST", ""})) << ::testing::PrintToString(host.changes);
        fs::remove(dir.path() / "gone.txt");
        create(dir.path() / "meanwhile.txt");
        // A comparison was asked for while away, and found nothing to compare.
        ASSERT_TRUE(host.pumpUntil(
            session, [&] { return host.polledFolders.load() == 0; }, 10s));
    }
    ASSERT_TRUE(host.waitFor(session, {"ADDED", "meanwhile.txt"})) << ::testing::PrintToString(host.changes);
    const testing::Changes expected = {
        {"POLLED", ""}, {"LOST", ""}, {"RESUMED", ""}, {"DELETED", "gone.txt"}, {"ADDED", "meanwhile.txt"}};
    EXPECT_EQ(host.changes, expected);
    ASSERT_EQ(host.notices.size(), 3u);
    EXPECT_EQ(host.notices[1].reason, LossReason::kReadFailed);
    EXPECT_EQ(host.notices[1].systemCode, static_cast<std::uint32_t>(ERROR_NETNAME_DELETED));
    // Polled again: said in the status bar, not in the list.
    EXPECT_TRUE(host.pumpUntil(
        session, [&] { return host.polledFolders.load() == 1; }, 10s));
    EXPECT_EQ(host.changes.size(), expected.size());
    session.stop();
}

}  // namespace
}  // namespace tarvex::watch
