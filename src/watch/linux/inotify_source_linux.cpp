// The change source on Linux: inotify; the translation of events into typed changes is InotifyTranslator's.
//
// A drain thread empties the kernel's event queue as fast as events come and has them translated into typed
// changes kept in a large internal queue, so a storm does not overflow the kernel's small queue while the
// session applies a batch. next() takes in what the kernel holds, then hands over the queued changes as one
// batch, or waits for some.

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/codepage.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "watch/change.h"
#include "watch/change_source.h"
#include "watch/linux/inotify_translator_linux.h"
#include "watch/linux/reader_limits_linux.h"
#include "watch/linux/watch_fs_linux.h"

namespace tarvex::watch {

namespace {

std::mutex limitsMutex;
ReaderLimits currentLimits;

// How long a move out of a directory waits for its other half before it counts as a move out of the tree. The
// kernel queues the two halves one after the other, and the renaming process may lose its processor between
// them: on a loaded machine that is well over 10 ms, and a rename then split into a removal and an addition.
// Any other event ends the wait at once, so only the last move of a run waits, unseen by a user.
constexpr int kMovePairWaitMs = 100;
// How often a watched directory that is gone is looked for again.
constexpr int kRootLookMs = 200;
// How long the drain thread rests after a failed read before it tries again.
constexpr int kReadRetryMs = 100;
// How often the watched path is checked for naming the watched directory still (a mount over it tells
// nothing), and folders left unwatched for the watch limit are tried again.
constexpr auto kRootCheckEvery = std::chrono::milliseconds(1000);
constexpr auto kLimitRetryEvery = std::chrono::milliseconds(3000);

std::size_t readCount(const char* path) {
    std::ifstream in(path);
    std::size_t value = 0;
    in >> value;
    return value;
}

// The limit of watches that applies to this process, and its name: in a user namespace (every container) its
// own limit may be lower than the system's.
std::pair<std::size_t, std::string> systemWatchLimit() {
    const std::size_t system = readCount("/proc/sys/fs/inotify/max_user_watches");
    const std::size_t ns = readCount("/proc/sys/user/max_inotify_watches");
    if (ns != 0 && (system == 0 || ns < system)) {
        return {ns, "user.max_inotify_watches"};
    }
    return {system, "fs.inotify.max_user_watches"};
}

}  // namespace

ReaderLimits readerLimits() {
    std::lock_guard lock(limitsMutex);
    return currentLimits;
}

void setReaderLimits(const ReaderLimits& limits) {
    std::lock_guard lock(limitsMutex);
    currentLimits = limits;
}

namespace {

class InotifySource final : public ChangeSource {
public:
    ~InotifySource() override { close(); }

    std::optional<StartError> start(const std::string& root, const SourceOptions& options) override;
    Status keepWatching(bool subtree) override;
    Next next(ChangeBatch& batch, Clock::time_point deadline) override;
    void stop() override;
    ArrivingContent arrivingContent() const override {
        return ArrivingContent::kToldByReader;  // each new folder is listed as its watch is added, and what
                                                // is found told
    }

private:
    // Reads whatever the kernel holds, without blocking. Bounded, so that a storm cannot keep the lock.
    void drainLocked() {
        if (!inotifyFd) {
            return;
        }
        for (int round = 0; round < 8; ++round) {
            const ssize_t n = read(inotifyFd.get(), eventBuffer.data(), eventBuffer.size());
            if (n < 0 && errno != EAGAIN && errno != EINTR) {
                if (!readFailing) {
                    readFailing = true;
                    translator->readFailed(errno);
                }
                return;
            }
            if (n <= 0) {
                return;
            }
            readFailing = false;
            std::size_t taken = 0;
            bool dropped = false;
            forEachInotifyEvent(eventBuffer.data(), static_cast<std::size_t>(n), [&](const InotifyEvent& ev) {
                if (limits.maxKernelQueue != 0 && ++taken > limits.maxKernelQueue) {
                    dropped = true;
                    return;
                }
                translator->handle(ev);
            });
            if (dropped) {
                translator->handle(InotifyEvent{-1, IN_Q_OVERFLOW, 0, {}});
            }
        }
    }

