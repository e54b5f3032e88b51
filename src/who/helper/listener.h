#pragma once

#include <functional>
#include <string>

#include "platform/unique_fd.h"
#include "who/helper/dir_paths.h"
#include "who/helper/folder_access.h"
#include "who/helper/makers.h"
#include "who/who_protocol.h"

namespace tarvex::who {

// The fanotify listener of one watched folder: a mark on the folder's whole file system (mount marks never
// report creations, deletions or renames), told the folder and the process of each change. Only changes
// inside the folder, in folders the calling user may list, become records.
class Listener {
public:
    // Why the listener could not be set up: a WhoLine of type kError, or kind empty when it is in place.
    struct Failure {
        std::string kind;
        int error = 0;
        std::string text;
    };

    // `root`: the folder's real path; `caller`: the user the records are for.
    Listener(std::string root, uid_t caller);
    // Sets up the listener and walks the tree; returns the folders walked, or fills `failure`.
    std::size_t start(Failure& failure);
    int fd() const { return fanotify_.get(); }
    // Reads what the kernel has and hands each record over; false when reading failed (errno set).
    bool readEvents(const std::function<void(const watch::WhoLine&)>& out);
    // Once in a while: forget processes that ended and folder rights too old to be used.
    void sweep() {
        makers_.sweep();
        access_.sweep(FolderAccess::Clock::now());
    }

private:
    void handle(std::uint64_t mask, pid_t pid, int pidfd, std::string_view dirHandle, std::string_view name,
                const std::function<void(const watch::WhoLine&)>& out);

    std::string root_;
    UniqueFd fanotify_;
    UniqueFd mountFd_;
    DirPaths dirs_;
    Makers makers_;
    FolderAccess access_;
};

}  // namespace tarvex::who
