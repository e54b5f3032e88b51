#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "watch/change.h"
#include "watch/linux/watch_fs_linux.h"
#include "watch/linux/watch_tree_linux.h"

namespace tarvex::watch {

// One inotify event as the kernel queues it.
struct InotifyEvent {
    int wd = -1;
    std::uint32_t mask = 0;
    std::uint32_t cookie = 0;
    std::string name;
};

// Calls `onEvent` for each event of a buffer that read() filled from an inotify descriptor.
void forEachInotifyEvent(const char* data, std::size_t size,
                         const std::function<void(const InotifyEvent&)>& onEvent);

// The inotify mask a notify filter needs.
std::uint32_t inotifyMask(std::uint32_t filter);

// The translation from inotify events to typed changes: rename pairing, true kinds, the tree of watches
// (new directories watched and then scanned, moved-in directories watched silently, directories reached
// twice not descended), and a loss for everything it could not deliver. No threads and no waiting:
// the reader feeds it events and takes the records; tests feed it made-up sequences over a made-up file
// system.
class InotifyTranslator {
public:
    InotifyTranslator(WatchFs& fs, std::string rootPath, std::size_t maxQueuedRecords,
                      std::size_t maxWatches);

    // Sets the filter and the subtree flag of the read being armed. The first call watches the root (and
    // with `subtree` the whole tree); a failure then is returned with its errno (ENOSPC: the watch limit) and
    // nothing stays watched. Later calls follow the subtree flag: ticked, the tree is watched (what cannot be
    // watched gives losses); unticked, the watches below the root and the changes from below it go.
    Status arm(std::uint32_t filter, bool subtree);
    // Set from another thread to end a walk over the tree in progress; the first arming then fails with
    // ECANCELED.
    void setCancel(const std::atomic<bool>* cancel) { tree_.setCancel(cancel); }
    void setExclusions(const ExcludePatterns* exclude) { tree_.setExclusions(exclude); }
    // Told how the walk of the first arming goes (directories watched, directories known so far).
    void setSetupProgress(WatchTree::OnProgress progress) { setupProgress_ = std::move(progress); }

    void handle(const InotifyEvent& ev);
    // A move out of a directory whose other half did not come: a move out of the tree.
    void flushMove();
    bool waitingForMovePair() const { return moveFrom_.has_value(); }

    // The watched directory is gone: true until it is there again.
    bool rootGone() const { return rootGone_; }
    // While the root is gone: watches it again when a directory is at its path, and queues
    // kActionWatchResumed. True when it did.
    bool tryReattach();

    // A read failed (errno `code`): whatever it held is lost.
    void readFailed(int code);

    // Whether the watched path still names the watched directory. When it names nothing or another
    // directory (a folder above renamed, a link replaced, something mounted over it or unmounted), the old
    // directory's changes are no longer the watched folder's: a kRootGone loss, and when a directory is at
    // the path, a re-attach to it (kActionWatchResumed) at once. True when the root changed.
    bool checkRootPath();

    // Folders left unwatched for the watch limit, tried again (when a watch is freed, and periodically while
    // any is waiting). Each one watched now gives a kActionWatchResumed record naming it, with the reason
    // kWatchLimit. True when one was.
    bool retryLimited();
    bool limitWaiting() const { return !limited_.empty(); }

    // The changes waiting for a read, in order.
    std::deque<Change>& queue() { return queue_; }
    const WatchTree& tree() const { return tree_; }

private:
    bool wants(bool isDir) const;
    void push(ChangeAction action, int wd, const std::string& name, bool isDir);
    void pushLoss(LossReason reason, const std::string& dir, int code = 0);
    void pushLossForError(const std::string& dir, int error);
    void watchNewDirectory(int parent, const std::string& name, bool report);
    // Watches the directories whose path led nowhere when their creation was read, now that a folder above
    // them was moved.
    void retryUnplaced();
    void onMovedTo(int wd, const std::string& name, std::uint32_t cookie, bool isDir);
    void onAttrib(int wd, const std::string& name, bool isDir);
    void endOfRoot();
    void dropSubdirChanges();
    WatchTree::OnProblem problemReporter();

    struct MoveFrom {
        int wd = -1;
        std::string name;
        std::uint32_t cookie = 0;
        bool isDir = false;
    };

    WatchFs& fs_;
    WatchTree tree_;
    WatchTree::OnProgress setupProgress_;
    std::size_t maxQueued_;
    std::uint32_t filter_ = 0;
    bool subtree_ = false;
    bool subtreeWatched_ = false;
    bool everArmed_ = false;
    bool rootGone_ = false;
    std::optional<MoveFrom> moveFrom_;
    std::deque<Change> queue_;
    // Directories that could not be watched for lack of permission (parent wd, name): watched as soon as
    // their attributes change and they can be read.
    std::set<std::pair<int, std::string>> unreadable_;
    // Directories that could not be watched for the watch limit (parent wd, name).
    std::set<std::pair<int, std::string>> limited_;
    // Directories whose creation (or arrival) was read after a folder above them had moved on, so that the
    // path the queue gives them led nowhere (parent wd, name): watched, and their content told, once that
    // move is read. Whether their content is to be told.
    std::map<std::pair<int, std::string>, bool> unplaced_;
    // Directories reached a second time that were said already (parent wd, name).
    std::set<std::pair<int, std::string>> loopsSaid_;
};

}  // namespace tarvex::watch
