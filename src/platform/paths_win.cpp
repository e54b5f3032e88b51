#include <windows.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/paths.h"
#include "platform/unique_win_handle.h"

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

EntryKind entryKind(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        return EntryKind::kMissing;
    }
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? EntryKind::kDirectory : EntryKind::kOther;
}

bool isExistingDirectory(const std::string& path) {
    const DWORD attributes = ::GetFileAttributesA(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int createDirectories(const std::string& path) {
    // Each prefix that ends before a separator, and the whole path, from the root down; the first failure is
    // what went wrong.
    int error = 0;
    for (std::size_t pos = rootLength(path); pos <= path.size(); ++pos) {
        if (pos == path.size() || isSeparator(path[pos])) {
            const std::string prefix = path.substr(0, pos);
            if (!prefix.empty() && !isSeparator(prefix.back()) && !isExistingDirectory(prefix) &&
                !::CreateDirectoryA(prefix.c_str(), nullptr)) {
                // A file in the way is told by the next step, which cannot find its path.
                const DWORD failed = ::GetLastError();
                if (failed != ERROR_ALREADY_EXISTS && error == 0) {
                    error = static_cast<int>(failed);
                }
            }
        }
    }
    if (isExistingDirectory(path)) {
        return 0;
    }
    return error != 0 ? error : ERROR_PATH_NOT_FOUND;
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

bool isWritableDirectory(const std::string& dir) {
    // Folder attributes say nothing about the right to write: try it with a file that goes with its handle.
    const std::string probe = joinPath(dir, "~QimTarvex" + std::to_string(::GetCurrentProcessId()) + ".tmp");
    const UniqueWinFileHandle file(::CreateFileA(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE,
                                                 nullptr));
    return file.valid();
}

std::optional<std::string> environmentVariable(const char* name) {
    std::vector<char> buffer(256);
    for (;;) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD length =
            ::GetEnvironmentVariableA(name, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        if (length < buffer.size()) {
            return std::string(buffer.data(), length);
        }
        buffer.resize(length);  // the size asked for includes the terminating null
    }
}

UserFolders userFolders(const EnvironmentLookup& env) {
    const std::string appData = env("APPDATA").value_or("");
    if (appData.empty()) {
        return {};
    }
    const std::string dir = joinPath(appData, "QimTarvex\\");
    return {dir, dir};
}

}  // namespace tarvex
