#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "watch/change.h"

namespace tarvex::watch {

// What a watch session needs from its owner: a recorder of the changes (the core's WatchRecorder, or a
// test's stand-in).
class WatchHost {
public:
    virtual ~WatchHost() = default;
    // Wait thread: a batch of changes (a completion's, or what a comparison after a loss found) is about to
    // be recorded. What can be made off the main thread (the rows' texts) is made here; the batch stays as
    // it is until RecordChanges has returned.
    virtual void PrepareChanges(const std::vector<Change>& changes) { (void)changes; }
    // Main thread, inside a decode pass: records the batch just prepared, in order; a loss or a resumption
    // as a row of its own. May throw: the pass and the wait thread then end silently.
    virtual void RecordChanges(const std::vector<Change>& changes) = 0;
    // Called on the wait thread while the snapshot of the tree is built at Start: how many directories are
    // done and how many are known so far; `finished` once at the end. Must be safe from any thread.
    virtual void SnapshotProgress(std::size_t dirsDone, std::size_t dirsKnown, bool finished) {
        (void)dirsDone;
        (void)dirsKnown;
        (void)finished;
    }
    // The ticked state of the subtree box, read by the wait thread at each arming: must be safe from any
    // thread.
    virtual bool subtreeTicked() const = 0;
    // Called on the wait thread when a call-over is queued: have the main thread call serveCallOvers() soon
    // (the window posts a queued call; tests run a loop of their own).
    virtual void wakeMainThread() = 0;
};

// How a Start ended.
struct StartResult {
    // kCancelled: a stop() came while Start ran; nothing to tell the user.
    enum Outcome { kStarted, kOpenFailed, kPortFailed, kArmFailed, kThreadFailed, kCancelled };
    Outcome outcome = kStarted;
    std::string errorText;  // the system's text for the failure, shown to the user as it stands
    bool beep = false;      // the open failed: sound the default beep first
    bool started() const { return outcome == kStarted; }
};

// One watch session at a time: Start opens the directory, binds it to a port, arms the first read and starts
// the wait thread; Stop posts the stop packet, waits for the thread (serving its call-overs) and closes
// everything.
//
// Start may run on another thread than the rest (the window keeps painting while a large tree is set up).
// stop() and the destructor may come at any moment of it: a start in progress ends early (its tree walks
// check for it inside every listing), returns kCancelled, and stop() waits for that before it returns.
class WatchSession {
public:
    explicit WatchSession(WatchHost& host);
    ~WatchSession();  // ends a running session as Stop does, so the thread never outlives its host
    WatchSession(const WatchSession&) = delete;
    WatchSession& operator=(const WatchSession&) = delete;

    // Open, bind, arm, thread. Any failure leaves the session Idle with every handle closed.
    StartResult start(const std::string& dir, std::uint32_t notifyFilter);
    // Says that start() is about to be called on another thread (and it must be): a stop() from now on
    // cancels that start, even before it has begun, and waits until it has returned.
    void announceStart();
    // Nothing when idle; otherwise stop packet, WaitFor (serving call-overs), free, close. Also cancels a
    // start in progress (or announced) and waits until it has returned.
    void stop();
    // True from a start() that succeeded until stop().
    bool running() const;

    // The entries the next start() leaves out: patterns separated by ";" in the system code page (see
    // ExcludePatterns). Not while a session starts or runs.
    void setExclusions(const std::string& patterns);

    // Main thread: runs every queued call-over (the decode passes the wait thread asks for).
    void serveCallOvers();

    // The notify filter of the latest start(), its one writer.
    std::uint32_t notifyFilter() const { return FNotifyFilter; }

private:
    std::uint32_t FNotifyFilter = 0;
    struct Impl;
    StartResult open(const std::string& dir);
    void close();

    std::unique_ptr<Impl> impl_;
    WatchHost& host_;
};

}  // namespace tarvex::watch
