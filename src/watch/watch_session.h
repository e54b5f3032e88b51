#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "watch/change.h"
#include "watch/watch_host.h"

namespace tarvex::watch {

// How a Start ended.
struct StartResult {
    // kOpenFailed: the directory could not be opened; kPortFailed: the source's own means (its thread, its
    // port); kArmFailed: the first watch (the watch limit); kThreadFailed: the worker. kCancelled: a stop()
    // came while Start ran; nothing to tell the user.
    enum Outcome { kStarted, kOpenFailed, kPortFailed, kArmFailed, kThreadFailed, kCancelled };
    Outcome outcome = kStarted;
    std::string errorText;  // the system's text for the failure, shown to the user as it stands
    bool beep = false;      // the open failed: sound the default beep first
    bool started() const { return outcome == kStarted; }
};

// One watch session at a time: Start starts the system's change source on the directory and the worker
// that applies its batches; Stop stops the source, waits for the worker (serving its call-overs) and closes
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

    // Source, then worker. Any failure leaves the session Idle with every handle closed.
    StartResult start(const std::string& dir, std::uint32_t notifyFilter);
    // Says that start() is about to be called on another thread (and it must be): a stop() from now on
    // cancels that start, even before it has begun, and waits until it has returned.
    void announceStart();
    // Nothing when idle; otherwise stops the source, WaitFor (serving call-overs), free, close. Also cancels
    // a start in progress (or announced) and waits until it has returned.
    void stop();
    // True from a start() that succeeded until stop().
    bool running() const;

    // The entries the next start() leaves out: patterns separated by ";" in the system code page (see
    // ExcludePatterns). Not while a session starts or runs.
    void setExclusions(const std::string& patterns);

    // Main thread: runs every queued call-over (the decode passes the worker asks for).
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
