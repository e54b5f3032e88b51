#pragma once

#include <string>
#include <string_view>

namespace tarvex {

// Windows: between the system's UTF-16 names and the UTF-8 the watch keeps them in. An unpaired surrogate
// becomes U+FFFD, as the system's own conversion makes it; bytes that are not UTF-8 become U+FFFD.
std::string wideToUtf8(std::wstring_view text);
// Into `out`, keeping its storage: a listing converts every name into the same string.
void wideToUtf8(std::wstring_view text, std::string& out);
std::wstring utf8ToWide(std::string_view text);

// The same for UTF-16 held as char16_t (the records of a change read).
inline std::string wideToUtf8(std::u16string_view text) {
    return wideToUtf8(std::wstring_view(reinterpret_cast<const wchar_t*>(text.data()), text.size()));
}

}  // namespace tarvex
