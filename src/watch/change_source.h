#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "watch/change.h"
#include "watch/exclude_patterns.h"
#include "watch/result.h"

namespace tarvex::watch {

// What a source watches and how, given at start.
struct SourceOptions {
    std::uint32_t filter = 0;  // the notify filter
    bool subtree = false;      // the subtree box as it is ticked at start; later batches take it anew
    // Set by Stop: a walk over the tree in progress (watching a tree at start or when the box is ticked)
    // ends at its next check, and that start or that watch fails.
    const std::atomic<bool>* cancel = nullptr;
    // Entries left out of the watch, kept by pointer. Linux: a left-out folder gets no watch and is not
    // walked. Windows: the system watches the whole subtree; the session drops their changes.
    const ExcludePatterns* exclude = nullptr;
    // Told, on the thread that starts the source, how its walk over the tree goes: directories watched and
    // directories known so far, the two equal at the end of a whole walk. Windows: the system watches the
    // subtree itself; never called.
    std::function<void(std::size_t done, std::size_t known)> setupProgress;
};

// Where a start failed: opening the directory (the system's error, as its own open gives it, so the user
// hears the beep), the source's own means (its thread, its port), or the first watch (the watch limit with a
// text that says how many watches are needed; ECANCELED when Stop came meanwhile).
struct StartError {
    enum Step { kOpen, kSetup, kWatch };
    Step step = kOpen;
    WatchError error;
};

// What the session reads from: started on a root with options, it hands over the next batch of typed
// changes (change.h) or says it is stopped. One per session; inotify on Linux (inotify_source_linux.cpp,
// with a drain thread of its own), ReadDirectoryChangesW(Ex) and a completion port kept inside on Windows
// (completion_source_win.cpp). Fakes for tests implement it too.
//
// Nothing is lost without a word. A batch holds the changes (actions 1..5 with the entry's kind, also for
// removed and renamed-away entries) and, where changes could not be delivered, a kActionChangesLost change
// naming the directory concerned and the LossReason. A loss is always the last change of its batch, so the
// session can rescan the directory right after it and record what was missed in order; a rename's two halves
// are never split across batches. A batch is never empty: Windows turns a 0-byte completion and
// ERROR_NOTIFY_ENUM_DIR into a kOverflow loss of the watched directory ("").
//
// The watched directory gone (deleted, moved away, unmounted): a kRootGone loss of "" (Windows: a share that
// stopped answering, a kReadFailed loss with the system error), and the source keeps watching its path:
// nothing comes while the directory is missing; as soon as a directory is at the same path again it is
// watched anew (with its subtree when asked) and a batch brings one kActionWatchResumed change of "".
//
// A directory that cannot be watched (no permission, the watch limit) or that is reached a second time (a
// bind mount or a mount of the tree inside itself: same device and inode) gives a loss naming it; the second
// path of a directory is not descended, so watching any tree ends. A directory that was unreadable is watched
// as soon as its attributes change and it can be read.
//
// Threads: start, keepWatching, next, notificationRefused and rootDropped on the session's worker (start may
// be on the thread that runs Start); stop from any thread, at any moment.
class ChangeSource {
public:
    using Clock = std::chrono::steady_clock;
    enum class Next { kBatch, kDeadline, kStopped };

    virtual ~ChangeSource() = default;  // closes whatever is still open

    // Opens `root` and watches it as `options` say. Changes made from its return on reach next().
    virtual std::optional<StartError> start(const std::string& root, const SourceOptions& options) = 0;
    // After each batch, once the session has applied it: goes on watching, the subtree as the box is ticked
    // now. Windows arms its next read here, so no read is pending while a batch is applied. The error when
    // watching cannot go on; nothing more comes then but `stopped`.
    virtual Status keepWatching(bool subtree) = 0;
    // Waits for the next batch (kBatch, `batch` replaced by it), until `deadline` (kDeadline: the session's
    // own comparison is due), or for stop() (kStopped). After stop() every change made before it still comes,
    // then kStopped, and kStopped again on every later call. Linux: the changes the system holds are taken
    // in here first, so a deadline already past returns at once with whatever was made before the call.
    virtual Next next(ChangeBatch& batch, Clock::time_point deadline) = 0;
    // Any thread: ends the watching; a next() that waits returns soon.
    virtual void stop() = 0;

    // The server of the watched directory refuses change notification (Windows: ReadDirectoryChangesW fails
    // with ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED or the like): nothing comes from it, and the session
    // polls the whole tree instead. Linux: never (such folders are found by their file system type).
    virtual bool notificationRefused() const { return false; }
    // The poller found the share of the watched folder, polled for a server that refuses notification, not
    // answering (`code`): the source takes it as its own finding, says it once in its next batch, and waits
    // for the folder to come back. Linux: never called (nothing is refused).
    virtual void rootDropped(int code) { (void)code; }
    // Whether the source tells what a folder brings when it arrives in the tree, or the recovery must list
    // it.
    virtual ArrivingContent arrivingContent() const = 0;
};

// The source of this system: inotify on Linux, ReadDirectoryChangesW on Windows.
std::unique_ptr<ChangeSource> makeSystemSource();

}  // namespace tarvex::watch
