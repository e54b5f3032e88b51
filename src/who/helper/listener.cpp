#include "who/helper/listener.h"

#include <fcntl.h>
#include <linux/fanotify.h>
#include <sys/fanotify.h>
#include <unistd.h>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <utility>

namespace tarvex::who {

namespace {

constexpr std::uint64_t kMask = FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO | FAN_MODIFY |
                                FAN_ATTRIB | FAN_CLOSE_WRITE | FAN_ONDIR;

std::uint32_t actionsOf(std::uint64_t mask) {
    std::uint32_t actions = 0;
    if ((mask & FAN_CREATE) != 0) {
        actions |= watch::actionBit(1);
    }
    if ((mask & FAN_DELETE) != 0) {
        actions |= watch::actionBit(2);
    }
    if ((mask & (FAN_MODIFY | FAN_ATTRIB | FAN_CLOSE_WRITE)) != 0) {
        actions |= watch::actionBit(3);
    }
    if ((mask & FAN_MOVED_FROM) != 0) {
        actions |= watch::actionBit(4);
    }
    if ((mask & FAN_MOVED_TO) != 0) {
        actions |= watch::actionBit(5);
    }
    return actions;
}

}  // namespace

Listener::Listener(std::string root, uid_t caller)
    : root_(std::move(root)), dirs_(root_, -1), access_(root_, caller) {}

std::size_t Listener::start(Failure& failure) {
    mountFd_.reset(open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!mountFd_) {
        failure = {"failed", errno, "cannot open " + root_};
        return 0;
    }
    dirs_ = DirPaths(root_, mountFd_.get());
    fanotify_.reset(fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_REPORT_PIDFD | FAN_CLOEXEC |
                                      FAN_NONBLOCK | FAN_UNLIMITED_QUEUE,
                                  O_RDONLY | O_LARGEFILE | O_CLOEXEC));
    if (!fanotify_) {
        const int e = errno;
        failure = {e == EPERM    ? "privilege"
                   : e == EINVAL ? "unsupported"
                                 : "failed",
                   e, e == EPERM ? "fanotify needs CAP_SYS_ADMIN" : "fanotify_init failed"};
        return 0;
    }
    if (fanotify_mark(fanotify_.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kMask, AT_FDCWD, root_.c_str()) !=
        0) {
        const int e = errno;
        // FUSE says ENODEV, overlayfs without file handles EOPNOTSUPP, a btrfs subvolume EXDEV.
        const bool refused = e == ENODEV || e == EOPNOTSUPP || e == EXDEV || e == EINVAL;
        failure = {refused      ? "unsupported"
                   : e == EPERM ? "privilege"
                                : "failed",
                   e, "the file system of " + root_ + " cannot be marked"};
        return 0;
    }
    // Before any record: a folder that existed before the listener is placed also after it is deleted.
    return dirs_.walk();
}

