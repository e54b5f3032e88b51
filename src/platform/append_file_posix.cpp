#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/append_file.h"
#include "platform/unique_fd.h"

namespace tarvex {

AppendResult appendWhole(const std::string& path, std::string_view bytes) {
    AppendResult result;
    UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (!fd) {
        result.error = errno;
        return result;
    }
    result.opened = true;
    struct stat before {};
    if (::fstat(fd.get(), &before) != 0) {
        result.error = errno;
        return result;
    }
    // One write normally takes it all; a short one is followed by another, which then says why it stopped.
    std::string_view rest = bytes;
    while (!rest.empty()) {
        const ssize_t n = ::write(fd.get(), rest.data(), rest.size());
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            result.error = errno;
            break;
        }
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
    if (result.error != 0) {
        if (rest.size() != bytes.size() && ::ftruncate(fd.get(), before.st_size) != 0) {
            // The cut failed too; the write's error is what the user needs to hear.
            errno = 0;
        }
        return result;
    }
    if (::close(fd.release()) != 0) {
        result.error = errno;
    }
    return result;
}

}  // namespace tarvex
