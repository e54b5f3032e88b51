#include "settings/ini_file.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <vector>

#include "platform/atomic_file.h"
#include "platform/codepage.h"
#include "platform/errors.h"

namespace tarvex {

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16Bom = "\xFF\xFE";

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

char lowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// One line of the file with its own line end ("\r\n", "\n", "\r" or none for a last unterminated line), so
// that lines we do not touch are written back byte for byte.
struct Line {
    std::string text;
    std::string end;
};

struct Document {
    bool bom = false;
    bool utf16 = false;  // a "Unicode" file (UTF-16LE with its mark): read and written back as such
    std::vector<Line> lines;
    std::string newLine = "\r\n";  // for lines we add: the file's own style, CR LF for a new file
};

Document parse(std::string_view content) {
    Document doc;
    std::string narrowed;
    if (content.substr(0, kUtf16Bom.size()) == kUtf16Bom) {
        doc.utf16 = true;
        std::u16string wide;
        for (size_t i = kUtf16Bom.size(); i + 1 < content.size(); i += 2) {
            wide += static_cast<char16_t>(static_cast<unsigned char>(content[i]) |
                                          static_cast<unsigned char>(content[i + 1]) << 8);
        }
        narrowed = wideToAnsi(wide);
        content = narrowed;
    } else if (content.substr(0, kBom.size()) == kBom) {
        doc.bom = true;
        content.remove_prefix(kBom.size());
    }
    bool styleKnown = false;
    size_t pos = 0;
    while (pos < content.size()) {
        const size_t brk = content.find_first_of("\r\n", pos);
        Line line;
        if (brk == std::string_view::npos) {
            line.text = std::string(content.substr(pos));
            pos = content.size();
        } else {
            line.text = std::string(content.substr(pos, brk - pos));
            const bool crlf = content[brk] == '\r' && brk + 1 < content.size() && content[brk + 1] == '\n';
            line.end = crlf ? "\r\n" : std::string(1, content[brk]);
            pos = brk + line.end.size();
            if (!styleKnown) {
                doc.newLine = line.end;
                styleKnown = true;
            }
        }
        doc.lines.push_back(std::move(line));
    }
    return doc;
}

std::string serialize(const Document& doc) {
    std::string out;
    if (doc.bom) {
        out += kBom;
    }
    for (const auto& line : doc.lines) {
        out += line.text;
        out += line.end;
    }
    if (doc.utf16) {
        std::string bytes(kUtf16Bom);
        for (const char16_t c : ansiToWide(out)) {
            bytes += static_cast<char>(c & 0xFF);
            bytes += static_cast<char>(c >> 8);
        }
        return bytes;
    }
    return out;
}

// "[Name]" (blanks allowed around the name and before the bracket; the last "]" closes it).
std::optional<std::string_view> sectionOf(std::string_view text) {
    text = trim(text);
    if (text.empty() || text.front() != '[') {
        return std::nullopt;
    }
    const size_t close = text.rfind(']');
    if (close == std::string_view::npos || close == 0) {
        return std::nullopt;
    }
    return trim(text.substr(1, close - 1));
}

bool isComment(std::string_view text) {
    text = trim(text);
    return !text.empty() && text.front() == ';';
}

// "name = value": the trimmed name, or nothing for comments, section lines and lines without "=".
std::optional<std::string_view> keyOf(std::string_view text) {
    if (isComment(text) || sectionOf(text)) {
        return std::nullopt;
    }
    const size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        return std::nullopt;
    }
    const auto name = trim(text.substr(0, eq));
    if (name.empty()) {
        return std::nullopt;
    }
    return name;
}

std::string_view rawValueOf(std::string_view text) {
    return trim(text.substr(text.find('=') + 1));
}

std::string unquote(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    return std::string(value);
}

// Where a section's lines are: [header, end) with `end` the next section's header or the end of the file.
struct SectionSpan {
    size_t header;
    size_t end;
};

