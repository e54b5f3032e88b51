#pragma once

#include <chrono>
#include <functional>
#include <string>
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
// on the processor at most 5 % of one core (20 x `cpu`), the time it kept the worker busy at most half
// of the time (2 x `wall`: a slow share must leave room for the changes inotify reports), never under
// kPollMinInterval nor over kPollMaxInterval. Whole seconds, as the user is told.
std::chrono::milliseconds pollInterval(std::chrono::nanoseconds cpu, std::chrono::nanoseconds wall);

// The processor time the calling thread has used so far (poller_clock_posix.cpp, poller_clock_win.cpp).
std::chrono::nanoseconds threadCpuTime();

// The polling of a watch session: the folders of the tree whose file system does not report others'
// changes, compared with the snapshot by the session's worker when they are due: the worker waits for its
// source's next batch until then, so a comparison runs in order with the changes the system reports, and the
// next one is due only once the last is done, so comparisons never pile up behind a slow share. The folders
// are looked for again at each comparison, so a share mounted inside the tree later is polled too; while
// none is polled the next look comes slowly, only to look for them. Used on the worker only.
class Poller {
public:
    using Clock = std::chrono::steady_clock;

    // `rootRefused` (may be empty) tells whether the watched folder's server refused change notification:
    // then the whole tree is polled, and a comparison that finds its share not answering hands that to
    // `rootDropped` (with the system error): the source, which watches for the folder's return, says it
    // once.
    Poller(std::string rootPath, bool subtree, std::function<bool()> rootRefused = {},
           std::function<void(int)> rootDropped = {});

    // Once the snapshot is built: the first comparison is due at once.
    void start() { due_ = Clock::now(); }
    // When the next comparison is due; never before start().
    Clock::time_point due() const { return due_; }

    // Compares every polled folder with the snapshot, brings it up to date, and sets when the next
    // comparison is due. Returns what to record, in order: a kActionPolled notice for each folder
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
    bool sourceRoot_ = false;  // the folders polled are the watched folder whose server refused notification
    std::vector<Folder> folders_;
    std::vector<std::string> saidBefore_;  // folders whose kPolling row was recorded this session
    std::chrono::milliseconds interval_{kPollMinInterval};
    Clock::time_point due_ = Clock::time_point::max();
};

}  // namespace tarvex::watch