    void drainLoop() {
        auto rootChecked = std::chrono::steady_clock::now();
        auto limitTried = rootChecked;
        for (;;) {
            int timeout = static_cast<int>(kRootCheckEvery.count());
            bool failing = false;
            {
                std::lock_guard lock(m);
                failing = readFailing;
                if (translator->waitingForMovePair()) {
                    timeout = kMovePairWaitMs;
                } else if (translator->rootGone()) {
                    timeout = kRootLookMs;
                }
            }
            if (failing) {
                // A descriptor that keeps failing must not spin the thread.
                std::this_thread::sleep_for(std::chrono::milliseconds(kReadRetryMs));
            }
            pollfd fds[2] = {{inotifyFd.get(), POLLIN, 0}, {stopFd.get(), POLLIN, 0}};
            const int r = poll(fds, 2, timeout);
            const int pollError = r < 0 ? errno : 0;
            if (fds[1].revents != 0) {
                return;
            }
            std::lock_guard lock(m);
            if (r < 0 && pollError != EINTR) {
                if (!readFailing) {
                    readFailing = true;
                    translator->readFailed(pollError);
                }
            } else if (r == 0) {
                translator->flushMove();  // its other half did not come: a move out of the tree
            } else {
                drainLocked();
            }
            const auto now = std::chrono::steady_clock::now();
            if (now - rootChecked >= kRootCheckEvery) {
                rootChecked = now;
                translator->checkRootPath();
            }
            if (translator->rootGone()) {
                translator->tryReattach();
            }
            if (translator->limitWaiting() && now - limitTried >= kLimitRetryEvery) {
                limitTried = now;
                translator->retryLimited();
            }
            if (!translator->queue().empty()) {
                cv.notify_all();  // a batch is ready
            }
        }
    }

    // Hands `batch` as many queued changes as one batch takes; a rename's two halves go together, and a loss
    // or a resumption ends the batch, so the session can recover right after it.
    void fill(ChangeBatch& batch) {
        std::deque<Change>& queue = translator->queue();
        std::vector<Change>& out = batch.changes;
        out.clear();
        while (!queue.empty()) {
            const Change& p = queue.front();
            const bool pair = p.action == kActionRenamedOldName && queue.size() >= 2 &&
                              queue[1].action == kActionRenamedNewName;
            if (!out.empty() && out.size() + (pair ? 2 : 1) > kMaxBatchChanges) {
                break;
            }
            const bool ends = p.isNotice();
            out.push_back(std::move(queue.front()));
            queue.pop_front();
            if (pair) {
                out.push_back(std::move(queue.front()));
                queue.pop_front();
            }
            if (ends) {
                break;
            }
        }
        batch.full = out.size() >= kMaxBatchChanges / 2;
    }

    std::string watchLimitText(bool withSubtree) const {
        const std::size_t needed = withSubtree ? countDirectories(path) : 1;
        auto [limit, name] = systemWatchLimit();
        if (limits.maxWatches != 0) {
            limit = limits.maxWatches;
        }
        std::string text = "目录树需要 " + std::to_string(needed) + " 个监视, ";
        if (needed <= limit) {
            text += "加上其他程序已用的监视, ";
        }
        text += "超过系统上限 " + name + " = " + std::to_string(limit);
        return utf8ToAnsi(text);
    }

    void stopDrain() {
        if (drain.joinable()) {
            const std::uint64_t one = 1;
            // An eventfd takes a write of 1 unless its counter is near 2^64, which cannot happen here.
            while (write(stopFd.get(), &one, sizeof one) < 0 && errno == EINTR) {
            }
            drain.join();
        }
        stopFd.reset();
    }
    Status watch(bool subtree) {
        if (const Status watched = translator->arm(filter, subtree); !watched) {
            const int code = watched.error().code;
            return code == ENOSPC ? WatchError{code, watchLimitText(subtree)} : watched.error();
        }
        return {};
    }

