#include "records/daily_log.h"

#include "records/day_file.h"
#include "records/log_line.h"

namespace tarvex {

std::string dailyLogPath(const std::string& appDir, const LocalDateTime& day) {
    return dayFilePath(appDir, day, ".log");
}

void appendToDailyLog(const std::string& appDir, std::string& logFileName, const LocalDateTime& now,
                      int stateIndex, std::string_view kind, const LocalDateTime& eventTime,
                      std::string_view action, std::string_view name) {
    appendToDailyLog(appDir, logFileName, now, stateIndex, kind, dateTimeToStr(eventTime), action, name);
}

void appendToDailyLog(const std::string& appDir, std::string& logFileName, const LocalDateTime& now,
                      int stateIndex, std::string_view kind, std::string_view timeText,
                      std::string_view action, std::string_view name) {
    logFileName = dailyLogPath(appDir, now);
    appendToDayFile(appDir, logFileName, formatLogLine(stateIndex, timeText, kind, action, name));
}

}  // namespace tarvex
