/*
 * Finds the user the privileged helper acts for, then opens a folder with exactly that user's
 * rights. callingUser reads PKEXEC_UID through parseCallingUser and accepts 0 only when the
 * parent's real uid, read from /proc, is 0. openAsUser forks a child that takes on the user's uid,
 * gid and supplementary groups, opens the folder, and passes the descriptor back over a socketpair
 * as SCM_RIGHTS. The parent reaps the child and turns its exit status into an errno-style error.
 */
#include "who/helper/caller_access.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace tarvex::who {

namespace {

// Whether the process that started this one runs as root (its real user): pkexec keeps the caller as the
// parent, so a PKEXEC_UID of 0 is believed only from a root caller.
bool parentIsRoot() {
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%d/status", static_cast<int>(getppid()));
    std::FILE* f = std::fopen(path, "re");
    if (!f) {
        return false;
    }
    char line[256];
    bool root = false;
    while (std::fgets(line, sizeof line, f)) {
        // The first number on the "Uid:" line is the real user id; a status file without that line
        // leaves the answer false.
        unsigned long real = 1;
        if (std::sscanf(line, "Uid: %lu", &real) == 1) {
            root = real == 0;
            break;
        }
    }
    std::fclose(f);
    return root;
}

bool sendFd(int socket, int fd) {
    // The descriptor travels as ancillary data on a one-byte message; success means that one byte
    // was sent.
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int));
    std::memcpy(CMSG_DATA(c), &fd, sizeof fd);
    // MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE in the child.
    return sendmsg(socket, &msg, MSG_NOSIGNAL) == 1;
}

UniqueFd receiveFd(int socket) {
    char byte = 0;
    iovec io{&byte, 1};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n;
    do {
        // MSG_CMSG_CLOEXEC marks the received descriptor close-on-exec as it arrives.
        n = recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
    } while (n < 0 && errno == EINTR);
    // Anything but one byte carrying exactly one SCM_RIGHTS descriptor is refused. For example, a
    // child that exited without sending makes recvmsg return 0, which gives an empty UniqueFd.
    const cmsghdr* c = n == 1 ? CMSG_FIRSTHDR(&msg) : nullptr;
    if (!c || c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS ||
        c->cmsg_len != CMSG_LEN(sizeof(int))) {
        return UniqueFd();
    }
    int fd = -1;
    std::memcpy(&fd, CMSG_DATA(c), sizeof fd);
    return UniqueFd(fd);
}

}  // namespace

std::optional<uid_t> parseCallingUser(const char* text, bool rootParent) {
    // At most 10 digits, so the 64-bit accumulator cannot overflow: 9999999999 fits easily.
    if (!text || !*text || std::strlen(text) > 10) {
        return std::nullopt;
    }
    unsigned long long value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') {
            return std::nullopt;
        }
        value = value * 10 + static_cast<unsigned>(*c - '0');
    }
    // (uid_t)-1 means "no change" to the set*id calls: never a user.
    if (value >= std::numeric_limits<uid_t>::max() || (value == 0 && !rootParent)) {
        return std::nullopt;
    }
    return static_cast<uid_t>(value);
}

std::optional<uid_t> callingUser() {
    const char* text = std::getenv("PKEXEC_UID");
    if (!text) {
        return getuid();
    }
    return parseCallingUser(text, parentIsRoot());
}

UniqueFd openAsUser(uid_t uid, const std::string& dir, int& error) {
    error = 0;
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    // Only a process that is already root in real and effective id opens directly. Any other case
    // goes through the child, including uid 0 asked for by a process that is not fully root.
    if (uid == 0 && getuid() == 0 && geteuid() == 0) {
        UniqueFd fd(open(dir.c_str(), kFlags));
        error = fd ? 0 : errno;
        return fd;
    }
    // Everything the child needs is looked up before the fork.
    gid_t gid = 65534;  // a user the user database does not know gets no group of root's: the overflow group
    std::vector<gid_t> groups(64);
    int count = 0;
    if (const passwd* pw = getpwuid(uid)) {
        gid = pw->pw_gid;
        count = static_cast<int>(groups.size());
        // When 64 slots are too few, getgrouplist returns -1 and sets count to the size it needs;
        // the second call fills the resized vector.
        if (getgrouplist(pw->pw_name, gid, groups.data(), &count) < 0) {
            groups.resize(static_cast<std::size_t>(count));
            getgrouplist(pw->pw_name, gid, groups.data(), &count);
        }
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, pair) != 0) {
        error = errno;
        return UniqueFd();
    }
    // Both ends are owned here; the child inherits theirs across fork.
    UniqueFd mine(pair[0]);
    UniqueFd theirs(pair[1]);
    const pid_t child = fork();
    if (child < 0) {
        error = errno;
        return UniqueFd();
    }
    if (child == 0) {
        // The user is taken on whole, and checked: a failed or partial switch must not open as root.
        uid_t r = 0, e = 0, s = 0;
        // Groups go first, then the gid, then the uid, because once the uid is dropped the groups
        // could no longer be changed. getresuid confirms all three ids really switched.
        if (setgroups(static_cast<std::size_t>(count), groups.data()) != 0 || setresgid(gid, gid, gid) != 0 ||
            setresuid(uid, uid, uid) != 0 || getresuid(&r, &e, &s) != 0 || r != uid || e != uid || s != uid) {
            _exit(EPERM);
        }
        const int fd = open(dir.c_str(), kFlags);
        if (fd < 0) {
            // An exit status carries only 8 bits, so the errno is passed masked.
            _exit(errno & 0xFF);
        }
        _exit(sendFd(theirs.get(), fd) ? 0 : EPROTO);
    }
    // The parent closes its copy of the child's end, so a child that dies without sending leaves
    // recvmsg at end of file instead of blocking.
    theirs.reset();
    UniqueFd fd = receiveFd(mine.get());
    int status = 0;
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            error = errno;
            return UniqueFd();
        }
    }
    // A child killed by a signal counts as EPERM.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : EPERM;
    if (code != 0 || !fd) {
        // Exit 0 with no descriptor received becomes EPROTO.
        error = code != 0 ? code : EPROTO;
        return UniqueFd();
    }
    return fd;
}

}  // namespace tarvex::who
