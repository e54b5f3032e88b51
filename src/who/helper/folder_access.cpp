#include "who/helper/folder_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <algorithm>
#include <cerrno>
#include <string>

namespace tarvex::who {

FolderAccess::FolderAccess(uid_t uid) : uid_(uid) {
    // A user without an entry in the user database has no groups: only the owner and "other" bits apply.
    if (const passwd* pw = getpwuid(uid)) {
        const std::string name = pw->pw_name;
        const gid_t gid = pw->pw_gid;
        int count = 32;
        groups_.resize(static_cast<std::size_t>(count));
        while (getgrouplist(name.c_str(), gid, groups_.data(), &count) < 0) {
            groups_.resize(static_cast<std::size_t>(count) + 1);
            count = static_cast<int>(groups_.size());
        }
        groups_.resize(static_cast<std::size_t>(count));
        if (std::find(groups_.begin(), groups_.end(), gid) == groups_.end()) {
            groups_.insert(groups_.begin(), gid);
        }
    }
}

bool FolderAccess::mayList(DirTree& tree, DirTree::Id id, Clock::time_point now) {
    if (uid_ == 0) {
        return true;
    }
    // Read and search on the folder itself, search on every folder above it up to the watched folder.
    unsigned needed = 5u;
    for (DirTree::Id at = id; at != DirTree::kNone; at = tree.parentOf(at)) {
        if ((rights(tree, at, now) & needed) != needed) {
            return false;
        }
        needed = 1u;
        if (at == DirTree::kRoot) {
            return true;
        }
    }
    return false;  // not linked up to the watched folder
}

void FolderAccess::attributesChanged(DirTree& tree, DirTree::Id id) {
    tree.rights(id).known = false;
}

unsigned FolderAccess::rights(DirTree& tree, DirTree::Id id, Clock::time_point now) const {
    DirTree::Rights& r = tree.rights(id);
    if (!r.known || now - r.checked >= kKeep) {
        const UniqueFd fd = tree.open(id);
        r.bits = fd ? lookUp(fd.get()) : 0;
        r.known = true;
        r.checked = now;
    }
    return r.bits;
}

unsigned FolderAccess::lookUp(int fd) const {
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISDIR(st.st_mode)) {
        return 0;
    }
    if (st.st_uid == uid_) {
        return (st.st_mode >> 6) & 7u;
    }
    // With an access ACL the group bits are the ACL's mask and named entries may say less than "other":
    // not read further, the folder counts as closed to everyone but its owner.
    const ssize_t acl = fgetxattr(fd, "system.posix_acl_access", nullptr, 0);
    if (acl > 0 || (acl < 0 && errno != ENODATA && errno != ENOTSUP)) {
        return 0;
    }
    if (std::find(groups_.begin(), groups_.end(), st.st_gid) != groups_.end()) {
        return (st.st_mode >> 3) & 7u;
    }
    return st.st_mode & 7u;
}

}  // namespace tarvex::who
