#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "watch/change.h"
#include "watch/exclude_patterns.h"
#include "watch/result.h"

namespace tarvex::watch {

// The directory handle, the completion port and the asynchronous change read of a watch session behind one
// object. Windows: the real CreateFileA / CreateIoCompletionPort / ReadDirectoryChangesW(Ex) /
// GetQueuedCompletionStatus / PostQueuedCompletionStatus. Linux (reader_linux.cpp): inotify with the same
// contract.
//
// Nothing is lost without a word. A completed read hands over a batch of typed changes (change.h) on both
// systems (the Win32 reader parses ReadDirectoryChangesExW's records, or the classic ones with the kind taken
// from what it knows of the entry): the changes (actions 1..5 with the entry's kind, also for removed and
// renamed-away entries) and, where changes could not be delivered, a kActionChangesLost change naming the
// directory concerned and the LossReason. A loss is always the last change of its batch, so the session can
// rescan the directory right after it and record what was missed in order. A completion never comes with
// an empty batch: the Win32 reader turns a 0-byte completion and ERROR_NOTIFY_ENUM_DIR into a kOverflow
// loss of the watched directory ("").
//
// The watched directory gone (deleted, moved away, unmounted): the reader completes with a kRootGone loss
// of "" (Windows: a share that stopped answering, a kReadFailed loss with the system error) and keeps the
// session alive: later reads arm without error and stay pending while the directory is
// missing; as soon as a directory is at the same path again it is watched anew (with its subtree when asked)
// and a read completes with one kActionWatchResumed change of "". Stop (the stop packet) works at any moment.
//
// A directory that cannot be watched (no permission, the watch limit) or that is reached a second time (a
// bind mount or a mount of the tree inside itself: same device and inode) gives a loss naming it;
// the second path of a directory is not descended, so watching any tree ends. A directory that was unreadable
// is watched as soon as its attributes change and it can be read.
class ChangeReader {
public:
    ChangeReader();
    ~ChangeReader();  // closes whatever is still open
    ChangeReader(const ChangeReader&) = delete;
    ChangeReader& operator=(const ChangeReader&) = delete;

    // Opens the directory for change reads (FDirHandle); the error when it cannot be opened.
    Status openDirectory(const std::string& path);
    // Creates the completion port for the open directory with a non-zero completion key (FCompletionPort).
    Status createPort(std::uintptr_t key);
    // Arms one read with the subtree flag and the notify filter. `batch` is emptied now and filled when the
    // completion is taken (written only then); the completion reaches waitCompletion with the port's key.
    // The error when the read cannot be armed (the watch limit with a text that says how many are needed).
    Status readChanges(ChangeBatch& batch, bool subtree, std::uint32_t filter);
    // Waits without limit for the next completion or posted packet, in the order they were queued. `value`
    // is the number of changes of a completion, the value given to postPacket for a packet.
    bool waitCompletion(std::uint32_t& value, std::uintptr_t& key);
    // Queues a packet (the stop packet has key 0).
    bool postPacket(std::uint32_t value, std::uintptr_t key);
    // A flag that another thread sets to end the session at once (Stop): a walk over the tree in progress
    // (watching a tree when the first read is armed) ends at its next check, and that arming fails.
    void setStopFlag(const std::atomic<bool>* stop);
    // Entries left out of the watch, kept by pointer; set before openDirectory. Linux: a left-out folder gets
    // no watch and is not walked. Windows: the system watches the whole subtree; the session drops their
    // changes.
    void setExclusions(const ExcludePatterns* exclude);
    // Told, on the thread that arms the first read, how its walk over the tree goes: directories watched and
    // directories known so far, the two equal at the end of a whole walk. Set before openDirectory. Windows:
    // the system watches the subtree itself; never called.
    using SetupProgress = std::function<void(std::size_t done, std::size_t known)>;
    void setSetupProgress(SetupProgress progress);
    // Closes the directory (cancelling a pending read), then the port.
    void closeDirectory();
    void closePort();

    bool directoryOpen() const;
    bool portOpen() const;
    // The server of the watched directory refuses change notification (Windows: ReadDirectoryChangesW fails
    // with ERROR_INVALID_FUNCTION, ERROR_NOT_SUPPORTED or the like): reads arm without error and never
    // complete, and the session polls the whole tree instead. Linux: never (such folders are found by their
    // file system type). Asked on the thread that arms the reads.
    bool notificationRefused() const;
    // The poller found the share of the watched folder, polled for a server that refuses notification, not
    // answering (`code`): the reader takes it as its own finding, says it once, and waits for the folder to
    // come back. Linux: never called (nothing is refused).
    void rootDropped(int code);
    // Whether the reader tells what a folder brings when it arrives in the tree, or the recovery must list
    // it.
    static ArrivingContent arrivingContent();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tarvex::watch
