#include <cerrno>
#include <cstring>

#include "platform/os_error.h"

namespace tarvex {

namespace {

// strerror_r comes in two shapes (GNU returns the text, XSI fills the buffer); accept either.
[[maybe_unused]] std::string fromStrerror(const char* text, const char*) {
    return text;
}
[[maybe_unused]] std::string fromStrerror(int rc, const char* buffer) {
    return rc == 0 ? std::string(buffer) : std::string();
}

}  // namespace

std::string sysErrorMessage(int code) {
    char buffer[256] = {};
    std::string text = fromStrerror(strerror_r(code, buffer, sizeof buffer), buffer);
    if (text.empty()) {
        text = "Unknown error " + std::to_string(code);
    }
    return text;
}

int lastSystemError() {
    return errno;
}

}  // namespace tarvex
