#include "records/daily_log.h"

#include "platform/append_file.h"
#include "platform/errors.h"
#include "platform/paths.h"
#include "records/c_file.h"
#include "records/log_line.h"

namespace tarvex {

std::string dailyLogPath(const std::string& appDir, const LocalDateTime& day) {
    std::string path = appDir;
    path += "Log";
    path += kPathSeparator;
    path += dailyLogStem(day);
    path += ".log";
    return path;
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
    appendLinesToDailyLog(appDir, logFileName, formatLogLine(stateIndex, timeText, kind, action, name));
}

void appendLinesToDailyLog(const std::string& appDir, const std::string& logFileName,
                           std::string_view lines) {
    // Tested for every write, so a Log folder removed while the program runs comes back with the next one. A
    // failed creation is not reported here: the open below fails and says why.
    const std::string logDir = appDir + "Log";
    if (!isExistingDirectory(logDir)) {
        createDirectories(logDir);
    }
    // The lines go out whole or not at all: a full disk never leaves a cut line for the next one to be glued
    // to.
    const AppendResult result = appendWhole(logFileName, lines);
    if (result.error != 0) {
        throw InOutError(result.opened ? inOutCodeFromSystem(result.error) : creationErrorCode(result.error));
    }
}

}  // namespace tarvex
