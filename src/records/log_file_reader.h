#pragma once

#include <cstddef>
#include <string>

#ifdef _WIN32
#include "platform/unique_win_handle.h"
#else
#include "platform/unique_fd.h"
#endif

namespace tarvex {

// A log file opened for Open: read piece by piece, so that memory follows the text kept, not the file's size.
// Only a regular file is read; a folder, a device or a pipe is refused at once (a pipe without a writer would
// otherwise block the window for good, a device like /dev/zero never ends).
class LogFileReader {
public:
    // Raises FileOpenError (the system's text) when the file cannot be opened, Error("<path> is not a regular
    // file") for anything else that is not a plain file.
    explicit LogFileReader(const std::string& path);
    // Up to `size` bytes into `buffer`; 0 at the end. A failed read raises InOutError naming the file.
    std::size_t read(char* buffer, std::size_t size);

private:
    std::string path_;
#ifdef _WIN32
    UniqueWinFileHandle file_;
#else
    UniqueFd file_;
#endif
};

}  // namespace tarvex
