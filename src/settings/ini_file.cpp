#include "settings/ini_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <memory>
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

// What one line of the file is, found once when the file is read: positions count characters of the
// document's text (bytes, or UTF-16 code units for a "Unicode" file).
struct LineInfo {
    std::size_t begin = 0;      // first character
    std::size_t end = 0;        // after the last character, before the line break
    std::size_t next = 0;       // after the line break
    std::size_t nameBegin = 0;  // a section's or a key's name, trimmed
    std::size_t nameEnd = 0;
    enum Kind : unsigned char { kOther, kSection, kKey } kind = kOther;
};

}  // namespace

// The file as read: its bytes, untouched, and where its lines, sections and keys are. A write splices the
// new text into the bytes, so every line it does not write stays exactly as it was, whatever the encoding.
struct IniDocument {
    std::string bytes;
    std::size_t start = 0;  // after a byte order mark
    bool utf16 = false;     // a "Unicode" file (UTF-16LE with its mark): read and written back as such
    // The text in which lines and names are found: the bytes themselves, or for a "Unicode" file one
    // character per code unit, with every one outside ASCII standing as 0x80 (names compare in ASCII only).
    std::string scan;
    std::vector<LineInfo> lines;
    std::string newLine = "\r\n";  // for lines we add: the file's own style, CR LF for a new file

    std::string_view text() const {
        return utf16 ? std::string_view(scan) : std::string_view(bytes).substr(start);
    }
    std::string_view name(const LineInfo& line) const {
        return text().substr(line.nameBegin, line.nameEnd - line.nameBegin);
    }
    // Characters [from, to) of the text in the system code page.
    std::string narrow(std::size_t from, std::size_t to) const {
        if (!utf16) {
            return std::string(text().substr(from, to - from));
        }
        std::u16string wide;
        wide.reserve(to - from);
        for (std::size_t i = from; i < to; ++i) {
            const std::size_t at = start + 2 * i;
            wide += static_cast<char16_t>(static_cast<unsigned char>(bytes[at]) |
                                          static_cast<unsigned char>(bytes[at + 1]) << 8);
        }
        return wideToAnsi(wide);
    }
    // Text in the system code page as the file holds it.
    std::string encode(std::string_view text) const {
        if (!utf16) {
            return std::string(text);
        }
        std::string out;
        for (const char16_t c : ansiToWide(text)) {
            out += static_cast<char>(c & 0xFF);
            out += static_cast<char>(c >> 8);
        }
        return out;
    }
    // The byte offset of a character position.
    std::size_t offset(std::size_t position) const { return start + (utf16 ? 2 * position : position); }
};

