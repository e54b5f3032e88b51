/*
 * Runs the attribution helper for one folder and turns its stdout into records and a state that
 * the owner's thread picks up. The constructor starts the helper and a reader thread. The reader
 * splits the output into lines, files them under one mutex and calls the wake callback; at end of
 * output it waits for the helper and maps its exit status to the final state. The destructor
 * closes the helper's input and writes to a stop pipe, so the reader returns even while the helper
 * stays silent.
 */
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <cerrno>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/unique_fd.h"
#include "who/who_helper.h"
#include "who/who_link.h"

namespace tarvex::watch {

namespace {

// The helper's exit statuses (who/main.cpp) and pkexec's own.
constexpr int kExitDenied = 3;
constexpr int kExitNoPrivilege = 4;
constexpr int kExitUnsupported = 5;
constexpr int kPkexecDismissed = 126;
constexpr int kPkexecNotAuthorized = 127;

}  // namespace

class WhoLink::Impl {
public:
    Impl(const std::string& dir, std::function<void()> wake) : wake_(std::move(wake)) {
        int stop[2];
        // The stop pipe lets the destructor wake a reader blocked in poll; if it cannot be made,
        // the reader polls only the helper's output.
        if (pipe2(stop, O_CLOEXEC) == 0) {
            stopRead_.reset(stop[0]);
            stopWrite_.reset(stop[1]);
        }
        process_ = startWhoHelper(dir);
        if (process_.pid < 0) {
            state_.kind = WhoState::kUnavailable;
            state_.error = process_.error;
            // The owner is told at once, on the constructing thread, so it reads kUnavailable and
            // the system error.
            wakeOwner();
            return;
        }
        reader_ = std::thread([this] { read(); });
    }

    ~Impl() {
        // The helper ends when its input closes; the reader stops at once, also while pkexec still asks for
        // the password. A helper still running is waited for apart, so it leaves no zombie.
        process_.input.reset();
        if (stopWrite_) {
            const char byte = 0;
            [[maybe_unused]] const ssize_t n = write(stopWrite_.get(), &byte, 1);
        }
        if (reader_.joinable()) {
            reader_.join();
        }
        // reaped_ is written only by the reader, and join orders that write before this read. It
        // stays false when the reader left through the stop pipe, so a detached thread waits for
        // the helper.
        if (process_.pid > 0 && !reaped_) {
            std::thread([pid = process_.pid] { waitWhoHelper(pid); }).detach();
        }
    }

    std::vector<WhoLine> take() {
        const std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(lines_, {});
    }

    WhoState state() const {
        const std::lock_guard<std::mutex> lock(mutex_);
        return state_;
    }

private:
    void wakeOwner() {
        if (wake_) {
            wake_();
        }
    }

    void read() {
        std::string buffer;
        char chunk[65536];
        bool stopped = false;
        for (;;) {
            pollfd fds[2] = {{process_.output.get(), POLLIN, 0}, {stopRead_.get(), POLLIN, 0}};
            if (poll(fds, stopRead_ ? 2 : 1, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                break;
            }
            // A stop byte wins over pending output: the reader returns without waiting for the
            // helper or changing the state.
            if ((fds[1].revents & POLLIN) != 0) {
                stopped = true;
                break;
            }
            const ssize_t n = ::read(process_.output.get(), chunk, sizeof chunk);
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                break;
            }
            buffer.append(chunk, static_cast<std::size_t>(n));
            std::vector<WhoLine> got;
            std::size_t start = 0;
            // Only complete lines are parsed, and lines parseWhoLine rejects are dropped; the tail
            // after the last break stays in buffer for the next read. For ready\t3\nR\t1 the first
            // line is parsed, start becomes 8, and R\t1 waits.
            for (std::size_t end; (end = buffer.find('\n', start)) != std::string::npos; start = end + 1) {
                if (auto line = parseWhoLine(std::string_view(buffer).substr(start, end - start))) {
                    got.push_back(std::move(*line));
                }
            }
            buffer.erase(0, start);
            if (!got.empty()) {
                take(std::move(got));
                wakeOwner();
            }
        }
        if (stopped) {
            return;
        }
        const int status = waitWhoHelper(process_.pid);
        reaped_ = true;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            // pkexec's 126 and 127 count as a declined or refused prompt only while no ready line
            // has come; after that the helper was running, and the status falls to the branches
            // below.
            if (process_.throughPkexec && state_.kind == WhoState::kStarting &&
                (status == kPkexecDismissed || status == kPkexecNotAuthorized)) {
                state_.kind = WhoState::kUnavailable;
            } else if (status == kExitDenied) {
                state_.kind = WhoState::kDenied;
            } else if (status == kExitUnsupported) {
                state_.kind = WhoState::kUnsupported;
            } else if (status == kExitNoPrivilege) {
                state_.kind = WhoState::kUnavailable;
            } else if (state_.kind != WhoState::kUnavailable) {
                state_.kind = WhoState::kEnded;
            }
        }
        wakeOwner();
    }

    // Under the lock: the records for the owner, the state lines for the state.
    void take(std::vector<WhoLine> got) {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (WhoLine& line : got) {
            switch (line.type) {
                case WhoLine::kRecord:
                    lines_.push_back(std::move(line));
                    break;
                case WhoLine::kReady:
                    // A ready line is the only way into kRunning; its folder count replaces any
                    // earlier one.
                    state_.kind = WhoState::kRunning;
                    state_.folders = line.count;
                    break;
                case WhoLine::kLost:
                    // Each lost line counts once, whatever count it carries.
                    ++state_.lost;
                    break;
                case WhoLine::kError:
                    // An error line does not change kind: the exit status decides it when the
                    // reader ends.
                    state_.error = line.error;
                    state_.text = line.text;
                    break;
            }
        }
    }

    std::function<void()> wake_;
    WhoProcess process_;
    UniqueFd stopRead_;
    UniqueFd stopWrite_;
    std::thread reader_;
    bool reaped_ = false;
    mutable std::mutex mutex_;
    std::vector<WhoLine> lines_;
    WhoState state_;
};

WhoLink::WhoLink(const std::string& dir, std::function<void()> wake)
    : impl_(std::make_unique<Impl>(dir, std::move(wake))) {}

WhoLink::~WhoLink() = default;

std::vector<WhoLine> WhoLink::take() {
    return impl_->take();
}

WhoState WhoLink::state() const {
    return impl_->state();
}

}  // namespace tarvex::watch
