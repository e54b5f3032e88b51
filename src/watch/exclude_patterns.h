#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "watch/change.h"

namespace tarvex {
class CodePageChars;
}

namespace tarvex::watch {

// The names a watch leaves out, as the user lists them: patterns separated by ";" in the system code page,
// where
// "*" stands for any run of characters and "?" for one character, neither of them for a "/". A pattern
// without "/" is matched against the name of every file and folder at any depth (".git", "*.tmp", "~$*"); one
// with "/" against the path below the watched folder ("docs/build", "*/cache"). Whatever lies in a left-out
// folder is left out with it. On Windows "\" is taken for "/" and letters compare without regard to case, as
// the file system names them.
class ExcludePatterns {
public:
    ExcludePatterns() = default;
    // `list` and the paths asked about in the system code page, or, with `utf8`, both in UTF-8 (the names of
    // a Windows snapshot).
    explicit ExcludePatterns(std::string_view list, bool utf8 = false);

    bool empty() const { return names_.empty() && paths_.empty(); }
    // The path below the watched folder (the system's separators) is left out, or lies in a left-out folder.
    bool excludes(std::string_view relativePath) const;
    // Only the entry itself, its folder being known not to be left out: its name, and its path.
    bool excludesEntry(std::string_view relativePath) const;
    // The patterns, cleaned up, in the order given.
    const std::vector<std::string>& patterns() const { return all_; }

private:
    bool matchesName(std::string_view name) const;
    bool matchesPath(std::string_view path) const;

    const CodePageChars* chars_ = nullptr;
    std::vector<std::string> all_;
    std::vector<std::string> names_;  // patterns without "/"
    std::vector<std::string> paths_;  // with "/", without a leading or trailing one
};

// Drops from a source's batch the changes of left-out entries. A rename between a left-out name and a kept
// one keeps its kept half as what it is for the watch: an entry added (renamed in) or removed (renamed away).
void leaveOut(const ExcludePatterns& patterns, std::vector<Change>& changes);

// The list as Tarvex.ini keeps it: the patterns joined by ";".
std::string joinPatterns(const std::vector<std::string>& patterns);

// Whether `text` (a name or a path with "/") matches one pattern as ExcludePatterns reads it, both spelt as
// `chars` says.
bool matchesPattern(std::string_view pattern, std::string_view text, const CodePageChars& chars);

}  // namespace tarvex::watch
