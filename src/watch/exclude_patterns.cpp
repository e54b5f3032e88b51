/*
 * Parses the user's exclusion list into name patterns and path patterns, and tests paths below the
 * watched folder against them with a glob matcher whose "*" and "?" never cross a "/". The
 * constructor splits the list on ";", trims each item, turns separators into "/" and strips "./"
 * and outer slashes, then sorts each pattern by whether a "/" remains. Matching steps by whole
 * characters of the list's code page, so a multibyte character is never split. excludes tests
 * every ancestor of a path, and leaveOut uses it to filter a batch of changes.
 */
#include "watch/exclude_patterns.h"

#include "platform/code_page_chars.h"

namespace tarvex::watch {

namespace {

#ifdef _WIN32
constexpr bool kFoldCase = true;
#else
constexpr bool kFoldCase = false;
#endif

char foldByte(char c) {
    return kFoldCase && c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// The system's separators as "/": on Windows "\" too, where it stands as a character of its own (in a
// double-byte code page it may be the second byte of a character).
std::string slashes(std::string_view text, const CodePageChars& chars) {
    std::string out(text);
#ifdef _WIN32
    for (std::size_t i = 0; i < out.size(); i += chars.length(out, i)) {
        if (out[i] == '\\') {
            out[i] = '/';
        }
    }
#else
    (void)chars;
#endif
    return out;
}

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

// Only one-byte characters fold; longer ones compare byte for byte, so a trail byte in the A to Z
// range is never changed.
bool sameCharacter(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    if (a.size() == 1) {
        return foldByte(a[0]) == foldByte(b[0]);
    }
    return a == b;
}

}  // namespace

bool matchesPattern(std::string_view pattern, std::string_view text, const CodePageChars& chars) {
    // Greedy matching with one backtrack point: for "*.tmp" against "a.tmp", "." fails against
    // "a", so the star takes "a" and matching resumes at text 1, where ".tmp" then matches to the
    // end.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t starP = std::string_view::npos;  // the pattern after the last "*" met
    std::size_t starT = 0;                       // where that "*" stopped taking characters
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = ++p;
            starT = t;
            continue;
        }
        if (p < pattern.size()) {
            const std::size_t pl = chars.length(pattern, p);
            const std::size_t tl = chars.length(text, t);
            // "?" takes one whole character, however many bytes it has, but never a "/"; on "/" it
            // falls through to the mismatch.
            if ((pl == 1 && pattern[p] == '?' && text[t] != '/') ||
                sameCharacter(pattern.substr(p, pl), text.substr(t, tl))) {
                p += pl;
                t += tl;
                continue;
            }
        }
        // A mismatch: the last "*" takes one more character, never a "/".
        if (starP == std::string_view::npos || text[starT] == '/') {
            return false;
        }
        starT += chars.length(text, starT);
        t = starT;
        p = starP;
    }
    // With the text used up, only trailing stars may remain, so "a*" matches "a" and "a?" does
    // not.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

ExcludePatterns::ExcludePatterns(std::string_view list, bool utf8)
    : chars_(utf8 ? &CodePageChars::utf8() : &CodePageChars::system()) {
    // " ./docs/build/ ; *.tmp" gives the path pattern "docs/build" and the name pattern "*.tmp";
    // an empty item such as ";;" or a lone "/" is skipped.
    while (!list.empty()) {
        const std::size_t end = list.find(';');
        std::string pattern = slashes(trimmed(list.substr(0, end)), *chars_);
        list = end == std::string_view::npos ? std::string_view() : list.substr(end + 1);
        std::string_view path = pattern;
        while (path.starts_with("./")) {
            path.remove_prefix(2);
        }
        while (!path.empty() && (path.front() == '/' || path.back() == '/')) {
            path = path.front() == '/' ? path.substr(1) : path.substr(0, path.size() - 1);
        }
        if (path.empty()) {
            continue;
        }
        // pattern is copied here, not moved, so `path`, a view into it, is still valid on the next
        // line.
        all_.push_back(pattern);
        (path.find('/') == std::string_view::npos ? names_ : paths_).emplace_back(path);
    }
}

bool ExcludePatterns::matchesName(std::string_view name) const {
    for (const std::string& p : names_) {
        if (matchesPattern(p, name, *chars_)) {
            return true;
        }
    }
    return false;
}

bool ExcludePatterns::matchesPath(std::string_view path) const {
    for (const std::string& p : paths_) {
        if (matchesPattern(p, path, *chars_)) {
            return true;
        }
    }
    return false;
}

bool ExcludePatterns::excludesEntry(std::string_view relativePath) const {
    if (empty()) {
        return false;
    }
    const std::string path = slashes(relativePath, *chars_);
    const std::size_t slash = path.rfind('/');
    const std::string_view name =
        slash == std::string::npos ? std::string_view(path) : std::string_view(path).substr(slash + 1);
    return matchesName(name) || matchesPath(path);
}

// For "docs/build/x.o" this tests the names "docs", "build" and "x.o" and the paths "docs",
// "docs/build" and "docs/build/x.o", so whatever lies in a left-out folder is left out too.
bool ExcludePatterns::excludes(std::string_view relativePath) const {
    if (empty()) {
        return false;
    }
    const std::string path = slashes(relativePath, *chars_);
    const std::string_view all(path);
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = all.find('/', start);
        if (matchesName(all.substr(start, end - start)) ||
            matchesPath(all.substr(0, end == std::string_view::npos ? all.size() : end))) {
            return true;
        }
        if (end == std::string_view::npos) {
            return false;
        }
        start = end + 1;
    }
}

void leaveOut(const ExcludePatterns& patterns, std::vector<Change>& changes) {
    if (patterns.empty()) {
        return;
    }
    std::vector<Change> kept;
    kept.reserve(changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        Change& c = changes[i];
        // Changes for which isNotice holds are kept whatever name they carry.
        if (c.isNotice()) {
            kept.push_back(std::move(c));
            continue;
        }
        const bool out = patterns.excludes(c.name);
        // Only an old name directly followed by a new name is taken as a pair, and its two halves
        // are judged apart; a pair with both halves left out is dropped whole. An old name with no
        // new name after it is filtered like any other change.
        if (c.action == kActionRenamedOldName && i + 1 < changes.size() &&
            changes[i + 1].action == kActionRenamedNewName) {
            Change& to = changes[++i];
            const bool toOut = patterns.excludes(to.name);
            if (!out && !toOut) {
                kept.push_back(std::move(c));
                kept.push_back(std::move(to));
            } else if (!out) {
                c.action = kActionRemoved;
                kept.push_back(std::move(c));
            } else if (!toOut) {
                to.action = kActionAdded;
                kept.push_back(std::move(to));
            }
            continue;
        }
        if (!out) {
            kept.push_back(std::move(c));
        }
    }
    changes = std::move(kept);
}

// An empty list gives an empty string, and no ";" follows the last pattern.
std::string joinPatterns(const std::vector<std::string>& patterns) {
    std::string out;
    for (const std::string& p : patterns) {
        if (!out.empty()) {
            out += ';';
        }
        out += p;
    }
    return out;
}

}  // namespace tarvex::watch
