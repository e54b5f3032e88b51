// The polling's clock: the interval it takes from what a comparison cost, and when each comparison is due.
#include "watch/poll/poller.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "watch/notify_filter.h"
#include "watch/snapshot/recovery.h"

namespace tarvex::watch {
namespace {

using namespace std::chrono_literals;

TEST(PollerTest, IntervalFollowsTheCostOfTheLastComparison) {
    const struct {
        std::chrono::nanoseconds cpu, wall;
        std::chrono::milliseconds interval;
    } cases[] = {
        {0ns, 0ns, 1s},     // never under a second
        {20ms, 30ms, 1s},   // a small local tree
        {50ms, 60ms, 1s},   // exactly 5 % of a core at one second
        {51ms, 60ms, 2s},   // a little more: the next whole second
        {30ms, 900ms, 2s},  // a slow share: the worker busy at most half of the time
        {864ms, 5s, 18s},   // 100,000 entries over FUSE
        {10s, 10s, 60s},    // never over a minute
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pollInterval(c.cpu, c.wall), c.interval) << c.cpu.count() << " " << c.wall.count();
    }
}

TEST(PollerTest, ThreadCpuTimeGrowsWithWork) {
    const auto before = threadCpuTime();
    volatile std::uint64_t sink = 0;
    while (threadCpuTime() - before < 2ms) {
        for (int i = 0; i < 100000; ++i) {
            sink = sink + static_cast<std::uint64_t>(i);
        }
    }
    EXPECT_GE(threadCpuTime() - before, 2ms);
}

// The next comparison is due only once the last is done, so comparisons never pile up behind a slow share:
// none before the snapshot is built, the first at once, the next one interval after the last one ended.
TEST(PollerTest, ComparisonsAreDueOneIntervalAfterTheLastEnded) {
    testing::TempDir dir;
    Recovery recovery(dir.str(), true, kNotifyFileName | kNotifyDirName);
    ASSERT_EQ(recovery.build({}).rootError, 0);
    Poller poller(dir.str(), true);
    EXPECT_EQ(poller.due(), Poller::Clock::time_point::max());
    const auto started = Poller::Clock::now();
    poller.start();
    EXPECT_GE(poller.due(), started);
    EXPECT_LE(poller.due(), Poller::Clock::now());
    const auto before = Poller::Clock::now();
    (void)poller.poll(recovery, {});
    const auto after = Poller::Clock::now();
    // While nothing is polled, the tree is looked at again slowly, only to find a share mounted later.
    const auto interval = poller.folderCount() != 0 ? std::chrono::milliseconds(poller.interval()) : 5000ms;
    EXPECT_GE(interval, kPollMinInterval);
    EXPECT_GE(poller.due(), before + interval);
    EXPECT_LE(poller.due(), after + interval);
}

}  // namespace
}  // namespace tarvex::watch
