#pragma once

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
// Creates the directory with its missing parents; the outcome is not reported.
void createDirectories(const std::string& path);

// The directory of the running executable with a trailing separator.
std::string executableDir();

}  // namespace tarvex
