#pragma once

#include <string>
#include <string_view>

#include "platform/local_time.h"
#include "records/row.h"
#include "who/attribution.h"

namespace tarvex {

// The row's JSON object on one line, for log shippers, ending with LF:
// {"time":"2026-12-12T22:50:01.123+08:00",
// "kind":"file","action":"added","kind_text":"文件","action_text":"新建","name":"a.txt"}; a row of the
// watch's own with "reason" and "count" (when known) after the name; a named maker's "process", "pid" and
// "user" last. The texts are UTF-8 whatever the code page: the kind and action texts from the action table,
// the name from the name as the system gave it (on Windows every character it reported). Where "name" is not
// exactly the name's bytes (a byte that is not text, shown as U+FFFD; CR or LF, shown as "?" as the daily log
// shows them), "name_base64" follows with the bytes.
std::string formatJsonLine(const Row& row, const watch::Maker* maker = nullptr);

// The same line in two steps, for a line that waits for its maker: the object without its end (it owns
// everything it needs of the row), then its end with the maker's fields when one is known.
std::string openJsonLine(const Row& row);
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
