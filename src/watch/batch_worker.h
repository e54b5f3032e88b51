#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>
#include <utility>

#include "watch/call_over.h"
#include "watch/change_source.h"
#include "watch/snapshot/tree_snapshot.h"
#include "watch/watch_host.h"

namespace tarvex::watch {

class Poller;
class Recovery;

// What the worker works with, handed over explicitly by its session.
struct BatchWorkerParts {
    ChangeSource& source;
    CallOver& callOver;
    Recovery* recovery = nullptr;                 // the snapshot of the tree, when the source delivers kinds
    const std::atomic<bool>* stopping = nullptr;  // set by Stop: a scan in progress ends early
    Poller* poller = nullptr;  // compares the folders whose file system reports nothing, when asked
    const ExcludePatterns* exclude = nullptr;  // entries left out: no change, not in the snapshot
};

// The worker of a watch session: builds the snapshot of the tree, then takes each batch from the source,
// fits it to the snapshot, has the main thread decode it, recovers what a loss hid, and lets the source
// watch on; compares the polled folders when they are due. Ends when the source says it is stopped, or when a
// decode pass raises.
class BatchWorker {
public:
    BatchWorker(WatchHost& host, BatchWorkerParts parts);
    ~BatchWorker();  // joins
    BatchWorker(const BatchWorker&) = delete;
    BatchWorker& operator=(const BatchWorker&) = delete;

    // Starts the thread; throws std::system_error when the system cannot create it.
    void start();
    // Joins the ended thread (the session has already waited for its end while serving call-overs).
    void join();

    // The decode pass: runs on the main thread while the worker waits in the call-over, over the batch that
    // recovery has already fitted to what the rows told before.
    void ProcessNotifications();

private:
    void run();
    void loop();
    // Tells the host, on the main thread, why the worker ends early.
    void reportEnd(const std::string& why);
    void buildSnapshot();
    void apply();
    // Lets the source watch on with the subtree box as it is ticked now; false when it cannot.
    bool keepWatching();
    void recover(const std::string& relDir);
    // The polled folders compared with the snapshot (their time came).
    void poll();
    // Records changes found by the worker itself (a comparison, a failure), after those recorded before.
    void record(const std::vector<Change>& changes);
    bool stopping() const { return parts_.stopping != nullptr && parts_.stopping->load(); }
    ScanControl scanControl();

    WatchHost& host_;
    BatchWorkerParts parts_;
    ChangeBatch batch_;  // the batch being applied
    std::thread thread_;
    std::pair<std::size_t, unsigned> pollingSaid_{0, 0};  // what the host was told of the polling
};

}  // namespace tarvex::watch
