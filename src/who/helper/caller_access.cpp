#include "who/helper/caller_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <vector>

namespace tarvex::who {

uid_t callingUser() {
    if (const char* text = std::getenv("PKEXEC_UID"); text && *text) {
        char* end = nullptr;
        const unsigned long uid = std::strtoul(text, &end, 10);
        if (end && *end == '\0') {
            return static_cast<uid_t>(uid);
        }
    }
    return getuid();
}

int userMayRead(uid_t uid, const std::string& dir) {
    // Everything the child needs is looked up before the fork.
    gid_t gid = static_cast<gid_t>(-1);
    std::vector<gid_t> groups(64);
    int count = static_cast<int>(groups.size());
    if (const passwd* pw = getpwuid(uid)) {
        gid = pw->pw_gid;
        if (getgrouplist(pw->pw_name, gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            getgrouplist(pw->pw_name, gid, groups.data(), &count);
        }
    } else {
        // A user the user database does not know gets no group of the helper's (root's): the overflow group.
        gid = 65534;
        count = 0;
    }
    const pid_t child = fork();
    if (child < 0) {
        return errno;
    }
    if (child == 0) {
        if (setgroups(static_cast<std::size_t>(count), groups.data()) != 0 ||
            (gid != static_cast<gid_t>(-1) && setresgid(gid, gid, gid) != 0) ||
            setresuid(uid, uid, uid) != 0) {
            _exit(EPERM);
        }
        const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        _exit(fd < 0 ? (errno & 0xFF) : 0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return errno;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : EPERM;
}

}  // namespace tarvex::who
