#include "records/json_lines.h"

#include <cstdio>

#include "platform/codepage.h"
#include "platform/utf8_encode.h"
#include "records/day_file.h"

namespace tarvex {

namespace {

// The system code page's text as UTF-8. False when some of it could not be read: bytes the code page cannot
// decode arrive as U+FFFD or, from a UTF-8 system, as lone surrogates; both become U+FFFD.
bool toUtf8(std::string_view ansi, std::string& out) {
    const std::u16string wide = ansiToWide(ansi);
    bool whole = true;
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t c = wide[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < wide.size() && wide[i + 1] >= 0xDC00 &&
            wide[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c == 0xFFFD) {
            whole = false;
        }
        appendUtf8(out, c);
    }
    return whole;
}

// Text that should be UTF-8 but comes from outside (a program's name from /proc, a user name): each byte that
// does not belong to a well-formed UTF-8 character becomes U+FFFD, as in a name, so the line stays valid
// JSON.
std::string wellFormedUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        char32_t c = 0;
        char32_t least = 0;
        if (lead < 0x80) {
            length = 1;
            c = lead;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
            c = lead & 0x1Fu;
            least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            c = lead & 0x0Fu;
            least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            c = lead & 0x07u;
            least = 0x10000;
        }
        bool whole = length != 0 && i + length <= text.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0u) == 0x80;
            c = (c << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and what lies beyond U+10FFFF are not characters either.
        if (whole && c >= least && !(c >= 0xD800 && c <= 0xDFFF) && c <= 0x10FFFF) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            appendUtf8(out, 0xFFFD);
            ++i;
        }
    }
    return out;
}

// A JSON string of UTF-8 text: quotes, backslashes and control characters escaped.
void appendString(std::string& out, std::string_view text) {
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += ch;
        }
    }
    out += '"';
}

void appendField(std::string& out, std::string_view key, std::string_view utf8) {
    out += ",\"";
    out += key;
    out += "\":";
    appendString(out, utf8);
}

std::string base64(std::string_view bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        const unsigned v =
            static_cast<unsigned char>(bytes[i]) << 16 | static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

}  // namespace

std::string isoTime(const LocalDateTime& t) {
    const int offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond, t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60,
                  offset % 60);
    return text;
}

std::string formatJsonLine(const JsonRow& row) {
    std::string out;
    out.reserve(160 + row.name.size());
    out += "{\"time\":";
    appendString(out, isoTime(row.time));
    appendField(out, "kind", row.directory ? "directory" : "file");
    appendField(out, "action", row.action);
    appendField(out, "kind_text", row.kindText);
    appendField(out, "action_text", row.actionText);
    std::string name;
    const bool whole = toUtf8(row.name, name);
    appendField(out, "name", name);
    if (!whole) {
        appendField(out, "name_base64", base64(row.name));
    }
    if (!row.reason.empty()) {
        appendField(out, "reason", row.reason);
        if (row.count != 0) {
            out += ",\"count\":";
            out += std::to_string(row.count);
        }
    }
    if (row.pid != 0) {
        appendField(out, "process", wellFormedUtf8(row.process));
        out += ",\"pid\":";
        out += std::to_string(row.pid);
        appendField(out, "user", wellFormedUtf8(row.user));
    }
    out += "}\n";
    return out;
}

std::string jsonLinesPath(const std::string& appDir, const LocalDateTime& day) {
    return dayFilePath(appDir, day, ".jsonl");
}

void appendToJsonLines(const std::string& appDir, std::string& fileName, const LocalDateTime& now,
                       std::string_view line) {
    fileName = jsonLinesPath(appDir, now);
    appendToDayFile(appDir, fileName, line);
}

}  // namespace tarvex
