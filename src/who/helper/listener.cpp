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

Listener::Listener(UniqueFd root, uid_t caller, std::string name)
    : root_(std::move(root)), name_(std::move(name)), tree_(root_.get()), access_(caller) {}

std::size_t Listener::start(Failure& failure) {
    // The kernel's own bound on its queue (no FAN_UNLIMITED_QUEUE): past it, one overflow event.
    fanotify_.reset(
        fanotify_init(FAN_CLASS_NOTIF | FAN_REPORT_DFID_NAME | FAN_REPORT_PIDFD | FAN_CLOEXEC | FAN_NONBLOCK,
                      O_RDONLY | O_LARGEFILE | O_CLOEXEC));
    if (!fanotify_) {
        const int e = errno;
        failure = {e == EPERM    ? "privilege"
                   : e == EINVAL ? "unsupported"
                                 : "failed",
                   e, e == EPERM ? "fanotify needs CAP_SYS_ADMIN" : "fanotify_init failed"};
        return 0;
    }
    // Marked through the folder's own descriptor: no path is looked up again as root.
    if (fanotify_mark(fanotify_.get(), FAN_MARK_ADD | FAN_MARK_FILESYSTEM, kMask, root_.get(), nullptr) !=
        0) {
        const int e = errno;
        // FUSE says ENODEV, overlayfs without file handles EOPNOTSUPP, a btrfs subvolume EXDEV.
        const bool refused = e == ENODEV || e == EOPNOTSUPP || e == EXDEV || e == EINVAL;
        failure = {refused      ? "unsupported"
                   : e == EPERM ? "privilege"
                                : "failed",
                   e, "the file system of " + name_ + " cannot be marked"};
        return 0;
    }
    // Before any record: a folder that existed before the listener is placed also after it is deleted.
    const std::size_t folders = tree_.walk();
    if (folders == 0) {
        failure = {"unsupported", EOPNOTSUPP, "the file system of " + name_ + " has no file handles"};
    }
    return folders;
}

bool Listener::readEvents(const std::function<void(const watch::WhoLine&)>& out) {
    // Events with names are not padded: each structure is copied out of the buffer, never addressed in it.
    // One read at a time: the caller writes out what it made before the next.
    alignas(fanotify_event_metadata) char buffer[65536];
    {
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
                tree_.walk();  // folder moves may be among the lost events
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
    return true;
}

void Listener::handle(std::uint64_t mask, pid_t pid, int pidfd, std::string_view dirHandle,
                      std::string_view name, const std::function<void(const watch::WhoLine&)>& out) {
    UniqueFd owned(pidfd);
    if (dirHandle.empty() || name.empty()) {
        return;
    }
    // Only folders of the tree are placed: a handle not known is outside the folder, or a folder gone
    // before it could be reached from the watched folder.
    const DirTree::Id dir = tree_.find(dirHandle);
    if (dir == DirTree::kNone) {
        return;
    }
    watch::WhoLine line;
    DirTree::Id parent = dir;
    if (name == ".") {
        // A change of the folder itself (its attributes) comes with the folder's own handle and the name ".".
        FolderAccess::attributesChanged(tree_, dir);
        if (dir == DirTree::kRoot) {
            return;  // the watched folder itself: no row is made for it
        }
        line.path = tree_.path(dir);
        parent = tree_.parentOf(dir);
    } else {
        line.path = tree_.path(dir);
        if (!line.path.empty()) {
            line.path += '/';
        }
        line.path += name;
        if ((mask & FAN_ONDIR) != 0) {
            // Keep the tree in step: a folder deleted or moved away is dropped with all below it (before a
            // merged creation, which then finds what is there now); one made or moved in is walked.
            if ((mask & (FAN_DELETE | FAN_MOVED_FROM)) != 0) {
                tree_.removed(dir, name);
            }
            if ((mask & (FAN_CREATE | FAN_MOVED_TO)) != 0) {
                tree_.added(dir, name);
            }
            if (const DirTree::Id child = tree_.child(dir, name);
                child != DirTree::kNone && (mask & FAN_ATTRIB) != 0) {
                FolderAccess::attributesChanged(tree_, child);
            }
        }
    }
    // A change in a folder the user may not list is not theirs to know: dropped without a word.
    if (!access_.mayList(tree_, parent, FolderAccess::Clock::now())) {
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
