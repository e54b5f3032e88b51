#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "watch/call_over.h"
#include "watch/change_reader.h"
#include "watch/snapshot/tree_snapshot.h"
#include "watch/watch_host.h"

namespace tarvex::watch {

class Poller;
class Recovery;

// What the wait thread works with, handed over explicitly by its session.
struct WaitThreadParts {
    ChangeReader& reader;
    CallOver& callOver;
    ChangeBatch& batch;                           // the changes of each completed read
    std::function<Status()> arm;                  // arms the next read
    Recovery* recovery = nullptr;                 // the snapshot of the tree, when the reader delivers kinds
    const std::atomic<bool>* stopping = nullptr;  // set by Stop: a scan in progress ends early
    Poller* poller = nullptr;  // compares the folders whose file system reports nothing, when asked
    const ExcludePatterns* exclude = nullptr;  // entries left out: no change, not in the snapshot
};

// The wait thread of a watch session: builds the snapshot of the tree, then waits on the port, has the main
// thread decode each completed read, recovers what a loss hid, then arms the next read; ends on the stop
// packet or when a decode pass raises.
class TWaitThread {
public:
    // Created suspended: nothing runs until Resume.
    TWaitThread(WatchHost& monitor, WaitThreadParts parts);
    ~TWaitThread();  // joins
    TWaitThread(const TWaitThread&) = delete;
    TWaitThread& operator=(const TWaitThread&) = delete;

    // Starts the thread; throws std::system_error when the system cannot create it.
    void Resume();
    void Terminate() { Terminated = true; }
    // Joins the ended thread (the session has already waited for its end while serving call-overs).
    void join();

    // The decode pass: runs on the main thread while this thread waits in the call-over, over the batch that
    // recovery has already fitted to what the rows told before.
    void ProcessNotifications();

    WatchHost& FMonitor;
    std::atomic<bool> Terminated{false};

private:
    void Execute();
    void run();
    // Tells the host, on the main thread, why the thread ends early.
    void reportEnd(const std::string& why);
    void buildSnapshot();
    void recover(const std::string& relDir);
    // The polled folders compared with the snapshot (a packet with Poller::kPollKey came).
    void poll();
    ScanControl scanControl();

    WaitThreadParts parts_;
    std::thread thread_;
    std::pair<std::size_t, unsigned> pollingSaid_{0, 0};  // what the host was told of the polling
};

}  // namespace tarvex::watch