bool Listener::readEvents(const std::function<void(const watch::WhoLine&)>& out) {
    // Events with names are not padded: each structure is copied out of the buffer, never addressed in it.
    alignas(fanotify_event_metadata) char buffer[65536];
    for (;;) {
        const ssize_t n = read(fanotify_.get(), buffer, sizeof buffer);
        if (n < 0) {
            return errno == EAGAIN || errno == EINTR;
        }
        const char* const bufferEnd = buffer + n;
        fanotify_event_metadata m{};
        for (const char* at = buffer; at + sizeof m <= bufferEnd; at += m.event_len) {
            std::memcpy(&m, at, sizeof m);
            if (m.event_len < sizeof m || at + m.event_len > bufferEnd) {
                break;
            }
            if (m.vers != FANOTIFY_METADATA_VERSION) {
                errno = EPROTO;
                return false;
            }
            if ((m.mask & FAN_Q_OVERFLOW) != 0) {
                watch::WhoLine lost;
                lost.type = watch::WhoLine::kLost;
                out(lost);
                continue;
            }
            std::string_view dirHandle;
            std::string_view name;
            int pidfd = -1;
            const char* info = at + m.metadata_len;
            const char* const end = at + m.event_len;
            fanotify_event_info_header h{};
            for (; info + sizeof h <= end; info += h.len) {
                std::memcpy(&h, info, sizeof h);
                if (h.len < sizeof h || info + h.len > end) {
                    break;
                }
                if (h.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME || h.info_type == FAN_EVENT_INFO_TYPE_DFID) {
                    // fanotify_event_info_fid: the header, the fsid, then a struct file_handle.
                    const char* fid = info + offsetof(fanotify_event_info_fid, handle);
                    file_handle fh{};
                    if (fid + sizeof fh > info + h.len) {
                        continue;
                    }
                    std::memcpy(&fh, fid, sizeof fh);
                    const std::size_t handleSize = sizeof(file_handle) + fh.handle_bytes;
                    if (fid + handleSize > info + h.len) {
                        continue;
                    }
                    dirHandle = std::string_view(fid, handleSize);
                    if (h.info_type == FAN_EVENT_INFO_TYPE_DFID_NAME) {
                        const char* text = fid + handleSize;
                        name = std::string_view(text,
                                                strnlen(text, static_cast<std::size_t>(info + h.len - text)));
                    }
                } else if (h.info_type == FAN_EVENT_INFO_TYPE_PIDFD &&
                           h.len >= sizeof(fanotify_event_info_pidfd)) {
                    fanotify_event_info_pidfd p{};
                    std::memcpy(&p, info, sizeof p);
                    pidfd = p.pidfd;
                }
            }
            if (pidfd < 0) {
                pidfd = -1;  // FAN_NOPIDFD, FAN_EPIDFD: the process had ended
            }
            handle(m.mask, m.pid, pidfd, dirHandle, name, out);
        }
    }
}

void Listener::handle(std::uint64_t mask, pid_t pid, int pidfd, std::string_view dirHandle,
                      std::string_view name, const std::function<void(const watch::WhoLine&)>& out) {
    UniqueFd owned(pidfd);
    if (dirHandle.empty() || name.empty()) {
        return;
    }
    const std::optional<std::string> dir = dirs_.place(dirHandle);
    if (!dir) {
        return;  // outside the folder, or in a folder gone before it was known
    }
    watch::WhoLine line;
    std::string parent = *dir;
    if (name == ".") {
        // A change of the folder itself (its attributes) comes with the folder's own handle and the name ".".
        if (dir->empty()) {
            access_.attributesChanged("");
            return;  // the watched folder itself: no row is made for it
        }
        line.path = *dir;
        const std::size_t slash = parent.rfind('/');
        parent.erase(slash == std::string::npos ? 0 : slash);
    } else {
        line.path = dir->empty() ? std::string(name) : *dir + "/" + std::string(name);
    }
    if ((mask & FAN_ONDIR) != 0) {
        // Keep the folders' handles in step: a folder moved away is forgotten below its old path, one made or
        // moved in is walked so its own folders are placed after they are deleted.
        if ((mask & FAN_MOVED_FROM) != 0) {
            dirs_.forget(line.path);
        }
        if ((mask & (FAN_CREATE | FAN_MOVED_TO)) != 0) {
            dirs_.walkFrom(line.path);
        }
        // What was known of the rights on this folder (and below it) may no longer hold.
        if ((mask & (FAN_CREATE | FAN_DELETE | FAN_MOVED_FROM | FAN_MOVED_TO)) != 0) {
            access_.replaced(line.path);
        } else if ((mask & FAN_ATTRIB) != 0) {
            access_.attributesChanged(line.path);
        }
    }
    // A change in a folder the user may not list is not theirs to know: dropped without a word.
    if (!access_.mayList(parent, FolderAccess::Clock::now())) {
        return;
    }
    line.actions = actionsOf(mask);
    const Makers::Maker& maker = makers_.of(pid, owned.release());
    if (!maker.program.empty()) {
        line.pid = pid;
        line.program = maker.program;
        line.user = maker.user;
    }
    out(line);
}

}  // namespace tarvex::who
