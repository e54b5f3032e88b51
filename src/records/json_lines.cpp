/*
 * Turns event rows into JSON Lines records, one object per line with escaped UTF-8 texts, an ISO
 * time, the watch's place, the row's seq and rename id, and base64 copies of the name's and path's
 * bytes when the texts are not exact. A line is built in two steps: openJsonLine writes every
 * field but the maker's and leaves the object open, and closeJsonLine adds the maker's fields when
 * known and always ends it with "}\n". formatJsonLine runs both at once. appendToJsonLines picks
 * the day's file for the moment given, then appends through appendToDayFile.
 */
#include "records/json_lines.h"

#include <cstdio>
#include <utility>

#include "platform/paths.h"
#include "records/day_file.h"
#include "records/name_text.h"
#include "watch/loss_reason_word.h"

namespace tarvex {

namespace {

// UTF-8 text inside a JSON string: quotes, backslashes and control characters escaped.
void appendEscaped(std::string& out, std::string_view text) {
    for (const char ch : text) {
        // The byte is taken unsigned so UTF-8 bytes at 0x80 and above stay positive and pass
        // through unchanged; only quote, backslash and bytes below 0x20 are escaped.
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
}

// A JSON string of UTF-8 text.
void appendString(std::string& out, std::string_view text) {
    out += '"';
    appendEscaped(out, text);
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
    // Each full group of three bytes becomes four digits; "Man" packs to 0x4D616E, whose top six
    // bits, 19, give 'T'.
    for (; i + 2 < bytes.size(); i += 3) {
        const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                           static_cast<unsigned char>(bytes[i + 1]) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
        out += kDigits[v >> 18];
        out += kDigits[(v >> 12) & 63];
        out += kDigits[(v >> 6) & 63];
        out += kDigits[v & 63];
    }
    // One leftover byte gives two digits and "==", two leftover bytes give three digits and "=".
    // Empty input gives an empty string.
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
    // The text is marked not whole when appendNameText could not keep the bytes, or when a CR or
    // LF was replaced; callers then add the base64 copy.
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
    // The sign is printed separately from the offset's size: -330 minutes gives "-05:30".
    const int offset = t.utcOffsetMinutes < 0 ? -t.utcOffsetMinutes : t.utcOffsetMinutes;
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond, t.utcOffsetMinutes < 0 ? '-' : '+', offset / 60,
                  offset % 60);
    return text;
}

JsonWatchPlace jsonWatchPlace(std::string host, std::string_view root) {
    // "/srv/w/" and "/srv/w" are one folder: a log store groups them as one.
    const auto isRootFolder = [](std::string_view dir) {
        // A root folder keeps its separator: "/", or on Windows a drive root such as "C:\". The
        // loop turns "/srv/w//" into "/srv/w".
        return dir.size() == 1 || (kPathSeparator == '\\' && dir.size() == 3 && dir[1] == ':');
    };
    while (root.size() > 1 && root.back() == kPathSeparator && !isRootFolder(root)) {
        root.remove_suffix(1);
    }
    JsonWatchPlace place;
    place.host = std::move(host);
    place.root = std::string(root);
    // The root's text and exactness are made once per watch and reused by every line.
    place.rootWhole = nameText(root, place.rootText);
    return place;
}

std::string openJsonLine(const Row& row, const JsonWatchPlace& place, JsonRowIds ids) {
    const RowActionInfo& action = rowActionInfo(row.action);
    // A row without a change has an empty name, and its path is the root alone.
    const std::string_view systemName = row.change ? std::string_view(row.change->name) : std::string_view();
    std::string out;
    // The size is only an estimate so most lines need no regrowth; escaping can still make a line
    // longer.
    out.reserve(200 + place.host.size() + 2 * place.rootText.size() + 2 * systemName.size() +
                row.words.size());
    out += "{\"time\":";
    appendString(out, isoTime(row.at));
    appendField(out, "kind", row.directory ? "directory" : "file");
    appendField(out, "action", action.word);
    appendField(out, "kind_text", row.directory ? kDirectoryText.utf8 : kFileText.utf8);
    appendField(out, "action_text", action.text.utf8);
    // The name alone, also for a row of the watch's own (its folder): what happened goes to "text".
    std::string name;
    const bool whole = nameText(systemName, name);
    appendField(out, "name", name);
    if (!whole) {
        appendField(out, "name_base64", base64(systemName));
    }
    if (row.notice()) {
        const watch::Change& c = *row.change;
        if (row.action == RowAction::kChangesLost) {
            appendField(out, "reason", watch::lossReasonWord(c.reason));
            // The count field is left out when nothing was counted as lost.
            if (c.lost != 0) {
                out += ",\"count\":";
                out += std::to_string(c.lost);
            }
        }
        appendField(out, "text", row.words);
    }
    appendField(out, "host", place.host);
    appendField(out, "root", place.rootText);
    // The full path from the texts made already: the watched folder's once per watch, the name's above.
    const bool joined = !systemName.empty();
    // A separator goes between root and name only when there is a name and the root does not
    // already end in one: "/srv/w" with "a" gives "/srv/w/a", and "/" with "a" gives "/a".
    const bool separated = joined && !place.root.empty() && place.root.back() != kPathSeparator;
    out += ",\"path\":\"";
    appendEscaped(out, place.rootText);
    if (separated) {
        appendEscaped(out, std::string_view(&kPathSeparator, 1));
    }
    appendEscaped(out, name);
    out += '"';
    // The base64 path is built from the system's bytes (the root and the name as given), not from
    // their texts, so it holds the exact path whichever part lost bytes.
    if (!whole || !place.rootWhole) {
        std::string bytes = place.root;
        if (separated) {
            bytes += kPathSeparator;
        }
        bytes += systemName;
        appendField(out, "path_base64", base64(bytes));
    }
    out += ",\"seq\":";
    out += std::to_string(ids.seq);
    // A renameId of 0 means no rename, so the field is left out.
    if (ids.renameId != 0) {
        out += ",\"rename_id\":";
        out += std::to_string(ids.renameId);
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

std::string formatJsonLine(const Row& row, const JsonWatchPlace& place, JsonRowIds ids,
                           const watch::Maker* maker) {
    std::string line = openJsonLine(row, place, ids);
    closeJsonLine(line, maker);
    return line;
}

std::string jsonLinesPath(const std::string& appDir, const LocalDateTime& day) {
    return dayFilePath(appDir, day, ".jsonl");
}

void appendToJsonLines(const std::string& appDir, std::string& fileName, const LocalDateTime& now,
                       std::string_view lines) {
    // The file name is set before the write, so the caller sees the chosen file even when the
    // write throws.
    fileName = jsonLinesPath(appDir, now);
    appendToDayFile(appDir, fileName, lines);
}

}  // namespace tarvex
