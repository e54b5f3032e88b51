/*
 * Computes the poll interval and runs PollTimer, a thread that waits until due_, sets waiting_ and
 * calls post_ once. It then sleeps until done() clears waiting_ and sets the next due time. All
 * state is guarded by m_, and stop() sets stopping_ and joins the thread.
 */
#include "watch/poller.h"

#include <algorithm>

namespace tarvex::watch {

std::chrono::milliseconds pollInterval(std::chrono::nanoseconds cpu, std::chrono::nanoseconds wall) {
    using std::chrono::milliseconds;
    const std::chrono::nanoseconds wanted = std::max(cpu * 20, wall * 2);
    // Up to whole seconds.
    const auto seconds = std::chrono::ceil<std::chrono::seconds>(wanted);
    return std::clamp<milliseconds>(std::chrono::duration_cast<milliseconds>(seconds), kPollMinInterval,
                                    kPollMaxInterval);
}

PollTimer::PollTimer(std::function<bool()> post) : post_(std::move(post)) {}

PollTimer::~PollTimer() {
    stop();
}

void PollTimer::start(std::chrono::milliseconds first) {
    std::lock_guard lock(m_);
    // A second start while the thread runs is ignored and keeps the first due time.
    if (thread_.joinable()) {
        return;
    }
    due_ = std::chrono::steady_clock::now() + first;
    waiting_ = false;
    stopping_ = false;
    thread_ = std::thread([this] { run(); });
}

void PollTimer::done(std::chrono::milliseconds interval) {
    std::lock_guard lock(m_);
    waiting_ = false;
    due_ = std::chrono::steady_clock::now() + interval;
    cv_.notify_all();
}

void PollTimer::stop() {
    {
        std::lock_guard lock(m_);
        stopping_ = true;
        cv_.notify_all();
    }
    if (thread_.joinable()) {
        // Joined outside the lock, so run() can take m_ to see stopping_.
        thread_.join();
    }
}

std::uint64_t PollTimer::asked() const {
    std::lock_guard lock(m_);
    return asked_;
}

void PollTimer::run() {
    std::unique_lock lock(m_);
    while (!stopping_) {
        if (waiting_) {
            cv_.wait(lock, [this] { return stopping_ || !waiting_; });
            continue;
        }
        // Returns true only when stopping_ was set; false means the due time passed.
        if (cv_.wait_until(lock, due_, [this] { return stopping_; })) {
            break;
        }
        if (std::chrono::steady_clock::now() < due_) {
            continue;  // `done` moved the time on meanwhile
        }
        waiting_ = true;
        ++asked_;
        // Posted under the lock: stop() cannot return while a packet is on its way.
        if (!post_()) {
            break;  // the port is closed: the session is ending
        }
    }
}

}  // namespace tarvex::watch
