#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/local_time.h"
#include "records/row.h"
#include "who/attribution.h"

namespace tarvex {

// What a JSON line tells beyond its row about where it was seen: the same for every row of a watch, made once
// when the watch starts.
struct JsonWatchPlace {
    std::string host;       // this machine's name, UTF-8
    std::string root;       // the watched folder as the system names it: Linux its bytes, Windows UTF-8
    std::string rootText;   // the same as UTF-8 text, CR and LF as "?"
    bool rootWhole = true;  // rootText is exactly root's bytes
};
// The place of a watch of `root` (the folder as the system names it; separators at its end are dropped, but
// for a root folder "/" or "C:\") on the machine `host`.
JsonWatchPlace jsonWatchPlace(std::string host, std::string_view root);

// A row's place in its watch: its number (from 1), and the number the two halves of its rename share (0 for
// none).
struct JsonRowIds {
    std::uint64_t seq = 0;
    std::uint64_t renameId = 0;
};

// The row's JSON object on one line, for log shippers, ending with LF:
// {"time":"2026-12-12T22:50:01.123+08:00","kind":"file","action":"added","kind_text":"文件",
// "action_text":"新建","name":"a.txt","host":"build-7","root":"/srv/w","path":"/srv/w/a.txt","seq":1};
// "rename_id" after "seq" for the halves of a rename; a named maker's "process", "pid" and "user" last. The
// texts are UTF-8 whatever the code page: the kind and action texts from the action table, the name from the
// name as the system gave it (on Windows every character it reported). Where "name" is not exactly the
// name's bytes (a byte that is not text, shown as U+FFFD; CR or LF, shown as "?" as the daily log shows
// them), "name_base64" follows with the bytes; "path_base64" likewise after "path". A row of the watch's own
// names the folder concerned ("" for the watched folder) and tells what happened in "text" (after "reason"
// and "count" of a loss).
std::string formatJsonLine(const Row& row, const JsonWatchPlace& place, JsonRowIds ids,
                           const watch::Maker* maker = nullptr);

// The same line in two steps, for a line that waits for its maker: the object without its end (it owns
// everything it needs of the row), then its end with the maker's fields when one is known.
std::string openJsonLine(const Row& row, const JsonWatchPlace& place, JsonRowIds ids);
void closeJsonLine(std::string& line, const watch::Maker* maker);

// ISO 8601 with milliseconds and the UTC offset: "2026-12-12T22:50:01.123+08:00".
std::string isoTime(const LocalDateTime& t);

// The JSON Lines file beside the daily log of the moment `day`: appDir + "Log" + sep + yyyyMMdd + ".jsonl".
std::string jsonLinesPath(const std::string& appDir, const LocalDateTime& day);

// Appends whole lines to the JSON Lines file of the moment `now` as the daily log takes its lines: sets
// `fileName` first, makes the Log folder when missing, writes the lines whole or not at all; a failure raises
// InOutError with the text for its code.
void appendToJsonLines(const std::string& appDir, std::string& fileName, const LocalDateTime& now,
                       std::string_view lines);

}  // namespace tarvex
