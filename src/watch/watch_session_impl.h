#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "watch/batch_worker.h"
#include "watch/call_over.h"
#include "watch/change.h"
#include "watch/change_source.h"
#include "watch/poll/poller.h"
#include "watch/snapshot/recovery.h"
#include "watch/watch_session.h"

namespace tarvex::watch {

// The watch fields of a session.
struct WatchSession::Impl {
    std::unique_ptr<ChangeSource> source;  // where the changes come from, one per start
    std::unique_ptr<BatchWorker> worker;
    CallOver callOver;
    std::unique_ptr<Recovery> recovery;
    std::unique_ptr<Poller> poller;
    // Entries left out, in the names sources and the snapshot use (Windows: UTF-8).
    ExcludePatterns exclude;
    // Set by stop() before anything else: a start, a snapshot or a rescan in progress ends early.
    std::atomic<bool> stopping{false};

    // Where the session is between start() and stop(), which may run on different threads.
    enum class Phase { kIdle, kStarting, kRunning };
    std::mutex phaseMutex;
    std::condition_variable phaseChanged;
    Phase phase = Phase::kIdle;
    bool startAnnounced = false;  // kStarting before start() has begun
};

}  // namespace tarvex::watch
