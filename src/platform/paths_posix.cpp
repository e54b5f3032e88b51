/*
 * Linux versions of the path helpers. stat answers the existence and kind questions, mkdir walks a
 * path down to build folders, and /proc/self/exe locates the program. userFolders builds the XDG
 * settings and data folders from an environment lookup passed in by the caller;
 * environmentVariable is the getenv-backed lookup. Path prefixes compare byte for byte.
 */
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/paths.h"

namespace tarvex {

bool isExistingNonDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool pathStartsWith(std::string_view path, std::string_view prefix) {
    return path.starts_with(prefix);
}

EntryKind entryKind(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        return EntryKind::kMissing;
    }
    return S_ISDIR(st.st_mode) ? EntryKind::kDirectory : EntryKind::kOther;
}

bool isExistingDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int createDirectories(const std::string& path) {
    // Each prefix that ends before a separator, then the whole path; the first failure other than an
    // existing entry is what went wrong.
    int error = 0;
    const auto make = [&error](const std::string& dir) {
        if (::mkdir(dir.c_str(), 0777) != 0 && errno != EEXIST && error == 0) {
            error = errno;
        }
    };
    // The search starts at 1 so a leading '/' yields no empty prefix: "/a/b" makes "/a", then
    // "/a/b" below. A trailing '/' makes the whole path once more, which EEXIST swallows.
    for (std::size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        make(path.substr(0, pos));
    }
    make(path);
    if (isExistingDirectory(path)) {
        return 0;
    }
    // No mkdir failed except with EEXIST, yet the path is no directory: something else holds the
    // final name.
    return error != 0 ? error : ENOTDIR;
}

std::string executableDir() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) {
            // When the link cannot be read, the current directory is used instead.
            return "./";
        }
        // readlink adds no null and cuts silently; a result that fills the whole buffer may be
        // cut, so the buffer is doubled and the link read again.
        if (static_cast<std::size_t>(n) < buffer.size()) {
            std::string exe(buffer.data(), static_cast<std::size_t>(n));
            // Everything up to and including the last '/': "/opt/x/bin/app" gives "/opt/x/bin/".
            return exe.substr(0, exe.rfind('/') + 1);
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool isWritableDirectory(const std::string& dir) {
    // access() also says no for a folder on a file system mounted read-only.
    return isExistingDirectory(dir) && ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::string> environmentVariable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) {
        return std::nullopt;
    }
    return std::string(value);
}

UserFolders userFolders(const EnvironmentLookup& env) {
    std::string home = env("HOME").value_or("");
    if (home.empty()) {
        // HOME unset or empty: the password entry of the real user id supplies the home.
        if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
            home = entry->pw_dir;
        }
    }
    // A base directory that is not an absolute path is to be ignored, as an unset one is.
    const auto base = [&](const char* variable, const char* belowHome) -> std::string {
        const std::string value = env(variable).value_or("");
        if (value.starts_with('/')) {
            return value;
        }
        // HOME=/home/u with XDG_CONFIG_HOME="cfg" gives "/home/u/.config". Without an absolute
        // home the result is empty, and programFolder keeps it empty.
        return home.starts_with('/') ? joinPath(home, belowHome) : std::string();
    };
    const auto programFolder = [](const std::string& dir) {
        return dir.empty() ? dir : joinPath(dir, "QimTarvex/");
    };
    return {programFolder(base("XDG_CONFIG_HOME", ".config")),
            programFolder(base("XDG_DATA_HOME", ".local/share"))};
}

}  // namespace tarvex