namespace {

// Where a line's section name or key name is, if it has one: "[Name]" (blanks allowed around the name and
// before the bracket; the last "]" closes it), or "name = value" (not a comment, the name not empty).
void classify(std::string_view text, LineInfo& line) {
    std::size_t b = line.begin;
    std::size_t e = line.end;
    while (b < e && isBlank(text[b])) {
        ++b;
    }
    while (e > b && isBlank(text[e - 1])) {
        --e;
    }
    if (b == e || text[b] == ';') {
        return;
    }
    if (text[b] == '[') {
        const std::size_t close = text.substr(b, e - b).rfind(']');
        if (close != std::string_view::npos && close != 0) {
            std::size_t nb = b + 1;
            std::size_t ne = b + close;
            while (nb < ne && isBlank(text[nb])) {
                ++nb;
            }
            while (ne > nb && isBlank(text[ne - 1])) {
                --ne;
            }
            line.kind = LineInfo::kSection;
            line.nameBegin = nb;
            line.nameEnd = ne;
            return;
        }
    }
    const std::size_t eq = text.substr(line.begin, line.end - line.begin).find('=');
    if (eq == std::string_view::npos) {
        return;
    }
    std::size_t ne = line.begin + eq;
    while (ne > b && isBlank(text[ne - 1])) {
        --ne;
    }
    if (ne == b) {
        return;
    }
    line.kind = LineInfo::kKey;
    line.nameBegin = b;
    line.nameEnd = ne;
}

IniDocument parse(std::string content) {
    IniDocument doc;
    doc.bytes = std::move(content);
    const std::string_view all(doc.bytes);
    if (all.substr(0, kUtf16Bom.size()) == kUtf16Bom) {
        doc.utf16 = true;
        doc.start = kUtf16Bom.size();
        doc.scan.reserve((all.size() - doc.start) / 2);
        for (std::size_t i = doc.start; i + 1 < all.size(); i += 2) {
            const unsigned unit = static_cast<unsigned char>(all[i]) | static_cast<unsigned char>(all[i + 1])
                                                                           << 8;
            doc.scan += unit < 0x80 ? static_cast<char>(unit) : '\x80';
        }
    } else if (all.substr(0, kBom.size()) == kBom) {
        doc.start = kBom.size();
    }
    const std::string_view text = doc.text();
    // The line break the file's own section and key lines use most (CR LF on a tie, then LF), so that junk
    // between them, which may hold any break, does not decide how our lines end.
    std::size_t crlf = 0;
    std::size_t lf = 0;
    std::size_t cr = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        LineInfo line;
        line.begin = pos;
        std::size_t brk = pos;
        while (brk < text.size() && text[brk] != '\r' && text[brk] != '\n') {
            ++brk;
        }
        if (brk == text.size()) {
            line.end = line.next = text.size();
        } else {
            line.end = brk;
            const bool pair = text[brk] == '\r' && brk + 1 < text.size() && text[brk + 1] == '\n';
            line.next = brk + (pair ? 2 : 1);
        }
        classify(text, line);
        if (line.kind != LineInfo::kOther && line.next != line.end) {
            ++(line.next - line.end == 2 ? crlf : text[line.end] == '\n' ? lf : cr);
        }
        doc.lines.push_back(line);
        pos = line.next;
    }
    if (lf > crlf && lf >= cr) {
        doc.newLine = "\n";
    } else if (cr > crlf && cr > lf) {
        doc.newLine = "\r";
    }
    return doc;
}

// Where a section's lines are: [header, end) with `end` the next section's header or the end of the file.
struct SectionSpan {
    std::size_t header;
    std::size_t end;
};

std::optional<SectionSpan> findSection(const IniDocument& doc, std::string_view section) {
    for (std::size_t i = 0; i < doc.lines.size(); ++i) {
        if (doc.lines[i].kind != LineInfo::kSection || !sameName(doc.name(doc.lines[i]), section)) {
            continue;
        }
        std::size_t end = i + 1;
        while (end < doc.lines.size() && doc.lines[end].kind != LineInfo::kSection) {
            ++end;
        }
        return SectionSpan{i, end};
    }
    return std::nullopt;
}

std::optional<std::size_t> findKey(const IniDocument& doc, const SectionSpan& span, std::string_view key) {
    for (std::size_t i = span.header + 1; i < span.end; ++i) {
        if (doc.lines[i].kind == LineInfo::kKey && sameName(doc.name(doc.lines[i]), key)) {
            return i;
        }
    }
    return std::nullopt;
}

// Where a key line's value starts: after the "=" and the blanks after it.
std::size_t valueStart(const IniDocument& doc, const LineInfo& line) {
    const std::string_view text = doc.text();
    std::size_t at = line.begin + text.substr(line.begin, line.end - line.begin).find('=') + 1;
    while (at < line.end && isBlank(text[at])) {
        ++at;
    }
    return at;
}

// A key line's value as read: trimmed, and without matching quotes around it.
std::string valueOf(const IniDocument& doc, const LineInfo& line) {
    const std::string_view text = doc.text();
    std::size_t b = valueStart(doc, line);
    std::size_t e = line.end;
    while (e > b && isBlank(text[e - 1])) {
        --e;
    }
    if (e - b >= 2 && (text[b] == '"' || text[b] == '\'') && text[e - 1] == text[b]) {
        ++b;
        --e;
    }
    return doc.narrow(b, e);
}

