#pragma once

#include <stdexcept>
#include <string>

namespace tarvex {

// An error whose text is shown to the user exactly as it stands (the window's default error box adds the full
// stop). Every error the core raises for the user derives from it.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A text-file I/O error. The text is chosen by the system error code: 2 "File not found", 3 "Invalid
// filename", 4 "Too many open files", 5 "File access denied", 100 "Read beyond end of file", 101 "Disk full",
// 106 "Invalid numeric input", any other "I/O error %d".
class InOutError : public Error {
public:
    explicit InOutError(int code);
    // The text for the code, then the path the failing step was about, and where that alone does not say
    // what went wrong, a few words more: 'Invalid filename: "/home/u/Log" is a file, not a folder'.
    InOutError(int code, const std::string& path, const std::string& detail = {});
    int code() const { return code_; }

private:
    int code_;
};

std::string inOutErrorText(int code);

// The code of the last failed file operation in the text-file codes above: on Linux errno mapped (ENOENT 2,
// ENOTDIR/ENAMETOOLONG 3, EMFILE/ENFILE 4, EACCES/EPERM/EROFS 5, ENOSPC/EDQUOT 101, anything else the errno
// itself); on Windows the GetLastError code as it is.
int inOutCodeFromSystem(int systemError);

// "Cannot open file "<full name>". <system text>": a file that Open cannot read.
class FileOpenError : public Error {
public:
    FileOpenError(const std::string& fullName, int systemError);
};

// "'<text>' is not a valid integer value".
class ConvertError : public Error {
public:
    explicit ConvertError(const std::string& text);
};

// "Unable to write to <full path>": the settings file refused a write.
class IniWriteError : public Error {
public:
    explicit IniWriteError(const std::string& path);
};

}  // namespace tarvex
