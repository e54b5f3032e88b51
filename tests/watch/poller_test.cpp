// The polling's clock: the interval it takes from what a comparison cost, and the timer that asks for each
// comparison once the last one is done.
#include "watch/poll/poller.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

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
        {30ms, 900ms, 2s},  // a slow share: the wait thread busy at most half of the time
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

TEST(PollerTest, TimerAsksOnceEachTimeTheLastComparisonIsDone) {
    std::mutex m;
    std::condition_variable cv;
    int posted = 0;
    std::atomic<bool> stopped{false};
    std::atomic<bool> lateAsk{false};
    PollTimer timer([&] {
        if (stopped) {
            lateAsk = true;
        }
        std::lock_guard lock(m);
        ++posted;
        cv.notify_all();
        return true;
    });
    const auto waitFor = [&](int n) {
        std::unique_lock lock(m);
        return cv.wait_for(lock, 10s, [&] { return posted >= n; });
    };
    timer.start(0ms);
    ASSERT_TRUE(waitFor(1));
    timer.done(0ms);
    ASSERT_TRUE(waitFor(2));
    EXPECT_EQ(timer.asked(), 2u);
    timer.done(1h);  // the next one far away: stop does not wait for it
    timer.stop();
    stopped = true;
    EXPECT_FALSE(lateAsk);
    EXPECT_EQ(timer.asked(), 2u);
}

TEST(PollerTest, AClosedPortEndsTheTimer) {
    std::atomic<int> posted{0};
    PollTimer timer([&] {
        ++posted;
        return false;
    });
    timer.start(0ms);
    timer.done(0ms);  // would ask again, were the port open
    timer.stop();
    EXPECT_LE(posted.load(), 1);
}

}  // namespace
}  // namespace tarvex::watch
