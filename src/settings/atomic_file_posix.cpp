/*
 * Replaces a file's whole content by writing it to a uniquely named temporary beside the target,
 * forcing it to disk and renaming it over the target, so a reader sees either the old bytes or the
 * new ones, never a mix. A symbolic link is followed first, so its target is replaced and the link
 * itself stays. An existing target must be a regular file the caller may write, and its permission
 * bits carry over. After the rename the folder is flushed as well.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <string>

#include "platform/unique_fd.h"
#include "settings/atomic_file.h"

namespace tarvex {

namespace {

// The loop is needed because write may take fewer bytes than asked: the view advances by what was
// written. EINTR retries; any other error gives false.
bool writeAll(int fd, std::string_view content) {
    while (!content.empty()) {
        const ssize_t n = ::write(fd, content.data(), content.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        content.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

// Writing through a link replaces its target, as an in-place write would.
std::string resolveLink(const std::string& path) {
    struct stat st {};
    // A missing path or a plain file comes back unchanged. When realpath fails, as for a dangling
    // link, the link's own path is used, so the rename replaces the link.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
        return path;
    }
    char buf[PATH_MAX];
    if (::realpath(path.c_str(), buf) != nullptr) {
        return buf;
    }
    return path;
}

// "a/b.ini" gives "a", "b.ini" gives "." and "/b.ini" gives "/".
std::string folderOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool replaceFileAtomically(const std::string& requestedPath, std::string_view content) {
    const std::string path = resolveLink(requestedPath);

    struct stat existing {};
    const bool exists = ::stat(path.c_str(), &existing) == 0;
    // A rename needs only write access to the folder, so this check keeps a read-only file or a
    // folder from being replaced.
    if (exists && (!S_ISREG(existing.st_mode) || ::access(path.c_str(), W_OK) != 0)) {
        return false;
    }

    // The process id plus this atomic counter, shared by every call and thread, keeps names apart.
    // O_EXCL turns a clash into EEXIST, and the loop then tries the next number, up to 100 times.
    static std::atomic<unsigned> counter{0};
    std::string tempPath;
    UniqueFd fd;
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        tempPath = path + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
        // 0666 under the umask, as a freshly created file would get; an existing file's mode is copied below.
        fd.reset(::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
        // Any other error, such as a folder that refuses new files, ends the call at once.
        if (!fd && errno != EEXIST) {
            return false;
        }
    }
    if (!fd) {
        return false;
    }

    bool ok = writeAll(fd.get(), content);
    if (ok && exists) {
        // EPERM, when the caller does not own the file, is tolerated; the temporary then keeps its
        // umask mode.
        ok = ::fchmod(fd.get(), existing.st_mode & 07777) == 0 || errno == EPERM;
    }
    // Flushed before the rename, so after a crash the name never points at unwritten data.
    ok = ok && ::fsync(fd.get()) == 0;
    // release() hands the descriptor over so UniqueFd does not close it again; a failed close
    // counts as a failed write.
    const int closed = ::close(fd.release());
    ok = ok && closed == 0;
    ok = ok && ::rename(tempPath.c_str(), path.c_str()) == 0;
    // On any failure only the temporary is removed; the target is untouched.
    if (!ok) {
        ::unlink(tempPath.c_str());
        return false;
    }
    // The rename itself becomes durable with the folder's entry.
    UniqueFd dir(::open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be opened or flushed does not fail the call, since the new content is
    // already in place.
    if (dir) {
        ::fsync(dir.get());
    }
    return true;
}

}  // namespace tarvex
