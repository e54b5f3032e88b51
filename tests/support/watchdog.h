#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace tarvex::testing {

// Calls `onTimeout` from a thread of its own unless it is destroyed within `limit` first, so that a wait
// without limit in a test cannot hang (the callback posts something that ends the wait).
class Watchdog {
public:
    Watchdog(std::chrono::milliseconds limit, std::function<void()> onTimeout)
        : thread_([this, limit, onTimeout = std::move(onTimeout)] {
              std::unique_lock lock(mutex_);
              if (!cv_.wait_for(lock, limit, [this] { return cancelled_; })) {
                  onTimeout();
              }
          }) {}
    ~Watchdog() {
        {
            std::lock_guard lock(mutex_);
            cancelled_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    bool cancelled_ = false;
    std::thread thread_;  // last: it starts once the members above are made
};

}  // namespace tarvex::testing