    void close() {
        stopDrain();
        std::lock_guard lock(m);
        translator.reset();
        fs.reset();
        inotifyFd.reset();
    }

    std::mutex m;
    std::condition_variable cv;  // changes queued, or stop
    ReaderLimits limits;
    std::uint32_t filter = 0;
    bool stopped = false;

    std::string path;
    UniqueFd inotifyFd;
    std::optional<InotifyFs> fs;
    std::optional<InotifyTranslator> translator;

    UniqueFd stopFd;  // wakes the drain thread to end
    std::thread drain;

    std::vector<char> eventBuffer = std::vector<char>(256 * 1024);
    bool readFailing = false;
};

std::optional<StartError> InotifySource::start(const std::string& root, const SourceOptions& options) {
    if (root.empty()) {
        return StartError{StartError::kOpen, WatchError::ofCode(ENOENT)};
    }
    // Opened only to fail as the system's directory open would; an fd kept open would hold the directory's
    // dentry and keep its deletion from being reported.
    UniqueFd dir(open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        return StartError{StartError::kOpen, WatchError::ofCode(errno)};
    }
    dir.reset();
    UniqueFd in(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!in) {
        return StartError{StartError::kOpen, WatchError::ofCode(errno)};
    }
    UniqueFd wake(eventfd(0, EFD_CLOEXEC));
    if (!wake) {
        return StartError{StartError::kSetup, WatchError::ofCode(errno)};
    }
    std::unique_lock lock(m);
    limits = readerLimits();
    filter = options.filter;
    path = root;
    inotifyFd = std::move(in);
    stopFd = std::move(wake);
    fs.emplace(inotifyFd.get(), options.cancel);
    translator.emplace(*fs, root, limits.maxQueuedRecords, limits.maxWatches);
    translator->setCancel(options.cancel);
    translator->setExclusions(options.exclude);
    translator->setSetupProgress(options.setupProgress);
    try {
        drain = std::thread([this] { drainLoop(); });
    } catch (const std::system_error& e) {
        lock.unlock();
        close();
        return StartError{StartError::kSetup, WatchError::ofCode(e.code().value())};
    }
    // The drain thread waits for the lock meanwhile: the walk of a large tree reads no event.
    if (Status watched = watch(options.subtree); !watched) {
        lock.unlock();
        close();
        return StartError{StartError::kWatch, watched.error()};
    }
    return std::nullopt;
}

Status InotifySource::keepWatching(bool subtree) {
    std::lock_guard lock(m);
    if (!translator) {
        return WatchError::ofCode(EBADF);
    }
    return watch(subtree);
}

ChangeSource::Next InotifySource::next(ChangeBatch& batch, Clock::time_point deadline) {
    std::unique_lock lock(m);
    if (!translator) {
        return Next::kStopped;
    }
    if (!stopped) {
        drainLocked();  // what was made before the call is in this batch
    }
    const auto ready = [this] { return !translator->queue().empty() || stopped; };
    if (deadline == Clock::time_point::max()) {
        cv.wait(lock, ready);
    } else {
        cv.wait_until(lock, deadline, ready);
    }
    if (!translator->queue().empty()) {
        fill(batch);
        return Next::kBatch;
    }
    return stopped ? Next::kStopped : Next::kDeadline;
}

void InotifySource::stop() {
    stopDrain();  // nothing is queued after this but what the kernel held before
    std::lock_guard lock(m);
    if (stopped || !translator) {
        stopped = true;
        cv.notify_all();
        return;
    }
    // Changes made before Stop come before it, as the kernel queued them. A move out of a directory is whole
    // by now: its other half, if any, was read with it.
    drainLocked();
    translator->flushMove();
    stopped = true;
    cv.notify_all();
}

}  // namespace

std::unique_ptr<ChangeSource> makeSystemSource() {
    return std::make_unique<InotifySource>();
}

}  // namespace tarvex::watch
