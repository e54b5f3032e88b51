#pragma once

#include <functional>
#include <memory>

namespace tarvex {

// Calls `onStop` when the service is asked to end: SIGTERM, SIGINT or SIGHUP on Linux; on Windows a console's
// Ctrl+C, Ctrl+Break, closing, log-off or shutdown. It runs on a thread of this object's, at most once. Make
// it before any other thread: on Linux the signals are blocked in every thread made afterwards and taken here
// alone.
class StopSignal {
public:
    explicit StopSignal(std::function<void()> onStop);
    ~StopSignal();
    StopSignal(const StopSignal&) = delete;
    StopSignal& operator=(const StopSignal&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvex
