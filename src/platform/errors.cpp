/*
 * Builds the user-facing texts of the error types: inOutErrorText picks a fixed text for each
 * known code, and each constructor passes its composed text to Error.
 */
#include "platform/errors.h"

#include "platform/os_error.h"

namespace tarvex {

std::string inOutErrorText(int code) {
    switch (code) {
        case 2:
            return "File not found";
        case 3:
            return "Invalid filename";
        case 4:
            return "Too many open files";
        case 5:
            return "File access denied";
        case 100:
            return "Read beyond end of file";
        case 101:
            return "Disk full";
        case 106:
            return "Invalid numeric input";
        default:
            // Unknown codes get a numbered text, e.g. 1117 gives "I/O error 1117".
            return "I/O error " + std::to_string(code);
    }
}

InOutError::InOutError(int code) : Error(inOutErrorText(code)), code_(code) {}

// Code 3, path "/x", detail "is a file" gives 'Invalid filename: "/x" is a file'; an empty detail
// adds nothing after the quote.
InOutError::InOutError(int code, const std::string& path, const std::string& detail)
    : Error(inOutErrorText(code) + ": \"" + path + "\"" + (detail.empty() ? "" : " " + detail)),
      code_(code) {}

FileOpenError::FileOpenError(const std::string& fullName, int systemError)
    : Error("Cannot open file \"" + fullName + "\". " + sysErrorMessage(systemError)) {}

ConvertError::ConvertError(const std::string& text) : Error("'" + text + "' is not a valid integer value") {}

IniWriteError::IniWriteError(const std::string& path) : Error("Unable to write to " + path) {}

}  // namespace tarvex
