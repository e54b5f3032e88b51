/*
 * A thin layer over the day-file helpers: it fixes the ".log" extension and spreads a Row into the
 * log line's fields.
 */
#include "records/daily_log.h"

#include "records/day_file.h"
#include "records/log_line.h"

namespace tarvex {

std::string dailyLogPath(const std::string& appDir, const LocalDateTime& day) {
    return dayFilePath(appDir, day, ".log");
}

void appendLogLine(std::string& out, const Row& row) {
    appendLogLine(out, row.stateIndex(), row.time, row.kind, row.actionText, row.name);
}

void appendToDailyLog(const std::string& appDir, std::string& logFileName, const LocalDateTime& now,
                      std::string_view lines) {
    // Set before the write, so the caller holds the current name even when appendToDayFile throws.
    logFileName = dailyLogPath(appDir, now);
    appendToDayFile(appDir, logFileName, lines);
}

}  // namespace tarvex
