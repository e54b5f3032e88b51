#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "watch/change.h"
#include "watch/snapshot/recovery.h"
#include "watch/snapshot/tree_snapshot.h"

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

// The polling of a watch session: the folders of the tree whose file system does not report others'
// changes, compared with the snapshot on the wait thread when the clock asks (a packet with kPollKey on the
// port). The folders are looked for again at each comparison, so a share mounted inside the tree later is
// polled too; while none is polled the clock runs slowly, only to look for them.
class Poller {
public:
    // The key of the packet that asks for a comparison (neither the stop packet's 0 nor a read's key).
    // Odd, so no object's address (a read's key) is ever the same.
    static constexpr std::uintptr_t kPollKey = 1;

    // `post` queues the packet on the session's port; `rootRefused` (may be empty) tells whether the
    // watched folder's server refused change notification when the read was armed: then the whole tree is
    // polled, and a comparison that finds its share not answering hands that to `rootDropped` (with the
    // system error): the reader, which watches for the folder's return, says it once. Called on the wait
    // thread.
    Poller(std::string rootPath, bool subtree, std::function<bool()> post,
           std::function<bool()> rootRefused = {}, std::function<void(int)> rootDropped = {});

    // Starts the clock (the wait thread, once the snapshot is built): the first comparison at once.
    void start();
    // Ends the clock; nothing is asked for after it returns.
    void stop();

    // Compares every polled folder with the snapshot, brings it up to date, and tells the clock when the
    // next comparison is due. Returns what to record, in order: a kActionPolled notice for each folder
    // polled for the first time this session, then per folder a loss when its share stopped answering (the
    // reason kReadFailed with the system error) or a resumption when it answers again, and the differences.
    std::vector<Change> poll(Recovery& recovery, const ScanControl& control);
    // The watched folder was attached anew and compared whole: shares that answered nothing answer again
    // without a row of their own.
    void rootBack();

    // The interval chosen after the latest comparison, and how many folders it compared (0: none polled).
    std::chrono::milliseconds interval() const { return interval_; }
    std::size_t folderCount() const { return folders_.size(); }

private:
    struct Folder {
        std::string relDir;
        std::string type;
        bool said = false;     // its kPolling row was recorded
        bool dropped = false;  // its share does not answer
    };
    void refreshFolders();

    std::string root_;
    bool subtree_;
    std::function<bool()> rootRefused_;
    std::function<void(int)> rootDropped_;
    bool readerRoot_ = false;  // the folders polled are the watched folder whose server refused notification
    std::vector<Folder> folders_;
    std::vector<std::string> saidBefore_;  // folders whose kPolling row was recorded this session
    std::chrono::milliseconds interval_{kPollMinInterval};
    PollTimer timer_;
};

}  // namespace tarvex::watch
