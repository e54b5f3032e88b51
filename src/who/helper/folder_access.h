#pragma once

#include <sys/types.h>
#include <chrono>
#include <vector>

#include "who/helper/dir_tree.h"

namespace tarvex::who {

// Which folders below the watched folder the calling user may list. The helper runs as root and sees every
// change; a change is passed on only when the user may search each folder from the watched folder down to
// the change's folder and read that folder, so no name is told that the user could not list.
//
// Decided from each folder's owner, group and mode (read from the folder itself, opened by its handle), with
// the user's groups. A folder with an access ACL is taken as not readable unless the user owns it (the
// owner's rights are the mode's owner bits, ACL or not): conservative, a change inside may go unnamed but
// never leaks. The answers are kept with each folder for a short time, and dropped at once when the folder's
// attributes change; a folder made, moved or deleted is a new node with no answer yet.
class FolderAccess {
public:
    using Clock = DirTree::Clock;

    explicit FolderAccess(uid_t uid);

    // Whether the user may list the folder `id`.
    bool mayList(DirTree& tree, DirTree::Id id, Clock::time_point now);
    // The folder's owner, group or mode changed: its answer is looked up again.
    static void attributesChanged(DirTree& tree, DirTree::Id id);

    // How long an answer is trusted without a change record for its folder.
    static constexpr std::chrono::seconds kKeep{2};

private:
    // The rights the user has on one folder: 4 read, 1 search.
    unsigned rights(DirTree& tree, DirTree::Id id, Clock::time_point now) const;
    unsigned lookUp(int fd) const;

    uid_t uid_;
    std::vector<gid_t> groups_;  // the primary group first
};

}  // namespace tarvex::who