// The file's bytes; nothing when it cannot be read, with `missing` telling whether it simply does not exist.
std::optional<std::string> readWholeFile(const std::string& path, bool* missing = nullptr) {
    errno = 0;
    const std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (missing != nullptr) {
        *missing = !file && errno == ENOENT;
    }
    if (!file) {
        return std::nullopt;
    }
    // Only a plain file is read (a folder opens for reading on Linux); its size is a hint for the buffer.
#ifdef _WIN32
    struct _stat64 info {};
    const bool regular =
        ::_fstat64(::_fileno(file.get()), &info) == 0 && (info.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat info {};
    const bool regular = ::fstat(::fileno(file.get()), &info) == 0 && S_ISREG(info.st_mode);
#endif
    if (!regular) {
        return std::nullopt;
    }
    std::string content;
    content.reserve(static_cast<std::size_t>(info.st_size));
    char buffer[65536];
    for (;;) {
        const std::size_t n = std::fread(buffer, 1, sizeof buffer, file.get());
        content.append(buffer, n);
        if (n < sizeof buffer) {
            break;
        }
    }
    if (std::ferror(file.get())) {
        return std::nullopt;
    }
    return content;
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

IniFile::IniFile(std::string path) : path_(std::move(path)) {}
IniFile::~IniFile() = default;

const IniDocument* IniFile::document() const {
    if (!loaded_) {
        auto content = readWholeFile(path_);
        if (!content) {
            return nullptr;  // read again next time: the file may come
        }
        loaded_ = std::make_unique<IniDocument>(parse(std::move(*content)));
    }
    return loaded_.get();
}

std::optional<std::string> IniFile::readString(std::string_view section, std::string_view key) const {
    const IniDocument* doc = document();
    if (doc == nullptr) {
        return std::nullopt;
    }
    const auto span = findSection(*doc, section);
    if (!span) {
        return std::nullopt;
    }
    const auto line = findKey(*doc, *span, key);
    if (!line) {
        return std::nullopt;
    }
    return valueOf(*doc, doc->lines[*line]);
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
    // Written against the file as it is now, read and parsed once.
    loaded_.reset();
    bool missing = false;
    auto before = readWholeFile(path_, &missing);
    if (!before && !missing) {
        throw IniWriteError(
            path_);  // there is a file we cannot read: rewriting it would lose its other lines
    }
    const IniDocument doc = parse(std::move(before).value_or(std::string()));
    const std::string encoded = encodeValue(value);

    // The new text goes in at [from, to) of the old text; everything else stays byte for byte.
    std::size_t from = doc.text().size();
    std::size_t to = from;
    std::string insert;
    const auto unterminated = [](const LineInfo& line) { return line.next == line.end; };
    const auto span = findSection(doc, section);
    if (span) {
        if (const auto at = findKey(doc, *span, key)) {
            // Keep everything up to the value (the name as it is spelled, blanks around "=").
            from = valueStart(doc, doc.lines[*at]);
            to = doc.lines[*at].end;
            insert = encoded;
        } else {
            // After the section's last key line (comments and blank lines after it stay after it).
            std::size_t after = span->header;
            for (std::size_t i = span->header + 1; i < span->end; ++i) {
                if (doc.lines[i].kind == LineInfo::kKey) {
                    after = i;
                }
            }
            from = to = doc.lines[after].next;
            if (unterminated(doc.lines[after])) {
                insert = doc.newLine;
            }
            insert += std::string(key) + "=" + encoded + doc.newLine;
        }
    } else {
        if (!doc.lines.empty() && unterminated(doc.lines.back())) {
            insert = doc.newLine;
        }
        insert +=
            "[" + std::string(section) + "]" + doc.newLine + std::string(key) + "=" + encoded + doc.newLine;
    }
    const std::string_view bytes(doc.bytes);
    std::string after;
    after.reserve(bytes.size() + insert.size() * 2 + 2);
    after.append(bytes.substr(0, doc.offset(from)));
    after += doc.encode(insert);
    after.append(bytes.substr(doc.offset(to)));
    if (after == doc.bytes) {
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
