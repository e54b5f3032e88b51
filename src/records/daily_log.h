#pragma once

#include <string>
#include <string_view>

#include "platform/local_time.h"
#include "records/row.h"

namespace tarvex {

// The daily log beside the executable: appDir + "Log" + sep + yyyyMMdd + ".log".
std::string dailyLogPath(const std::string& appDir, const LocalDateTime& day);

// The row's line as the daily log holds it (texts in the code page, as the list shows them), appended to
// `out`.
void appendLogLine(std::string& out, const Row& row);

// Appends whole lines to the daily log of the moment `now`: sets logFileName first (also when the write then
// fails), then writes as appendToDayFile does (the Log folder made when missing, the lines whole or not at
// all); a failure raises InOutError naming the file (or the Log folder when that cannot be made).
void appendToDailyLog(const std::string& appDir, std::string& logFileName, const LocalDateTime& now,
                      std::string_view lines);

}  // namespace tarvex
