#include <windows.h>

#include <algorithm>
#include <cctype>

#include "platform/codepage.h"

namespace tarvex {

namespace {

// UTF-16 to a code page; without flags and with the code page's own default character, as the system's plain
// conversion does (a character the code page lacks becomes "?").
std::string fromWide(std::u16string_view text, UINT codePage) {
    if (text.empty()) {
        return {};
    }
    const auto* wide = reinterpret_cast<const wchar_t*>(text.data());
    const int wideLength = static_cast<int>(text.size());
    const int length = ::WideCharToMultiByte(codePage, 0, wide, wideLength, nullptr, 0, nullptr, nullptr);
    if (length <= 0) {
        return {};
    }
    std::string out(static_cast<std::size_t>(length), '\0');
    ::WideCharToMultiByte(codePage, 0, wide, wideLength, out.data(), length, nullptr, nullptr);
    return out;
}

std::u16string toWide(std::string_view text, UINT codePage) {
    if (text.empty()) {
        return {};
    }
    const int narrowLength = static_cast<int>(text.size());
    const int length = ::MultiByteToWideChar(codePage, 0, text.data(), narrowLength, nullptr, 0);
    if (length <= 0) {
        return std::u16string(text.size(), u'\xFFFD');
    }
    std::u16string out(static_cast<std::size_t>(length), u'\0');
    ::MultiByteToWideChar(codePage, 0, text.data(), narrowLength, reinterpret_cast<wchar_t*>(out.data()),
                          length);
    return out;
}

std::string upper(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return s;
}

// A code page number ("936"), or one of the iconv names that callers on Linux use for the same tables.
UINT codePageNumber(const std::string& name) {
    if (!name.empty() &&
        std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return static_cast<UINT>(std::stoul(name));
    }
    const std::string n = upper(name);
    if (n == "GBK" || n == "CP936" || n == "GB2312")
        return 936;
    if (n == "UTF-8" || n == "UTF8")
        return CP_UTF8;
    if (n == "CP1252" || n == "WINDOWS-1252")
        return 1252;
    if (n == "ISO-8859-1" || n == "LATIN1")
        return 28591;
    if (n == "ASCII" || n == "US-ASCII" || n == "ANSI_X3.4-1968")
        return 20127;
    return CP_ACP;  // an unknown name: the system code page, as for a name the system does not know
}

}  // namespace

std::string wideToAnsi(std::u16string_view text) {
    return fromWide(text, CP_ACP);
}

std::string wideToCodePage(std::u16string_view text, const std::string& codePage) {
    return fromWide(text, codePageNumber(codePage));
}

std::u16string codePageToWide(std::string_view text, const std::string& codePage) {
    return toWide(text, codePageNumber(codePage));
}

std::u16string ansiToWide(std::string_view text) {
    return toWide(text, CP_ACP);
}

std::string utf8ToAnsi(std::string_view text) {
    return fromWide(toWide(text, CP_UTF8), CP_ACP);
}

std::string ansiToUtf8(std::string_view text) {
    return fromWide(toWide(text, CP_ACP), CP_UTF8);
}

std::string systemCodePageName() {
    return std::to_string(::GetACP());
}

}  // namespace tarvex
