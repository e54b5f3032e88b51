// The change reader on Linux: inotify behind the contract of a directory handle, a completion port and one
// armed change read at a time (the port stand-in); the translation of events into typed changes is
// InotifyTranslator's.
//
// A drain thread empties the kernel's event queue as fast as events come and has them translated into typed
// changes kept in a large internal queue, so a storm does not overflow the kernel's small queue while the
// main thread decodes. A read that is armed completes as soon as changes are waiting; its batch is filled
// when the completion is taken from the port. Completions and posted
// packets leave the port in the order in which they were queued.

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
#include <vector>

#include "platform/codepage.h"
#include "platform/os_error.h"
#include "platform/unique_fd.h"
#include "watch/change.h"
#include "watch/change_reader.h"
#include "watch/linux/inotify_translator_linux.h"
#include "watch/linux/reader_limits_linux.h"
#include "watch/linux/watch_fs_linux.h"

namespace tarvex::watch {

namespace {

std::mutex limitsMutex;
ReaderLimits currentLimits;

// How long a move out of a directory waits for its other half before it counts as a move out of the tree.
constexpr int kMovePairWaitMs = 10;
// How often a watched directory that is gone is looked for again.
constexpr int kRootLookMs = 200;
// How long the drain thread rests after a failed read before it tries again.
constexpr int kReadRetryMs = 100;
// How often the watched path is checked for naming the watched directory still (a mount over it tells
// nothing), and folders left unwatched for the watch limit are tried again.
constexpr auto kRootCheckEvery = std::chrono::milliseconds(1000);
constexpr auto kLimitRetryEvery = std::chrono::milliseconds(3000);

std::size_t systemWatchLimit() {
    std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
    std::size_t value = 0;
    in >> value;
    return value;
}

struct Packet {
    bool read = false;
    std::uint32_t value = 0;
    std::uintptr_t key = 0;
};

}  // namespace

ReaderLimits readerLimits() {
    std::lock_guard lock(limitsMutex);
    return currentLimits;
}

void setReaderLimits(const ReaderLimits& limits) {
    std::lock_guard lock(limitsMutex);
    currentLimits = limits;
}

struct ChangeReader::Impl {
    std::mutex m;
    std::condition_variable cv;
    ReaderLimits limits;
    const std::atomic<bool>* stopFlag = nullptr;
    const ExcludePatterns* exclude = nullptr;
    SetupProgress setupProgress;

    // The directory.
    std::string path;
    UniqueFd inotifyFd;
    std::optional<InotifyFs> fs;
    std::optional<InotifyTranslator> translator;

    // The port and its drain thread.
    bool portOpen = false;
    std::uintptr_t key = 0;
    std::deque<Packet> packets;
    UniqueFd stopFd;
    std::thread drain;

    // The armed read.
    bool armed = false;
    bool completionQueued = false;
    ChangeBatch* batch = nullptr;

    std::vector<char> eventBuffer = std::vector<char>(256 * 1024);
    bool readFailing = false;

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

    void maybeComplete() {
        if (portOpen && armed && !completionQueued && translator && !translator->queue().empty()) {
            packets.push_back(Packet{true, 0, key});
            completionQueued = true;
            cv.notify_all();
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
            maybeComplete();
        }
    }

    // Hands the armed batch as many changes as one completion takes; a rename's two halves go together, and
    // a loss or a resumption ends the batch, so the session can recover right after it.
    std::uint32_t fill() {
        std::deque<Change>& queue = translator->queue();
        std::vector<Change>& out = batch->changes;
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
        batch->full = out.size() >= kMaxBatchChanges / 2;
        return static_cast<std::uint32_t>(out.size());
    }

