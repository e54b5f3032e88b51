// The change reader on Linux: inotify behind the contract of a directory handle, a completion port and one
// armed change read at a time.
//
// A drain thread empties the kernel's event queue as fast as events come and turns them into change records
// (relative names, rename pairs, new directories watched and then scanned) kept in a large internal queue, so
// a storm does not overflow the kernel's small queue while the main thread decodes. A read that is armed
// completes as soon as records are waiting; its buffer is filled, with as many whole records as fit, when the
// completion is taken from the port. Completions and posted packets leave the port in the order in which they
// were queued.

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
#include "watch/change_reader.h"
#include "watch/change_record.h"
#include "watch/notify_filter.h"
#include "watch/reader_limits_linux.h"
#include "watch/watch_tree_linux.h"

namespace tarvex::watch {

namespace {

std::mutex limitsMutex;
ReaderLimits currentLimits;

constexpr std::uint32_t kWriteBits = kNotifySize | kNotifyLastWrite;
constexpr std::uint32_t kAttribBits = kNotifyAttributes | kNotifySecurity | kNotifyCreation;
// How long a move out of a directory waits for its other half before it counts as a move out of the tree.
constexpr int kMovePairWaitMs = 10;

std::uint32_t inotifyMask(std::uint32_t filter) {
    // Creations, deletions and moves are always watched: the tree of watches (and what its scans have already
    // reported) follows them whatever the filter.
    std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    if (filter & kWriteBits) {
        mask |= IN_MODIFY;
    }
    if (filter & kAttribBits) {
        mask |= IN_ATTRIB;
    }
    if (filter & kNotifyLastAccess) {
        mask |= IN_ACCESS;
    }
    return mask;
}

std::size_t systemWatchLimit() {
    std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
    std::size_t value = 0;
    in >> value;
    return value;
}

ReaderError systemError(int code) {
    return ReaderError{code, sysErrorMessage(code)};
}

// One change waiting for a read. Action 0 marks lost changes: the read that reaches it completes with 0
// bytes.
struct Pending {
    std::uint32_t action = 0;
    std::string name;  // relative, "/"-separated, as the file system spells it
    bool inSubdir = false;
};

struct Packet {
    bool read = false;
    std::uint32_t bytes = 0;
    std::uintptr_t key = 0;
};

struct MoveFrom {
    int wd = -1;
    std::string name;
    std::uint32_t cookie = 0;
    bool isDir = false;
};

bool fits(std::size_t used, std::size_t nameUnits, std::size_t capacity) {
    const std::size_t start = used == 0 ? 0 : (used + 3) & ~static_cast<std::size_t>(3);
    return start + kRecordHeaderSize + nameUnits * 2 <= capacity;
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

struct ChangeReader::Impl {
    std::mutex m;
    std::condition_variable cv;
    ReaderLimits limits;

    // The directory.
    std::string path;
    UniqueFd inotifyFd;
    std::optional<WatchTree> tree;
    bool rootGone = false;

    // The port and its drain thread.
    bool portOpen = false;
    std::uintptr_t key = 0;
    std::deque<Packet> packets;
    UniqueFd stopFd;
    std::thread drain;

    // The armed read.
    bool armed = false;
    bool completionQueued = false;
    bool everArmed = false;
    std::uint8_t* buffer = nullptr;
    std::uint32_t length = 0;
    bool subtree = false;
    bool subtreeWatched = false;
    std::uint32_t filter = 0;

    std::deque<Pending> queue;
    std::optional<MoveFrom> moveFrom;
    std::vector<char> eventBuffer = std::vector<char>(256 * 1024);

    // --- the records
    // -----------------------------------------------------------------------------------------

    void pushLost() {
        if (queue.empty() || queue.back().action != 0) {
            queue.push_back(Pending{});
        }
    }

    void push(std::uint32_t action, int wd, const std::string& name) {
        const bool inSubdir = wd != tree->root();
        if (inSubdir && !subtree) {
            return;
        }
        if (queue.size() >= limits.maxQueuedRecords) {
            pushLost();
            return;
        }
        std::string rel = tree->entryPath(wd, name);
        // Several writes to one file in a row are one change to the user.
        if (action == kActionModified && !queue.empty() && queue.back().action == kActionModified &&
            queue.back().name == rel) {
            return;
        }
        queue.push_back(Pending{action, std::move(rel), inSubdir});
    }

    bool wants(bool isDir) const { return (filter & (isDir ? kNotifyDirName : kNotifyFileName)) != 0; }

    // A new directory inside the tree: watched first, then scanned, and what the scan finds is reported as
    // created, so nothing made in the gap is lost and nothing is reported twice.
    void watchNewDirectory(int parent, const std::string& name) {
        const int wd = tree->addChild(parent, name);
        if (wd < 0) {
            if (errno == ENOSPC) {
                pushLost();
            }
            return;
        }
        const bool ok = tree->scan(wd, [this](int d, const std::string& entry, bool isDir) {
            if (wants(isDir)) {
                push(kActionAdded, d, entry);
            }
        });
        if (!ok) {
            pushLost();
        }
    }

    void flushMoveFrom() {
        if (!moveFrom) {
            return;
        }
        MoveFrom from = std::move(*moveFrom);
        moveFrom.reset();
        if (!tree->known(from.wd)) {
            return;
        }
        if (wants(from.isDir)) {
            push(kActionRemoved, from.wd, from.name);
        }
        if (from.isDir) {
            const int gone = tree->child(from.wd, from.name);
            if (gone >= 0) {
                tree->removeSubtree(gone);
            }
        }
    }

    void endOfRoot() {
        if (!rootGone) {
            rootGone = true;
            pushLost();
        }
    }

    void handle(const inotify_event& ev) {
        if (rootGone) {
            return;
        }
        if (ev.mask & IN_Q_OVERFLOW) {
            flushMoveFrom();
            pushLost();
            if (subtreeWatched) {
                tree->scan(tree->root(), nullptr);  // directories made meanwhile still need their watches
            }
            return;
        }
        const std::string name = ev.len != 0 ? std::string(ev.name) : std::string();
        if (moveFrom && !((ev.mask & IN_MOVED_TO) && ev.cookie == moveFrom->cookie)) {
            flushMoveFrom();
        }
        if (!tree->known(ev.wd)) {
            return;
        }
        if (ev.wd == tree->root() && (ev.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))) {
            endOfRoot();
            return;
        }
        if (ev.mask & IN_IGNORED) {
            tree->forget(ev.wd);
            return;
        }
        if (name.empty()) {
            return;  // a sub-directory's own events: its parent's watch reports them by name
        }
        const bool isDir = (ev.mask & IN_ISDIR) != 0;
        if (ev.mask & IN_CREATE) {
            if (tree->takeScanned(ev.wd, name)) {
                // Already reported by the scan of a new directory; it still needs its watch if it was made
                // anew.
                if (isDir && subtreeWatched && tree->child(ev.wd, name) < 0) {
                    watchNewDirectory(ev.wd, name);
                }
                return;
            }
            if (wants(isDir)) {
                push(kActionAdded, ev.wd, name);
            }
            if (isDir && subtreeWatched) {
                watchNewDirectory(ev.wd, name);
            }
        } else if (ev.mask & IN_DELETE) {
            tree->takeScanned(ev.wd, name);
            if (wants(isDir)) {
                push(kActionRemoved, ev.wd, name);
            }
        } else if (ev.mask & IN_MOVED_FROM) {
            tree->takeScanned(ev.wd, name);
            moveFrom = MoveFrom{ev.wd, name, ev.cookie, isDir};
        } else if (ev.mask & IN_MOVED_TO) {
            onMovedTo(ev.wd, name, ev.cookie, isDir);
        } else if (ev.mask & IN_MODIFY) {
            if (!isDir && (filter & kWriteBits)) {
                push(kActionModified, ev.wd, name);
            }
        } else if (ev.mask & IN_ATTRIB) {
            if (filter & kAttribBits) {
                push(kActionModified, ev.wd, name);
            }
        } else if (ev.mask & IN_ACCESS) {
            // Reading a directory (our own scans among others) is not a change to report.
            if (!isDir && (filter & kNotifyLastAccess)) {
                push(kActionModified, ev.wd, name);
            }
        }
    }

    void onMovedTo(int wd, const std::string& name, std::uint32_t cookie, bool isDir) {
        if (moveFrom && moveFrom->cookie == cookie) {
            const MoveFrom from = std::move(*moveFrom);
            moveFrom.reset();
            // Both halves are pushed together, so a read never takes one without the other.
            if (wants(isDir) && (tree->known(from.wd) && (from.wd == tree->root() || subtree)) &&
                (wd == tree->root() || subtree)) {
                if (queue.size() + 2 > limits.maxQueuedRecords) {
                    pushLost();
                } else {
                    queue.push_back(Pending{kActionRenamedOldName, tree->entryPath(from.wd, from.name),
                                            from.wd != tree->root()});
                    queue.push_back(
                        Pending{kActionRenamedNewName, tree->entryPath(wd, name), wd != tree->root()});
                }
            } else if (wants(isDir)) {
                // One half lies where the current read does not look: report what it sees.
                if (tree->known(from.wd)) {
                    push(kActionRemoved, from.wd, from.name);
                }
                push(kActionAdded, wd, name);
            }
            if (isDir) {
                const int moved = tree->known(from.wd) ? tree->child(from.wd, from.name) : -1;
                if (moved >= 0) {
                    tree->move(moved, wd, name);
                } else if (subtreeWatched) {
                    tree->addChild(wd, name);
                    const int added = tree->child(wd, name);
                    if (added >= 0) {
                        tree->scan(added, nullptr);
                    }
                }
            }
            return;
        }
        // Moved in from outside the tree: a creation.
        if (wants(isDir)) {
            push(kActionAdded, wd, name);
        }
        if (isDir && subtreeWatched) {
            watchNewDirectory(wd, name);
        }
    }

    // The subtree box was unticked: records from below the directory go. A rename with one half below keeps
    // its other half as what the directory itself sees, a removal or an addition.
    void dropSubdirRecords() {
        std::deque<Pending> kept;
        for (std::size_t i = 0; i < queue.size(); ++i) {
            Pending& p = queue[i];
            const bool pair = p.action == kActionRenamedOldName && i + 1 < queue.size() &&
                              queue[i + 1].action == kActionRenamedNewName;
            if (pair && p.inSubdir != queue[i + 1].inSubdir) {
                Pending& seen = p.inSubdir ? queue[i + 1] : p;
                seen.action = p.inSubdir ? kActionAdded : kActionRemoved;
                kept.push_back(std::move(seen));
                ++i;
                continue;
            }
            if (!p.inSubdir || p.action == 0) {
                kept.push_back(std::move(p));
            }
        }
        queue = std::move(kept);
    }

    // Reads whatever the kernel holds, without blocking. Bounded, so that a storm cannot keep the lock.
    void drainLocked() {
        if (!inotifyFd) {
            return;
        }
        for (int round = 0; round < 8; ++round) {
            const ssize_t n = read(inotifyFd.get(), eventBuffer.data(), eventBuffer.size());
            if (n <= 0) {
                return;
            }
            for (ssize_t pos = 0; pos < n;) {
                const auto* ev = reinterpret_cast<const inotify_event*>(eventBuffer.data() + pos);
                handle(*ev);
                pos += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            }
        }
    }

    void maybeComplete() {
        if (portOpen && armed && !completionQueued && !queue.empty()) {
            packets.push_back(Packet{true, 0, key});
            completionQueued = true;
            cv.notify_all();
        }
    }

    void drainLoop() {
        for (;;) {
            bool waitingForPair = false;
            {
                std::lock_guard lock(m);
                waitingForPair = moveFrom.has_value();
            }
            pollfd fds[2] = {{inotifyFd.get(), POLLIN, 0}, {stopFd.get(), POLLIN, 0}};
            const int r = poll(fds, 2, waitingForPair ? kMovePairWaitMs : -1);
            if (r < 0 && errno != EINTR) {
                return;
            }
            if (fds[1].revents != 0) {
                return;
            }
            std::lock_guard lock(m);
            if (r == 0) {
                flushMoveFrom();
            } else {
                drainLocked();
            }
            maybeComplete();
        }
    }

    // Fills the armed buffer with as many whole records as fit; a rename's two records go together.
    std::uint32_t fill() {
        std::string out;
        std::size_t last = 0;
        if (!queue.empty() && queue.front().action == 0) {
            queue.pop_front();
            return 0;
        }
        while (!queue.empty() && queue.front().action != 0) {
            const bool pair = queue.front().action == kActionRenamedOldName && queue.size() >= 2 &&
                              queue[1].action == kActionRenamedNewName;
            const std::u16string first = ansiToWide(queue.front().name);
            if (pair) {
                const std::u16string second = ansiToWide(queue[1].name);
                std::string trial = out;
                std::size_t trialLast = last;
                if (appendChangeRecord(trial, trialLast, kActionRenamedOldName, first, length) &&
                    appendChangeRecord(trial, trialLast, kActionRenamedNewName, second, length)) {
                    out = std::move(trial);
                    last = trialLast;
                    queue.pop_front();
                    queue.pop_front();
                    continue;
                }
                if (out.empty()) {
                    if (fits(0, first.size(), length)) {
                        // The pair does not fit in any buffer together: better split than lost.
                        appendChangeRecord(out, last, kActionRenamedOldName, first, length);
                        queue.pop_front();
                        continue;
                    }
                    queue.pop_front();
                    return 0;  // a name longer than the buffer can hold
                }
                break;
            }
            if (appendChangeRecord(out, last, queue.front().action, first, length)) {
                queue.pop_front();
                continue;
            }
            if (out.empty()) {
                queue.pop_front();
                return 0;  // a name longer than the buffer can hold
            }
            break;
        }
        std::memcpy(buffer, out.data(), out.size());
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

bool ChangeReader::openDirectory(const std::string& path, ReaderError& error) {
    closeDirectory();
    Impl& d = *impl_;
    if (path.empty()) {
        error = systemError(ENOENT);
        return false;
    }
    // Opened only to fail as the system's directory open would; an fd kept open would hold the directory's
    // dentry and keep its deletion from being reported.
    UniqueFd dir(open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!dir) {
        error = systemError(errno);
        return false;
    }
    dir.reset();
    UniqueFd in(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!in) {
        error = systemError(errno);
        return false;
    }
    std::lock_guard lock(d.m);
    d.limits = readerLimits();
    d.path = path;
    d.inotifyFd = std::move(in);
    d.tree.emplace(d.inotifyFd.get(), path);
    d.tree->setWatchCap(d.limits.maxWatches);
    d.rootGone = false;
    d.everArmed = false;
    d.subtreeWatched = false;
    d.armed = false;
    d.completionQueued = false;
    d.queue.clear();
    d.moveFrom.reset();
    return true;
}

bool ChangeReader::createPort(std::uintptr_t key, ReaderError& error) {
    Impl& d = *impl_;
    if (!d.inotifyFd || d.portOpen) {
        error = systemError(EINVAL);
        return false;
    }
    UniqueFd stop(eventfd(0, EFD_CLOEXEC));
    if (!stop) {
        error = systemError(errno);
        return false;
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
        error = systemError(e.code().value());
        return false;
    }
    return true;
}

bool ChangeReader::readChanges(void* buffer, std::uint32_t length, bool subtree, std::uint32_t filter,
                               std::uint32_t* bytesReturned, ReaderError& error) {
    Impl& d = *impl_;
    std::lock_guard lock(d.m);
    if (bytesReturned != nullptr) {
        *bytesReturned = 0;
    }
    if (!d.inotifyFd || d.armed || buffer == nullptr) {
        error = systemError(EINVAL);
        return false;
    }
    if (d.rootGone && d.queue.empty()) {
        error = systemError(ENOENT);
        return false;
    }
    const bool first = !d.everArmed;
    d.filter = filter;
    d.tree->setMask(inotifyMask(filter));
    if (!d.everArmed) {
        if (!d.tree->addRoot()) {
            const int code = errno;
            error = code == ENOSPC ? ReaderError{code, d.watchLimitText(subtree)} : systemError(code);
            return false;
        }
        d.everArmed = true;
    }
    if (subtree && !d.subtreeWatched) {
        d.subtreeWatched = true;
        if (!d.tree->scan(d.tree->root(), nullptr)) {
            if (first) {
                // First arming: Start reports the limit rather than watching part of the tree.
                d.tree->removeAllBelowRoot();
                d.subtreeWatched = false;
                error = ReaderError{ENOSPC, d.watchLimitText(true)};
                return false;
            }
            d.pushLost();
        }
    } else if (!subtree && d.subtreeWatched) {
        d.tree->removeAllBelowRoot();
        d.subtreeWatched = false;
        d.dropSubdirRecords();
    }
    d.subtree = subtree;
    d.buffer = static_cast<std::uint8_t*>(buffer);
    d.length = length;
    d.armed = true;
    d.maybeComplete();
    return true;
}

bool ChangeReader::waitCompletion(std::uint32_t& bytes, std::uintptr_t& key) {
    Impl& d = *impl_;
    std::unique_lock lock(d.m);
    d.cv.wait(lock, [&d] { return !d.packets.empty() || !d.portOpen; });
    if (!d.portOpen) {
        bytes = 0;
        key = 0;
        return false;
    }
    const Packet p = d.packets.front();
    d.packets.pop_front();
    if (p.read) {
        bytes = d.armed ? d.fill() : 0;
        d.armed = false;
        d.completionQueued = false;
    } else {
        bytes = p.bytes;
    }
    key = p.key;
    return true;
}

bool ChangeReader::postPacket(std::uint32_t bytes, std::uintptr_t key) {
    Impl& d = *impl_;
    std::lock_guard lock(d.m);
    if (!d.portOpen) {
        return false;
    }
    // Changes made before the packet was posted complete before it, as the kernel would have queued them. A
    // move out of a directory is whole by now: its other half, if any, was read with it.
    d.drainLocked();
    d.flushMoveFrom();
    d.maybeComplete();
    d.packets.push_back(Packet{false, bytes, key});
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
    d.buffer = nullptr;
    d.tree.reset();
    d.inotifyFd.reset();
    d.queue.clear();
    d.moveFrom.reset();
    d.subtreeWatched = false;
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

}  // namespace tarvex::watch
