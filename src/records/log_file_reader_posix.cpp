#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/errors.h"
#include "records/log_file_reader.h"

namespace tarvex {

LogFileReader::LogFileReader(const std::string& path) : path_(path) {
    // Without O_NONBLOCK the open of a pipe would wait for a writer before the check below could refuse it.
    file_.reset(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!file_) {
        throw FileOpenError(path, errno);
    }
    struct stat info {};
    if (::fstat(file_.get(), &info) != 0) {
        throw FileOpenError(path, errno);
    }
    if (S_ISDIR(info.st_mode)) {
        throw FileOpenError(path, EISDIR);  // Windows refuses a folder at the open already
    }
    if (!S_ISREG(info.st_mode)) {
        throw Error(path + " is not a regular file");
    }
}

std::size_t LogFileReader::read(char* buffer, std::size_t size) {
    for (;;) {
        const ssize_t n = ::read(file_.get(), buffer, size);
        if (n >= 0) {
            return static_cast<std::size_t>(n);
        }
        if (errno != EINTR) {
            throw InOutError(inOutCodeFromSystem(errno), path_);
        }
    }
}

}  // namespace tarvex