    std::string watchLimitText(bool withSubtree) const {
        const std::size_t needed = withSubtree ? countDirectories(path) : 1;
        const std::size_t limit = limits.maxWatches != 0 ? limits.maxWatches : systemWatchLimit();
        std::string text = "目录树需要 " + std::to_string(needed) + " 个监视, ";
        if (needed <= limit) {
            text += "加上其他程序已用的监视, ";
        }
        text += "超过系统上限 fs.inotify.max_user_watches = " + std::to_string(limit);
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
};

ChangeReader::ChangeReader() : impl_(std::make_unique<Impl>()) {}

ChangeReader::~ChangeReader() {
    closeDirectory();
    closePort();
}

void ChangeReader::setStopFlag(const std::atomic<bool>* stop) {
    impl_->stopFlag = stop;
}

void ChangeReader::setExclusions(const ExcludePatterns* exclude) {
    impl_->exclude = exclude;
}

void ChangeReader::setSetupProgress(SetupProgress progress) {
    impl_->setupProgress = std::move(progress);
}

Status ChangeReader::openDirectory(const std::string& path) {
    closeDirectory();
    Impl& d = *impl_;
    if (path.empty()) {
        return WatchError::ofCode(ENOENT);
    }
    // Opened only to fail as the system's directory open would; an fd kept open would hold the directory's
    // dentry and keep its deletion from being reported.
    UniqueFd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        return WatchError::ofCode(errno);
    }
    dir.reset();
    UniqueFd in(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!in) {
        return WatchError::ofCode(errno);
    }
    std::lock_guard lock(d.m);
    d.limits = readerLimits();
    d.path = path;
    d.inotifyFd = std::move(in);
    d.fs.emplace(d.inotifyFd.get(), d.stopFlag);
    d.translator.emplace(*d.fs, path, d.limits.maxQueuedRecords, d.limits.maxWatches);
    d.translator->setCancel(d.stopFlag);
    d.translator->setExclusions(d.exclude);
    d.translator->setSetupProgress(d.setupProgress);
    d.armed = false;
    d.completionQueued = false;
    d.readFailing = false;
    return {};
}

Status ChangeReader::createPort(std::uintptr_t key) {
    Impl& d = *impl_;
    if (!d.inotifyFd || d.portOpen) {
        return WatchError::ofCode(EINVAL);
    }
    UniqueFd stop(eventfd(0, EFD_CLOEXEC));
    if (!stop) {
        return WatchError::ofCode(errno);
    }
    d.stopFd = std::move(stop);
    {
        std::lock_guard lock(d.m);
        d.key = key;
        d.packets.clear();
        d.portOpen = true;
    }
    try {
        d.drain = std::thread([&d] { d.drainLoop(); });
    } catch (const std::system_error& e) {
        std::lock_guard lock(d.m);
        d.portOpen = false;
        d.stopFd.reset();
        return WatchError::ofCode(e.code().value());
    }
    return {};
}

Status ChangeReader::readChanges(ChangeBatch& batch, bool subtree, std::uint32_t filter) {
    Impl& d = *impl_;
    std::lock_guard lock(d.m);
    batch.changes.clear();
    batch.full = false;
    if (!d.inotifyFd || d.armed) {
        return WatchError::ofCode(EINVAL);
    }
    if (const Status armed = d.translator->arm(filter, subtree); !armed) {
        const int code = armed.error().code;
        return code == ENOSPC ? WatchError{code, d.watchLimitText(subtree)} : armed.error();
    }
    d.batch = &batch;
    d.armed = true;
    d.maybeComplete();
    return {};
}

bool ChangeReader::waitCompletion(std::uint32_t& value, std::uintptr_t& key) {
    Impl& d = *impl_;
    std::unique_lock lock(d.m);
    d.cv.wait(lock, [&d] { return !d.packets.empty() || !d.portOpen; });
    if (!d.portOpen) {
        value = 0;
        key = 0;
        return false;
    }
    const Packet p = d.packets.front();
    d.packets.pop_front();
    if (p.read) {
        value = d.armed ? d.fill() : 0;
        d.armed = false;
        d.completionQueued = false;
    } else {
        value = p.value;
    }
    key = p.key;
    return true;
}

bool ChangeReader::postPacket(std::uint32_t value, std::uintptr_t key) {
    Impl& d = *impl_;
    std::lock_guard lock(d.m);
    if (!d.portOpen) {
        return false;
    }
    // Changes made before the packet was posted complete before it, as the kernel would have queued them. A
    // move out of a directory is whole by now: its other half, if any, was read with it.
    d.drainLocked();
    if (d.translator) {
        d.translator->flushMove();
    }
    d.maybeComplete();
    d.packets.push_back(Packet{false, value, key});
    d.cv.notify_all();
    return true;
}

void ChangeReader::closeDirectory() {
    Impl& d = *impl_;
    d.stopDrain();
    std::lock_guard lock(d.m);
    std::erase_if(d.packets, [](const Packet& p) { return p.read; });
    d.armed = false;
    d.completionQueued = false;
    d.batch = nullptr;
    d.translator.reset();
    d.fs.reset();
    d.inotifyFd.reset();
}

void ChangeReader::closePort() {
    Impl& d = *impl_;
    d.stopDrain();
    std::lock_guard lock(d.m);
    d.portOpen = false;
    d.packets.clear();
    d.cv.notify_all();
}

bool ChangeReader::directoryOpen() const {
    std::lock_guard lock(impl_->m);
    return impl_->inotifyFd.valid();
}

bool ChangeReader::portOpen() const {
    std::lock_guard lock(impl_->m);
    return impl_->portOpen;
}

void ChangeReader::rootDropped(int) {
    // inotify never refuses notification, so the watched folder is never polled in its place.
}

ArrivingContent ChangeReader::arrivingContent() {
    return ArrivingContent::kToldByReader;  // each new folder is listed as its watch is added, and what is
                                            // found told
}

bool ChangeReader::notificationRefused() const {
    return false;  // inotify never refuses: unreported file systems are found by their type
}

}  // namespace tarvex::watch
