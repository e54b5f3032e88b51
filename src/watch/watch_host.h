#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "watch/change.h"

namespace tarvex::watch {

// What a watch session needs from its owner: a recorder of the changes (the core's WatchRecorder, or a
// test's stand-in).
class WatchHost {
public:
    virtual ~WatchHost() = default;
    // Worker: a batch of changes (the source's, or what a comparison after a loss found) is about to
    // be recorded. What can be made off the main thread (the rows' texts) is made here; the batch stays as
    // it is until RecordChanges has returned.
    virtual void PrepareChanges(const std::vector<Change>& changes) { (void)changes; }
    // Main thread, inside a decode pass: records the batch just prepared, in order; a loss or a resumption
    // as a row of its own. May throw: the pass and the worker then end, and WatchEnded says why.
    virtual void RecordChanges(const std::vector<Change>& changes) = 0;
    // Main thread: the worker ended on an error before Stop (`why`, in the system code page); nothing
    // more is recorded until Stop and the next Start. Must not throw.
    virtual void WatchEnded(const std::string& why) noexcept { (void)why; }
    // Called on the worker while the snapshot of the tree is built at Start: how many directories are
    // done and how many are known so far; `finished` once at the end. Must be safe from any thread.
    virtual void SnapshotProgress(std::size_t dirsDone, std::size_t dirsKnown, bool finished) {
        (void)dirsDone;
        (void)dirsKnown;
        (void)finished;
    }
    // Called on the thread that runs Start while it watches the tree, at most every tenth of a second and
    // once when every directory is watched (then dirsDone == dirsKnown): how many directories are watched
    // and how many are known so far. Must be safe from any thread and must not wait for the main thread.
    virtual void SetupProgress(std::size_t dirsDone, std::size_t dirsKnown) {
        (void)dirsDone;
        (void)dirsKnown;
    }
    // Called on the worker after each comparison of the polled folders: how many there are and the
    // interval now chosen; (0, 0) when none is polled any more or the watch ended. Must be safe from any
    // thread.
    virtual void PollingInterval(std::size_t folders, unsigned seconds) {
        (void)folders;
        (void)seconds;
    }
    // The ticked state of the subtree box, read by the worker after each batch: must be safe from any
    // thread.
    virtual bool subtreeTicked() const = 0;
    // Called on the worker when a call-over is queued: have the main thread call serveCallOvers() soon
    // (the window posts a queued call; tests run a loop of their own).
    virtual void wakeMainThread() = 0;
};

}  // namespace tarvex::watch
