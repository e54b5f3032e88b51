/*
 * Lists and looks up directory entries on POSIX systems through an open directory descriptor, and
 * reports each failure as a WatchError built from errno. Impl keeps the descriptor with the
 * device, inode and write time that fstat read when openRoot or openChild opened it. readEntries
 * walks a directory through a duplicated stream and watches for cancellation. list stats every
 * entry without following links, while listKinds trusts d_type where the file system gives it.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/unique_fd.h"
#include "watch/fs/dir_scan.h"

namespace tarvex::watch {

namespace {

struct DirStreamCloser {
    void operator()(DIR* d) const { ::closedir(d); }
};

std::int64_t mtimeNs(const struct stat& st) {
    // Whole nanoseconds since the epoch: 1 s and 500000000 ns give 1500000000.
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

// Reads the directory open as `dirFd` through a stream of its own (the descriptor stays open for opening the
// children), calling onEntry(dirent) for every entry but "." and "..". Once `cancel` is set (looked at every
// kListCancelEvery entries) it ends with ECANCELED.
template <class OnEntry>
Status readEntries(int dirFd, const std::atomic<bool>* cancel, OnEntry&& onEntry) {
    const int streamFd = ::fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (streamFd < 0) {
        return WatchError::ofCode(errno);
    }
    // A duplicated descriptor shares its file offset with the original, so the stream is rewound
    // to start from the first entry even after an earlier listing of the same directory.
    std::unique_ptr<DIR, DirStreamCloser> stream(::fdopendir(streamFd));
    if (!stream) {
        const int error = errno;
        ::close(streamFd);
        return WatchError::ofCode(error);
    }
    ::rewinddir(stream.get());
    for (std::size_t read = 1;; ++read) {
        // read counts every readdir call, dots included, so the flag is first looked at before the
        // 4096th read and then every 4096 reads.
        if (read % kListCancelEvery == 0 && cancel != nullptr && cancel->load(std::memory_order_relaxed)) {
            return WatchError::ofCode(ECANCELED);
        }
        // readdir returns null both at the end and on an error; clearing errno first tells the two
        // apart.
        errno = 0;
        const dirent* d = ::readdir(stream.get());
        if (d == nullptr) {
            if (errno != 0) {
                return WatchError::ofCode(errno);
            }
            return {};
        }
        const char* name = d->d_name;
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
            continue;
        }
        onEntry(*d);
    }
}

}  // namespace

struct DirLister::Impl {
    UniqueFd fd;
    DirIdentity identity;
    std::int64_t mtime = 0;

    // Keeps a freshly opened directory with its identity; the error when either step failed.
    Status adopt(UniqueFd opened) {
        struct stat st {};
        // errno comes from whichever of open and fstat failed; fd, identity and mtime change only
        // when both succeed, so a failed open leaves the lister's earlier directory in place.
        if (!opened || ::fstat(opened.get(), &st) != 0) {
            return WatchError::ofCode(errno);
        }
        fd = std::move(opened);
        identity = identityOf(st);
        mtime = watch::mtimeNs(st);
        return {};
    }
};

DirLister::DirLister() : impl_(std::make_unique<Impl>()) {}
DirLister::~DirLister() = default;
DirLister::DirLister(DirLister&&) noexcept = default;
DirLister& DirLister::operator=(DirLister&&) noexcept = default;

Status DirLister::openRoot(const std::string& path) {
    // The watched directory itself may be reached through a link, as the watch opens it.
    return impl_->adopt(UniqueFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)));
}

// With O_NOFOLLOW, a link named `name` fails with ELOOP, which isGone counts as not there.
Status DirLister::openChild(const DirLister& parent, std::string_view name) {
    const std::string n(name);
    return impl_->adopt(UniqueFd(
        ::openat(parent.impl_->fd.get(), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)));
}

DirIdentity DirLister::identity() const {
    return impl_->identity;
}

std::int64_t DirLister::mtimeNs() const {
    return impl_->mtime;
}

Result<DirLister::Listing> DirLister::list(const std::function<void(const ListedEntry&)>& onEntry,
                                           const std::atomic<bool>* cancel) {
    const int dirFd = impl_->fd.get();
    ListedEntry entry;
    Listing listing;
    const Status read = readEntries(dirFd, cancel, [&](const dirent& d) {
        entry.name = std::string_view(d.d_name, std::strlen(d.d_name));
        struct stat st {};
        if (::fstatat(dirFd, d.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT) {
                return;  // gone since the listing
            }
            // Any other failure keeps the entry with only the kind that d_type gives (DT_UNKNOWN
            // counts as a file) and no descent, and marks the listing partial.
            listing.partial = true;
            entry.state = EntryState{d.d_type == DT_DIR, 0, 0};
            entry.descend = false;
            onEntry(entry);
            return;
        }
        fillEntry(st, entry);
        onEntry(entry);
    });
    if (!read) {
        return read.error();
    }
    return listing;
}

Status DirLister::listKinds(const std::function<void(const ListedEntry&)>& onEntry,
                            const std::atomic<bool>* cancel) {
    const int dirFd = impl_->fd.get();
    ListedEntry entry;
    return readEntries(dirFd, cancel, [&](const dirent& d) {
        // d_type already gives DT_LNK for a link, so only DT_UNKNOWN, which a file system may
        // return, costs an fstatat; a failed stat there counts the entry as no directory.
        bool isDir = d.d_type == DT_DIR;
        if (d.d_type == DT_UNKNOWN) {
            struct stat st {};
            isDir = ::fstatat(dirFd, d.d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
        }
        entry.name = std::string_view(d.d_name, std::strlen(d.d_name));
        entry.state = EntryState{isDir, 0, 0};
        entry.descend = isDir;
        onEntry(entry);
    });
}

// The returned name views the caller's `name`, not the local copy n that ends on return, so the
// caller must keep `name` alive while it uses the entry.
Result<ListedEntry> DirLister::lookup(std::string_view name) const {
    const std::string n(name);
    struct stat st {};
    if (::fstatat(impl_->fd.get(), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return WatchError::ofCode(errno);
    }
    ListedEntry entry;
    entry.name = name;
    fillEntry(st, entry);
    return entry;
}

// ENOTDIR covers a path component that is no longer a directory, and ELOOP a name now held by a
// link and opened with O_NOFOLLOW.
bool DirLister::isGone(const WatchError& error) {
    return error.code == ENOENT || error.code == ENOTDIR || error.code == ELOOP;
}

// Matches the ECANCELED that readEntries returns when the cancel flag stops it.
bool DirLister::isCancelled(const WatchError& error) {
    return error.code == ECANCELED;
}

}  // namespace tarvex::watch
