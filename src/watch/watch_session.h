#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "watch/change_record.h"

namespace tarvex::watch {

// Something the watch could not see as changes: changes missed in a directory (why, how many), or the
// watched directory back after it was gone.
struct WatchNotice {
    enum Kind { kChangesLost, kWatchResumed };
    Kind kind = kChangesLost;
    LossReason reason{};           // kChangesLost only
    std::string dir;               // relative to the watched directory, system code page; "" for itself
    std::uint64_t lost = 0;        // how many changes were lost, 0 when not known
    std::uint32_t systemCode = 0;  // the system error of a failed read or watch, 0 when none
};

// What a watch session needs from its owner (the window).
class WatchHost {
public:
    virtual ~WatchHost() = default;
    // Records one change; runs on the main thread inside a decode pass. May throw: the pass and the wait
    // thread then end silently.
    virtual void RecordChange(std::string_view actionName, std::string_view name) = 0;
    // The same for a change whose kind the system reported: a removed or renamed-away entry keeps the kind
    // it had. By default the kind is tested when the row is recorded.
    virtual void RecordChangeOfKind(std::string_view actionName, std::string_view name, bool isDir) {
        (void)isDir;
        RecordChange(actionName, name);
    }
    // One row of its own for what the watch could not see, in order with the changes; main thread.
    virtual void RecordNotice(const WatchNotice& notice) = 0;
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

    // Main thread: runs every queued call-over (the decode passes the wait thread asks for).
    void serveCallOvers();

    std::uint32_t FNotifyFilter = 0;

private:
    struct Impl;
    StartResult open(const std::string& dir);
    void close();

    std::unique_ptr<Impl> impl_;
    WatchHost& host_;
};

}  // namespace tarvex::watch
