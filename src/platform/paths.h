#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tarvex {

// "\" on Windows, "/" on Linux: the separator of the program's paths and of names inside the watched tree.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The watched directory's text and a relative name joined by exactly one separator (none added when the
// directory text already ends with one, as a drive root "C:\" or "/" does).
std::string joinPath(std::string_view dir, std::string_view name);

// True when the path begins with the prefix as the file system compares names: byte for byte on Linux,
// ignoring the case of letters on Windows (where "C:\App\LOG" and "c:\app\Log" are one folder).
bool pathStartsWith(std::string_view path, std::string_view prefix);

// True when the path names an existing entry that is not a directory; any failure counts as false.
bool isExistingNonDirectory(const std::string& path);
bool isExistingDirectory(const std::string& path);
// What the path names now: nothing (or an entry that cannot be examined), a directory, or anything else.
enum class EntryKind { kMissing, kDirectory, kOther };
EntryKind entryKind(const std::string& path);
// Creates the directory with its missing parents. 0 when the path is a directory afterwards, else the system
// error (errno, GetLastError) of the step that failed.
int createDirectories(const std::string& path);

// The directory of the running executable with a trailing separator.
std::string executableDir();

// True when this process may create files in the directory (on Windows: a probe file is made and dropped).
bool isWritableDirectory(const std::string& dir);

// The user's own folders for the program's settings and its data, each "QimTarvex" with a trailing separator;
// empty where the system names none.
struct UserFolders {
    std::string settingsDir;
    std::string dataDir;
};
// One environment variable; nullopt when it is not set.
using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;
std::optional<std::string> environmentVariable(const char* name);
// Linux: $XDG_CONFIG_HOME/QimTarvex/ and $XDG_DATA_HOME/QimTarvex/; a variable that is unset, empty or not an
// absolute path stands for ~/.config and ~/.local/share, the home taken from $HOME, else from the password
// database. Windows: %APPDATA%\QimTarvex\ for both.
UserFolders userFolders(const EnvironmentLookup& env);

}  // namespace tarvex
