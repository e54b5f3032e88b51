#include "who/helper/folder_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <algorithm>
#include <cerrno>
#include <utility>

namespace tarvex::who {

FolderAccess::FolderAccess(std::string root, uid_t uid) : root_(std::move(root)), uid_(uid) {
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

bool FolderAccess::mayList(const std::string& rel, Clock::time_point now) {
    if (uid_ == 0) {
        return true;
    }
    // Search on every folder from the root down to the parent of `rel`, read and search on `rel` itself.
    std::size_t end = 0;
    for (;;) {
        const bool last = end == std::string::npos || end == rel.size();
        const std::string part = last ? rel : rel.substr(0, end);
        const unsigned needed = last ? 5u : 1u;
        if ((rights(part, now) & needed) != needed) {
            return false;
        }
        if (last) {
            return true;
        }
        end = rel.find('/', end + 1);
    }
}

unsigned FolderAccess::rights(const std::string& rel, Clock::time_point now) {
    auto it = entries_.find(rel);
    if (it == entries_.end() || now - it->second.checked >= kKeep) {
        it = entries_.insert_or_assign(rel, Entry{lookUp(rel), now}).first;
    }
    return it->second.rights;
}

unsigned FolderAccess::lookUp(const std::string& rel) const {
    const std::string path = rel.empty() ? root_ : root_ + "/" + rel;
    struct stat st {};
    // A folder turned into a symbolic link (to somewhere readable) is not followed: no rights.
    if (fstatat(AT_FDCWD, path.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode)) {
        return 0;
    }
    if (st.st_uid == uid_) {
        return (st.st_mode >> 6) & 7u;
    }
    // With an access ACL the group bits are the ACL's mask and named entries may say less than "other":
    // not read further, the folder counts as closed to everyone but its owner.
    const ssize_t acl = lgetxattr(path.c_str(), "system.posix_acl_access", nullptr, 0);
    if (acl > 0 || (acl < 0 && errno != ENODATA && errno != ENOTSUP)) {
        return 0;
    }
    if (std::find(groups_.begin(), groups_.end(), st.st_gid) != groups_.end()) {
        return (st.st_mode >> 3) & 7u;
    }
    return st.st_mode & 7u;
}

void FolderAccess::attributesChanged(const std::string& rel) {
    entries_.erase(rel);
}

void FolderAccess::replaced(const std::string& rel) {
    for (auto it = entries_.begin(); it != entries_.end();) {
        const std::string& key = it->first;
        const bool below = key.size() >= rel.size() && key.compare(0, rel.size(), rel) == 0 &&
                           (key.size() == rel.size() || rel.empty() || key[rel.size()] == '/');
        it = below ? entries_.erase(it) : std::next(it);
    }
}

void FolderAccess::sweep(Clock::time_point now) {
    std::erase_if(entries_, [&](const auto& e) { return now - e.second.checked >= kKeep; });
}

}  // namespace tarvex::who
