/*
 * Lists and looks up directory entries on POSIX systems through an open directory descriptor, so
 * children are opened and stat'ed relative to their parent and never through a link. Impl keeps
 * the descriptor with the device and inode that fstat read when openRoot or openChild opened it.
 * list and lookup use that descriptor, so one of the two opens must succeed first. list reads
 * through a duplicate of the descriptor and hands each entry to the caller's callback, reporting
 * errors and cancellation through out-parameters.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"
#include "watch/dir_scan.h"

namespace tarvex::watch {

namespace {

struct DirStreamCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

// Whole nanoseconds since the epoch: 1 s and 500000000 ns give 1500000000.
std::int64_t mtimeNs(const struct stat& st) {
    return static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

DirIdentity identityOf(const struct stat& st) {
    return DirIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// A directory's size is stored as 0, so its state carries only its kind and write time.
void fillEntry(const struct stat& st, ListedEntry& entry) {
    const bool isDir = S_ISDIR(st.st_mode);
    entry.state = EntryState{isDir, isDir ? 0 : static_cast<std::uint64_t>(st.st_size), mtimeNs(st)};
    entry.descend = isDir;  // a link is not a directory here: lstat semantics
}

}  // namespace

struct DirLister::Impl {
    UniqueFd fd;
    DirIdentity identity;

    // Keeps a freshly opened directory with its identity; false with `error` set when either step failed.
    bool adopt(UniqueFd opened, int& error) {
        struct stat st {};
        // errno comes from whichever of open and fstat failed; fd and identity change only when
        // both succeed, so a failed open leaves the lister's earlier directory in place.
        if (!opened || ::fstat(opened.get(), &st) != 0) {
            error = errno;
            return false;
        }
        fd = std::move(opened);
        identity = identityOf(st);
        return true;
    }
};

DirLister::DirLister() : impl_(std::make_unique<Impl>()) {}
DirLister::~DirLister() = default;
DirLister::DirLister(DirLister&&) noexcept = default;
DirLister& DirLister::operator=(DirLister&&) noexcept = default;

bool DirLister::openRoot(const std::string& path, int& error) {
    // The watched directory itself may be reached through a link, as the watch opens it.
    return impl_->adopt(UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)), error);
}

// With O_NOFOLLOW, a link named `name` fails with ELOOP, which isGone counts as not there.
bool DirLister::openChild(const DirLister& parent, std::string_view name, int& error) {
    const std::string n(name);
    return impl_->adopt(UniqueFd(::openat(parent.impl_->fd.get(), n.c_str(),
                                          O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)),
                        error);
}

DirIdentity DirLister::identity() const {
    return impl_->identity;
}

bool DirLister::list(const std::function<void(const ListedEntry&)>& onEntry, int& error, bool& partial,
                     const std::atomic<bool>* cancel, bool* cancelled) {
    // The stream gets a descriptor of its own: ours stays open for opening the children.
    const int dirFd = impl_->fd.get();
    const int streamFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (streamFd < 0) {
        error = errno;
        return false;
    }
    // A duplicated descriptor shares its file offset with the original, so the stream is rewound
    // to start from the first entry even after an earlier listing of this lister.
    std::unique_ptr<DIR, DirStreamCloser> stream(::fdopendir(streamFd));
    if (!stream) {
        error = errno;
        ::close(streamFd);
        return false;
    }
    ::rewinddir(stream.get());
    ListedEntry entry;
    for (std::size_t read = 1;; ++read) {
        // read counts every readdir call, dots included, so the flag is first looked at before the
        // 4096th read and then every 4096 reads.
        if (read % kListCancelEvery == 0 && cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            if (cancelled != nullptr) {
                *cancelled = true;
            }
            error = ECANCELED;
            return false;
        }
        // readdir returns null both at the end and on an error; clearing errno first tells the two
        // apart.
        errno = 0;
        const dirent* d = ::readdir(stream.get());
        if (d == nullptr) {
            if (errno != 0) {
                error = errno;
                return false;
            }
            return true;
        }
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
            continue;
        }
        entry.name = std::string_view(name, std::strlen(name));
        struct stat st {};
        if (::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                continue;  // gone since the listing
            }
            // Any other failure keeps the entry with only the kind that d_type gives (DT_UNKNOWN
            // counts as a file) and no descent, and marks the listing partial.
            partial = true;
            entry.state = EntryState{d->d_type == DT_DIR, 0, 0};
            entry.descend = false;
            onEntry(entry);
            continue;
        }
        fillEntry(st, entry);
        onEntry(entry);
    }
}

bool DirLister::lookup(std::string_view name, ListedEntry& entry, int& error) const {
    const std::string n(name);
    struct stat st {};
    if (::fstatat(impl_->fd.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        error = errno;
        return false;
    }
    entry.name = name;
    fillEntry(st, entry);
    return true;
}

// ENOTDIR covers a path component that is no longer a directory, and ELOOP a name now held by a
// link and opened with O_NOFOLLOW.
bool DirLister::isGone(int error) {
    return error == ENOENT || error == ENOTDIR || error == ELOOP;
}

}  // namespace tarvex::watch
