#pragma once

#include <functional>
#include <string>

#include "platform/unique_fd.h"
#include "who/helper/dir_tree.h"
#include "who/helper/folder_access.h"
#include "who/helper/makers.h"
#include "who/who_protocol.h"

namespace tarvex::who {

// The fanotify listener of one watched folder: a mark on the folder's whole file system (mount marks never
// report creations, deletions or renames), told the folder and the process of each change. Only changes
// inside the folder, in folders the calling user may list, become records. The kernel's queue is bounded:
// when it overflows the program is told (a "lost" record) and the tree is walked again, since folder moves
// may have been missed.
class Listener {
public:
    // Why the listener could not be set up: a WhoLine of type kError, or kind empty when it is in place.
    struct Failure {
        std::string kind;
        int error = 0;
        std::string text;
    };

    // `root`: the watched folder, opened as the calling user (taken over); `caller`: the user the records
    // are for; `name`: the folder's path, for messages only.
    Listener(UniqueFd root, uid_t caller, std::string name);
    // Sets up the listener and walks the tree; returns the folders walked, or fills `failure`.
    std::size_t start(Failure& failure);
    int fd() const { return fanotify_.get(); }
    // Reads one buffer of what the kernel has and hands each record over; false when reading failed (errno
    // set).
    bool readEvents(const std::function<void(const watch::WhoLine&)>& out);
    // Once in a while: forget processes that ended.
    void sweep() { makers_.sweep(); }
    std::size_t folders() const { return tree_.size(); }

private:
    void handle(std::uint64_t mask, pid_t pid, int pidfd, std::string_view dirHandle, std::string_view name,
                const std::function<void(const watch::WhoLine&)>& out);

    UniqueFd root_;
    std::string name_;
    UniqueFd fanotify_;
    DirTree tree_;
    Makers makers_;
    FolderAccess access_;
};

}  // namespace tarvex::who
