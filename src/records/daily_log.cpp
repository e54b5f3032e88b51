#include "records/daily_log.h"

#include <cstdio>

#include "platform/errors.h"
#include "platform/os_error.h"
#include "platform/paths.h"
#include "records/c_file.h"
#include "records/log_line.h"

#ifdef _WIN32
#include <share.h>
#endif

namespace tarvex {

namespace {

// Opens for appending, creating the file when missing; other programs may read it meanwhile, not write.
std::FILE* openForAppend(const std::string& path) {
#ifdef _WIN32
    return _fsopen(path.c_str(), "ab", _SH_DENYWR);
#else
    return std::fopen(path.c_str(), "ab");
#endif
}

}  // namespace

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
    // Tested for every line, so a Log folder removed while the program runs comes back with the next line. A
    // failed creation is not reported here: the open below fails and says why.
    const std::string logDir = appDir + "Log";
    if (!isExistingDirectory(logDir)) {
        createDirectories(logDir);
    }
    const std::string line = formatLogLine(stateIndex, timeText, kind, action, name);
    CFile file(openForAppend(logFileName));
    if (!file) {
        throw InOutError(creationErrorCode(lastSystemError()));
    }
    if (std::fwrite(line.data(), 1, line.size(), file.get()) != line.size()) {
        const int error = lastSystemError();
        file.reset();
        throw InOutError(inOutCodeFromSystem(error));
    }
    if (const int error = closeChecked(file); error != 0) {
        throw InOutError(inOutCodeFromSystem(error));
    }
}

}  // namespace tarvex
