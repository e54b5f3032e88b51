#include "records/json_lines.h"

#include <cstdio>

#include "records/day_file.h"
#include "records/name_text.h"
#include "watch/loss_reason_word.h"

namespace tarvex {

namespace {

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

// The name's text from the name as the system gave it, CR and LF as "?" as the daily log shows them. False
// when the text is not exactly the bytes.
bool nameText(std::string_view systemName, std::string& text) {
    bool whole = appendNameText(text, systemName);
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = '?';
            whole = false;
        }
    }
    return whole;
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

std::string openJsonLine(const Row& row) {
    const RowActionInfo& action = rowActionInfo(row.action);
    const std::string_view systemName = row.change ? std::string_view(row.change->name) : std::string_view();
    std::string out;
    out.reserve(160 + systemName.size() + row.words.size());
    out += "{\"time\":";
    appendString(out, isoTime(row.at));
    appendField(out, "kind", row.directory ? "directory" : "file");
    appendField(out, "action", action.word);
    appendField(out, "kind_text", row.directory ? kDirectoryText.utf8 : kFileText.utf8);
    appendField(out, "action_text", action.text.utf8);
    std::string name;
    bool whole = nameText(systemName, name);
    if (row.notice()) {
        // The directory concerned and, in brackets, what happened: as the list shows it, in UTF-8.
        const std::string what = (name.empty() ? "(" : " (") + row.words + ")";
        name += what;
        appendField(out, "name", name);
        if (!whole) {
            appendField(out, "name_base64", base64(std::string(systemName) + what));
        }
        const watch::Change& c = *row.change;
        if (row.action == RowAction::kChangesLost) {
            appendField(out, "reason", watch::lossReasonWord(c.reason));
            if (c.lost != 0) {
                out += ",\"count\":";
                out += std::to_string(c.lost);
            }
        }
    } else {
        appendField(out, "name", name);
        if (!whole) {
            appendField(out, "name_base64", base64(systemName));
        }
    }
    return out;
}

void closeJsonLine(std::string& line, const watch::Maker* maker) {
    if (maker && maker->known()) {
        std::string text;
        appendWellFormedUtf8(text, maker->program);
        appendField(line, "process", text);
        line += ",\"pid\":";
        line += std::to_string(maker->pid);
        text.clear();
        appendWellFormedUtf8(text, maker->user);
        appendField(line, "user", text);
    }
    line += "}\n";
}

std::string formatJsonLine(const Row& row, const watch::Maker* maker) {
    std::string line = openJsonLine(row);
    closeJsonLine(line, maker);
    return line;
}

std::string jsonLinesPath(const std::string& appDir, const LocalDateTime& day) {
    return dayFilePath(appDir, day, ".jsonl");
}

void appendToJsonLines(const std::string& appDir, std::string& fileName, const LocalDateTime& now,
                       std::string_view lines) {
    fileName = jsonLinesPath(appDir, now);
    appendToDayFile(appDir, fileName, lines);
}

}  // namespace tarvex
