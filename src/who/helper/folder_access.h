#pragma once

#include <sys/types.h>
#include <chrono>
#include <string>
#include <unordered_map>
#include <vector>

namespace tarvex::who {

// Which folders below the watched folder the calling user may list. The helper runs as root and sees every
// change; a change is passed on only when the user may search each folder from the watched folder down to
// the change's folder and read that folder, so no name is told that the user could not list.
//
// Decided from each folder's owner, group and mode, with the user's groups. A folder with an access ACL is
// taken as not readable unless the user owns it (the owner's rights are the mode's owner bits, ACL or not):
// conservative, a change inside may go unnamed but never leaks. The answers are kept per folder path for a
// short time, and dropped at once when the folder's attributes change or it is made, moved or deleted.
class FolderAccess {
public:
    using Clock = std::chrono::steady_clock;

    // `root`: the watched folder's real path; `uid`: the calling user.
    FolderAccess(std::string root, uid_t uid);

    // Whether the user may list the folder `rel` (relative to the root, "" for the root itself).
    bool mayList(const std::string& rel, Clock::time_point now);
    // The folder `rel` changed its owner, group or mode: its answer is looked up again.
    void attributesChanged(const std::string& rel);
    // A folder was made, moved or deleted at `rel`: the answers for it and everything below are dropped.
    void replaced(const std::string& rel);
    // Drops answers too old to be used again, so the cache does not grow with the tree.
    void sweep(Clock::time_point now);

    // How long an answer is trusted without a change record for its folder.
    static constexpr std::chrono::seconds kKeep{2};

private:
    // The rights the user has on one folder: 4 read, 1 search.
    unsigned rights(const std::string& rel, Clock::time_point now);
    unsigned lookUp(const std::string& rel) const;

    struct Entry {
        unsigned rights = 0;
        Clock::time_point checked;
    };

    std::string root_;
    uid_t uid_;
    std::vector<gid_t> groups_;  // the primary group first
    std::unordered_map<std::string, Entry> entries_;
};

}  // namespace tarvex::who
