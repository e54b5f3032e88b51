#include <windows.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"

namespace tarvex {

namespace {

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// Where the first directory below the root begins: after "C:\", after "\\server\share\", after a leading "\".
std::size_t rootLength(const std::string& path) {
    if (path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1])) {
        std::size_t pos = 2;
        for (int part = 0; part < 2 && pos < path.size(); ++part) {
            while (pos < path.size() && !isSeparator(path[pos])) {
                ++pos;
            }
            if (pos < path.size()) {
                ++pos;
            }
        }
        return pos;
    }
    if (path.size() >= 2 && path[1] == ':') {
        return path.size() >= 3 && isSeparator(path[2]) ? 3 : 2;
    }
    return !path.empty() && isSeparator(path[0]) ? 1 : 0;
}

}  // namespace

bool pathStartsWith(std::string_view path, std::string_view prefix) {
    // Compared as UTF-16, so the case folding never touches the trail byte of a double-byte character.
    const std::u16string widePath = ansiToWide(path);
    const std::u16string widePrefix = ansiToWide(prefix);
    if (widePrefix.size() > widePath.size()) {
        return false;
    }
    if (widePrefix.empty()) {
        return true;
    }
    const int length = static_cast<int>(widePrefix.size());
    return ::CompareStringOrdinal(reinterpret_cast<const wchar_t*>(widePath.data()), length,
                                  reinterpret_cast<const wchar_t*>(widePrefix.data()), length,
                                  TRUE) == CSTR_EQUAL;
}

bool isExistingNonDirectory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool isExistingDirectory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void createDirectories(const std::string& path) {
    // Each prefix that ends before a separator, and the whole path, from the root down.
    for (std::size_t pos = rootLength(path); pos <= path.size(); ++pos) {
        if (pos == path.size() || isSeparator(path[pos])) {
            const std::string prefix = path.substr(0, pos);
            if (!prefix.empty() && !isSeparator(prefix.back()) && !isExistingDirectory(prefix)) {
                ::CreateDirectoryA(prefix.c_str(), nullptr);
            }
        }
    }
}

std::string executableDir() {
    std::vector<char> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            return {};
        }
        if (length < buffer.size()) {
            std::string path(buffer.data(), length);
            const std::size_t cut = path.find_last_of("\\/");
            return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
        }
        buffer.resize(buffer.size() * 2);  // truncated: a long path
    }
}

}  // namespace tarvex
