#include <windows.h>

#include "platform/os_error.h"

namespace tarvex {

std::string sysErrorMessage(int code) {
    char* text = nullptr;
    const DWORD length = ::FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
        static_cast<DWORD>(code), 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message;
    if (length > 0 && text != nullptr) {
        message.assign(text, length);
    }
    ::LocalFree(text);
    // The system's texts end with CR LF (and sometimes a space before it).
    while (!message.empty() && (message.back() == '\r' || message.back() == '\n' || message.back() == ' ')) {
        message.pop_back();
    }
    if (message.empty()) {
        // A code the system has no text for: an empty message box would tell the user nothing.
        message = "System error " + std::to_string(code);
    }
    return message;
}

int lastSystemError() {
    return static_cast<int>(::GetLastError());
}

}  // namespace tarvex