std::optional<SectionSpan> findSection(const Document& doc, std::string_view section) {
    for (size_t i = 0; i < doc.lines.size(); ++i) {
        const auto name = sectionOf(doc.lines[i].text);
        if (!name || !sameName(*name, section)) {
            continue;
        }
        size_t end = i + 1;
        while (end < doc.lines.size() && !sectionOf(doc.lines[end].text)) {
            ++end;
        }
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

std::optional<size_t> findKey(const Document& doc, const SectionSpan& span, std::string_view key) {
    for (size_t i = span.header + 1; i < span.end; ++i) {
        const auto name = keyOf(doc.lines[i].text);
        if (name && sameName(*name, key)) {
            return i;
        }
    }
    return std::nullopt;
}

// The file's bytes; nothing when it cannot be read, with `missing` telling whether it simply does not exist.
std::optional<std::string> readWholeFile(const std::string& path, bool* missing = nullptr) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (missing != nullptr) {
        *missing = !in && errno == ENOENT;
    }
    if (!in) {
        return std::nullopt;
    }
    std::ostringstream s;
    s << in.rdbuf();
    if (in.bad()) {
        return std::nullopt;
    }
    return s.str();
}

// A value that reading would change (blanks at its ends, or quotes around it) is written inside double
// quotes, which reading takes off again, so that every value comes back as it was written.
std::string encodeValue(std::string_view value) {
    const bool quotedLook =
        value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front();
    if (trim(value).size() != value.size() || quotedLook) {
        return "\"" + std::string(value) + "\"";
    }
    return std::string(value);
}

// An integer as the runtime's string-to-integer conversion reads it: an optional sign, then decimal digits,
// or hexadecimal digits after "$" or "0x"; it must fit in 32 bits (hexadecimal up to FFFFFFFF, taken as two's
// complement).
std::optional<long> parseInteger(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
        negative = s.front() == '-';
        s.remove_prefix(1);
    }
    int base = 10;
    if (!s.empty() && s.front() == '$') {
        base = 16;
        s.remove_prefix(1);
    } else if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.remove_prefix(2);
    }
    if (s.empty()) {
        return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    for (char c : s) {
        int digit;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (base == 16 && lowerAscii(c) >= 'a' && lowerAscii(c) <= 'f') {
            digit = lowerAscii(c) - 'a' + 10;
        } else {
            return std::nullopt;
        }
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
        if (magnitude > 0xFFFFFFFFull) {
            return std::nullopt;
        }
    }
    std::int64_t value;
    if (base == 16) {
        value = static_cast<std::int32_t>(static_cast<std::uint32_t>(magnitude));
    } else {
        if (magnitude > (negative ? 0x80000000ull : 0x7FFFFFFFull)) {
            return std::nullopt;
        }
        value = static_cast<std::int64_t>(magnitude);
    }
    return static_cast<long>(negative ? -value : value);
}

}  // namespace

std::optional<std::string> IniFile::readString(std::string_view section, std::string_view key) const {
    const auto content = readWholeFile(path_);
    if (!content) {
        return std::nullopt;
    }
    const Document doc = parse(*content);
    const auto span = findSection(doc, section);
    if (!span) {
        return std::nullopt;
    }
    const auto line = findKey(doc, *span, key);
    if (!line) {
        return std::nullopt;
    }
    return unquote(rawValueOf(doc.lines[*line].text));
}

std::string IniFile::readString(std::string_view section, std::string_view key,
                                const std::string& def) const {
    return readString(section, key).value_or(def);
}

long IniFile::readInteger(std::string_view section, std::string_view key, long def) const {
    const auto text = readString(section, key);
    if (!text) {
        return def;
    }
    return parseInteger(*text).value_or(def);
}

bool IniFile::readBool(std::string_view section, std::string_view key, bool def) const {
    return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::writeString(std::string_view section, std::string_view key, std::string_view value) {
    // A line break would split the value into lines of their own (and could forge other keys): refuse it.
    if (value.find_first_of("\r\n") != std::string_view::npos) {
        throw IniWriteError(path_);
    }
    bool missing = false;
    const auto before = readWholeFile(path_, &missing);
    if (!before && !missing) {
        throw IniWriteError(
            path_);  // there is a file we cannot read: rewriting it would lose its other lines
    }
    Document doc = parse(before.value_or(std::string()));
    const std::string encoded = encodeValue(value);

    const auto span = findSection(doc, section);
    if (span) {
        if (const auto at = findKey(doc, *span, key)) {
            // Keep everything up to the value (the name as it is spelled, blanks around "=").
            std::string& text = doc.lines[*at].text;
            size_t valueStart = text.find('=') + 1;
            while (valueStart < text.size() && isBlank(text[valueStart])) {
                ++valueStart;
            }
            text = text.substr(0, valueStart) + encoded;
        } else {
            // After the section's last key line (comments and blank lines after it stay after it).
            size_t insertAt = span->header + 1;
            for (size_t i = span->header + 1; i < span->end; ++i) {
                if (keyOf(doc.lines[i].text)) {
                    insertAt = i + 1;
                }
            }
            if (doc.lines[insertAt - 1].end.empty()) {
                doc.lines[insertAt - 1].end = doc.newLine;
            }
            doc.lines.insert(doc.lines.begin() + static_cast<std::ptrdiff_t>(insertAt),
                             Line{std::string(key) + "=" + encoded, doc.newLine});
        }
    } else {
        if (!doc.lines.empty() && doc.lines.back().end.empty()) {
            doc.lines.back().end = doc.newLine;
        }
        doc.lines.push_back(Line{"[" + std::string(section) + "]", doc.newLine});
        doc.lines.push_back(Line{std::string(key) + "=" + encoded, doc.newLine});
    }

    const std::string after = serialize(doc);
    if (before && *before == after) {
        return;  // nothing changes: leave the file (and its time stamp) alone
    }
    if (!replaceFileAtomically(path_, after)) {
        throw IniWriteError(path_);
    }
}

void IniFile::writeBool(std::string_view section, std::string_view key, bool value) {
    writeString(section, key, value ? "1" : "0");
}

}  // namespace tarvex
