#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "watch/change_record.h"

namespace tarvex::watch {

// Something the watch could not see as changes: changes missed in a directory (why, how many), or the
// watched directory back after it was gone; or a folder whose file system does not report others' changes,
// compared with the snapshot at an interval from now on.
struct WatchNotice {
    enum Kind { kChangesLost, kWatchResumed, kPolled };
    Kind kind = kChangesLost;
    LossReason reason{};           // kChangesLost only
    std::string dir;               // relative to the watched directory, system code page; "" for itself
    std::uint64_t lost = 0;        // how many changes were lost, 0 when not known
    std::uint32_t systemCode = 0;  // the system error of a failed read or watch, 0 when none
    unsigned intervalSeconds = 0;  // kPolled: how often the folder is compared
    std::string fsType;            // kPolled: its file system ("nfs4", "fuse.sshfs"...)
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
    // Called on the wait thread after each comparison of the polled folders: how many there are and the
    // interval now chosen; (0, 0) when none is polled any more or the watch ended. Must be safe from any
    // thread.
    virtual void PollingInterval(std::size_t folders, unsigned seconds) {
        (void)folders;
        (void)seconds;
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
    enum Outcome { kStarted, kOpenFailed, kPortFailed, kArmFailed, kThreadFailed };
    Outcome outcome = kStarted;
    std::string errorText;  // the system's text for the failure, shown to the user as it stands
    bool beep = false;      // the open failed: sound the default beep first
    bool started() const { return outcome == kStarted; }
};

// One watch session at a time: Start opens the directory, binds it to a port, arms the first read and starts
// the wait thread; Stop posts the stop packet, waits for the thread (serving its call-overs) and closes
// everything.
class WatchSession {
public:
    explicit WatchSession(WatchHost& host);
    ~WatchSession();  // ends a running session as Stop does, so the thread never outlives its host
    WatchSession(const WatchSession&) = delete;
    WatchSession& operator=(const WatchSession&) = delete;

    // Open, bind, arm, thread. Any failure leaves the session Idle with every handle closed.
    StartResult start(const std::string& dir, std::uint32_t notifyFilter);
    // Nothing when idle; otherwise stop packet, WaitFor (serving call-overs), free, close.
    void stop();
    bool running() const;

    // Main thread: runs every queued call-over (the decode passes the wait thread asks for).
    void serveCallOvers();

    std::uint32_t FNotifyFilter = 0;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    WatchHost& host_;
};

}  // namespace tarvex::watch
