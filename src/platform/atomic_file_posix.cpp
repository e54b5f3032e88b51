#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string>

#include "platform/atomic_file.h"

namespace tarvex {

namespace {

std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Writing through a link writes the path it names, as an in-place write would: its target is replaced, or
// made when the link dangles, and the link stays. Links to links are followed; a loop gives ELOOP.
int followLinks(const std::string& path, std::string& target) {
    target = path;
    for (int hop = 0; hop < 40; ++hop) {
        struct stat st {};
        if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            return 0;
        }
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(target.c_str(), buf, sizeof buf);
        if (n < 0 || static_cast<std::size_t>(n) >= sizeof buf) {
            return n < 0 ? errno : ENAMETOOLONG;
        }
        const std::string named(buf, static_cast<std::size_t>(n));
        target = named.starts_with('/') ? named : folderOf(target) + "/" + named;
    }
    return ELOOP;
}

}  // namespace

int AtomicFileWriter::examineTarget(const std::string& requestedPath) {
    if (const int error = followLinks(requestedPath, target_); error != 0) {
        return error;
    }
    struct stat existing {};
    existed_ = ::stat(target_.c_str(), &existing) == 0;
    if (existed_) {
        // A rename over a device or a pipe would replace the node itself: only regular files are replaced.
        if (S_ISDIR(existing.st_mode)) {
            return EISDIR;
        }
        if (!S_ISREG(existing.st_mode)) {
            return EINVAL;
        }
        if (::access(target_.c_str(), W_OK) != 0) {
            return errno;
        }
        mode_ = existing.st_mode & 07777;
        owner_ = existing.st_uid;
        group_ = existing.st_gid;
    }
    return 0;
}

int AtomicFileWriter::createTemp(const std::string& temp) {
    // 0666 under the umask, as a freshly created file would get; an existing file's mode is copied.
    file_.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    return file_ ? 0 : errno;
}

bool AtomicFileWriter::openTargetInPlace() {
    file_.reset(::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    return static_cast<bool>(file_);
}

void AtomicFileWriter::removeTemp() noexcept {
    ::unlink(temp_.c_str());
}

unsigned long AtomicFileWriter::processId() {
    return static_cast<unsigned long>(::getpid());
}

bool AtomicFileWriter::tempTaken(int error) {
    return error == EEXIST;
}

bool AtomicFileWriter::folderRefused(int error) {
    return error == EACCES || error == EPERM;
}

int AtomicFileWriter::write(std::string_view bytes) {
    if (!file_) {
        return EBADF;
    }
    while (!bytes.empty()) {
        const ssize_t n = ::write(file_.get(), bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return 0;
}

int AtomicFileWriter::commit() {
    if (!file_) {
        return EBADF;
    }
    if (inPlace_) {
        inPlace_ = false;
        int error = ::fsync(file_.get()) == 0 ? 0 : errno;
        if (::close(file_.release()) != 0 && error == 0) {
            error = errno;
        }
        return error;
    }
    if (existed_) {
        // The new file takes the old one's place as it was; a user who may not give it away keeps it.
        if (::fchown(file_.get(), static_cast<uid_t>(owner_), static_cast<gid_t>(group_)) != 0) {
            errno = 0;
        }
        if (::fchmod(file_.get(), mode_) != 0 && errno != EPERM) {
            const int error = errno;
            discard();
            return error;
        }
    }
    int error = ::fsync(file_.get()) == 0 ? 0 : errno;
    if (::close(file_.release()) != 0 && error == 0) {
        error = errno;
    }
    if (error == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) {
        error = errno;
    }
    if (error != 0) {
        discard();
        return error;
    }
    temp_.clear();
    // The rename itself becomes durable with the folder's entry.
    UniqueFd dir(::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir) {
        ::fsync(dir.get());
    }
    return 0;
}

}  // namespace tarvex
