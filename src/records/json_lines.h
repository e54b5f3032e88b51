#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_time.h"

namespace tarvex {

// One event row for log shippers: the row's facts in stable English words beside the texts the daily log
// shows. Texts the program holds in the system code page (`name`) are converted to UTF-8 here; `kindText` and
// `actionText` are UTF-8 already.
struct JsonRow {
    LocalDateTime time;           // the row's time, with its UTC offset
    bool directory = false;       // kind: "directory" or "file"
    std::string_view action;      // a stable English word: added, deleted, modified, renamed_from, ...
    std::string_view kindText;    // the daily log's kind text (UTF-8)
    std::string_view actionText;  // the daily log's action text (UTF-8)
    std::string_view name;        // in the system code page
    std::string_view reason;      // loss rows: why changes were missed (a stable English word); else empty
    std::uint64_t count = 0;      // loss rows: how many changes were missed, 0 when not known
    // Who made the change, when the attribution helper named it (pid 0: not named); meant as UTF-8, but taken
    // as the system gave them: bytes that are not well-formed UTF-8 are written as U+FFFD.
    std::string_view process{};
    std::int64_t pid = 0;
    std::string_view user{};
};

// The JSON object of one row on one line, ending with LF: {"time":"2026-12-12T22:50:01.123+08:00",
// "kind":"file","action":"added","kind_text":"文件","action_text":"新建","name":"a.txt"}, loss rows with
// "reason" and "count" (when known), a named maker's "process", "pid" and "user". A name that is not valid
// text in its code page comes as UTF-8 with U+FFFD in place of what cannot be read, and as its raw bytes in
// "name_base64".
std::string formatJsonLine(const JsonRow& row);

// ISO 8601 with milliseconds and the UTC offset: "2026-12-12T22:50:01.123+08:00".
std::string isoTime(const LocalDateTime& t);

// The JSON Lines file beside the daily log of the moment `day`: appDir + "Log" + sep + yyyyMMdd + ".jsonl".
std::string jsonLinesPath(const std::string& appDir, const LocalDateTime& day);

// Appends one line to the JSON Lines file of the moment `now` as the daily log takes its lines: sets
// `fileName` first, makes the Log folder when missing, writes the line whole or not at all; a failure raises
// InOutError with the text for its code.
void appendToJsonLines(const std::string& appDir, std::string& fileName, const LocalDateTime& now,
                       std::string_view line);

}  // namespace tarvex
