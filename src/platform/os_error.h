#pragma once

#include <string>

namespace tarvex {

// The system's own message text for an error code (strerror on Linux, FormatMessage on Windows), with no text
// of the program's around it and no trailing line break.
std::string sysErrorMessage(int code);

// The calling thread's last system error (errno, GetLastError).
int lastSystemError();

}  // namespace tarvex
