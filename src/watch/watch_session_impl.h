#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "watch/call_over.h"
#include "watch/change_reader.h"
#include "watch/change_record.h"
#include "watch/recovery.h"
#include "watch/wait_thread.h"
#include "watch/watch_session.h"

namespace tarvex::watch {

// The watch fields of a session.
struct WatchSession::Impl {
    ChangeReader reader;  // FDirHandle and FCompletionPort
    alignas(8) std::uint8_t FBuffer[kNotifyBufferSize] = {};
    std::unique_ptr<TWaitThread> FWaitThread;
    std::uint32_t FBytesReturned = 0;
    CallOver callOver;
    std::unique_ptr<Recovery> recovery;
    // Set by stop() before anything else: a start, a snapshot or a rescan in progress ends early.
    std::atomic<bool> stopping{false};

    // Where the session is between start() and stop(), which may run on different threads.
    enum class Phase { kIdle, kStarting, kRunning };
    std::mutex phaseMutex;
    std::condition_variable phaseChanged;
    Phase phase = Phase::kIdle;
    bool startAnnounced = false;  // kStarting before start() has begun

    // Zero-fills the buffer and arms one read with the subtree box as it is ticked now.
    bool arm(WatchHost& host, std::uint32_t filter, ReaderError& error);
};

}  // namespace tarvex::watch
