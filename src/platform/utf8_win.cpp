/*
 * Converts between UTF-16 and UTF-8 with two calls each. The first call has no output buffer and
 * only measures; the second writes into storage sized to that count.
 */
#include "platform/utf8_win.h"

#include <windows.h>

namespace tarvex {

void wideToUtf8(std::wstring_view text, std::string& out) {
    out.clear();
    if (text.empty()) {
        return;
    }
    const int length = static_cast<int>(text.size());
    const int n = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    // A failed measure leaves `out` empty (it was cleared above), the same as empty input.
    if (n <= 0) {
        return;
    }
    // The counts are for the given length, not a null-terminated text, so no terminator is sized
    // in or written.
    out.resize(static_cast<std::size_t>(n));
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), n, nullptr, nullptr);
}

std::string wideToUtf8(std::wstring_view text) {
    std::string out;
    wideToUtf8(text, out);
    return out;
}

std::wstring utf8ToWide(std::string_view text) {
    if (text.empty()) {
        return {};
    }
    const int length = static_cast<int>(text.size());
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (n <= 0) {
        return {};
    }
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), n);
    return out;
}

}  // namespace tarvex
