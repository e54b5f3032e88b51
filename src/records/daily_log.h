#pragma once

#include <string>
#include <string_view>

#include "platform/local_time.h"

namespace tarvex {

// The daily log beside the executable: appDir + "Log" + sep + yyyyMMdd + ".log".
std::string dailyLogPath(const std::string& appDir, const LocalDateTime& day);

// Appends one log line to the daily log of the moment `now`: sets logFileName first (also when the write then
// fails), creates the Log directory when missing, opens (creating) the file at its end, shared for reading
// only, writes the line whole or not at all (a failed write leaves the file as it was), closes. A failure to
// open or write raises InOutError with the text for its code and the file's path (the Log folder's when that
// is what cannot be made); the file is closed first. The event's time is written as its time text
// (dateTimeToStr).
void appendToDailyLog(const std::string& appDir, std::string& logFileName, const LocalDateTime& now,
                      int stateIndex, std::string_view kind, const LocalDateTime& eventTime,
                      std::string_view action, std::string_view name);
// The same with the time text already made, so that the row and its line show the very same text.
void appendToDailyLog(const std::string& appDir, std::string& logFileName, const LocalDateTime& now,
                      int stateIndex, std::string_view kind, std::string_view timeText,
                      std::string_view action, std::string_view name);

}  // namespace tarvex
