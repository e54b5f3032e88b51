#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tarvex::watch {

// The first comparison's interval, and the shortest there ever is.
inline constexpr std::chrono::milliseconds kPollMinInterval{1000};
// The longest interval: a tree so large that comparing it takes this long is compared no less often.
inline constexpr std::chrono::milliseconds kPollMaxInterval{60000};

// How long to wait before the next comparison of the polled folders, from what the last one cost: its time
// on the processor at most 5 % of one core (20 x `cpu`), the time it kept the wait thread busy at most half
// of the time (2 x `wall`: a slow share must leave room for the changes inotify reports), never under
// kPollMinInterval nor over kPollMaxInterval. Whole seconds, as the user is told.
std::chrono::milliseconds pollInterval(std::chrono::nanoseconds cpu, std::chrono::nanoseconds wall);

// The processor time the calling thread has used so far (poller_clock_posix.cpp, poller_clock_win.cpp).
std::chrono::nanoseconds threadCpuTime();

// The clock of the polling: a thread of its own that asks for the next comparison (through `post`, which
// queues a packet on the session's port, so that the comparison runs on the wait thread in order with the
// changes the system reports) when the interval is over. It asks again only once the wait thread said the
// last comparison is done, so comparisons never pile up behind a slow share.
class PollTimer {
public:
    explicit PollTimer(std::function<bool()> post);
    ~PollTimer();  // stops
    PollTimer(const PollTimer&) = delete;
    PollTimer& operator=(const PollTimer&) = delete;

    // Starts the clock: the first comparison is asked for `first` from now.
    void start(std::chrono::milliseconds first);
    // The comparison asked for is done; the next one is due `interval` from now.
    void done(std::chrono::milliseconds interval);
    // Ends the thread; no packet is posted after it returns.
    void stop();

    // How many times it asked (tests).
    std::uint64_t asked() const;

private:
    void run();

    std::function<bool()> post_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    std::chrono::steady_clock::time_point due_;
    bool waiting_ = false;  // a comparison was asked for and is not done yet
    bool stopping_ = false;
    std::uint64_t asked_ = 0;
    std::thread thread_;
};

}  // namespace tarvex::watch
